/* Export and language-linkage macros of libpolproc.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_EXPORT_H
#define POLPROC_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define POLPROC_API __attribute__((visibility("default")))
#else
#define POLPROC_API
#endif

/* The C++ definitions are noexcept; the declarations must say so too. */
#ifdef __cplusplus
#define POLPROC_NOEXCEPT    noexcept
#define POLPROC_BEGIN_DECLS extern "C" {
#define POLPROC_END_DECLS   }
#else
#define POLPROC_NOEXCEPT
#define POLPROC_BEGIN_DECLS
#define POLPROC_END_DECLS
#endif

#endif /* POLPROC_EXPORT_H */
