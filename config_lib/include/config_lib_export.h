/* Export and language-linkage macros of the setup library libconfig-zarn.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_EXPORT_H
#define CONFIG_LIB_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define CONFIG_LIB_API __attribute__((visibility("default")))
#else
#define CONFIG_LIB_API
#endif

/* The C++ definitions are noexcept; the declarations must say so too. */
#ifdef __cplusplus
#define CONFIG_LIB_NOEXCEPT    noexcept
#define CONFIG_LIB_BEGIN_DECLS extern "C" {
#define CONFIG_LIB_END_DECLS   }
#else
#define CONFIG_LIB_NOEXCEPT
#define CONFIG_LIB_BEGIN_DECLS
#define CONFIG_LIB_END_DECLS
#endif

#endif /* CONFIG_LIB_EXPORT_H */
