/* Export and language-linkage macros of the base library vuveded-zarn.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_EXPORT_H
#define USER_LIB_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define USER_LIB_API __attribute__((visibility("default")))
#else
#define USER_LIB_API
#endif

/* The C++ definitions are noexcept; the declarations must say so too. */
#ifdef __cplusplus
#define USER_LIB_NOEXCEPT    noexcept
#define USER_LIB_BEGIN_DECLS extern "C" {
#define USER_LIB_END_DECLS   }
#else
#define USER_LIB_NOEXCEPT
#define USER_LIB_BEGIN_DECLS
#define USER_LIB_END_DECLS
#endif

#endif /* USER_LIB_EXPORT_H */
