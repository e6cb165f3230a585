/* Export and language-linkage macros of the raw-scan library (librawscan and
   its second build librawscan_vesk).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAWSCAN_EXPORT_H
#define RAWSCAN_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define RAWSCAN_API __attribute__((visibility("default")))
#else
#define RAWSCAN_API
#endif

/* The C++ definitions are noexcept; the declarations must say so too. */
#ifdef __cplusplus
#define RAWSCAN_NOEXCEPT    noexcept
#define RAWSCAN_BEGIN_DECLS extern "C" {
#define RAWSCAN_END_DECLS   }
#else
#define RAWSCAN_NOEXCEPT
#define RAWSCAN_BEGIN_DECLS
#define RAWSCAN_END_DECLS
#endif

#endif /* RAWSCAN_EXPORT_H */
