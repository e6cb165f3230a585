/* Export and language-linkage macros of the screen library libvscreen.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef VSCREEN_EXPORT_H
#define VSCREEN_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VSCREEN_API __attribute__((visibility("default")))
#else
#define VSCREEN_API
#endif

/* The C++ definitions are noexcept; the declarations must say so too. */
#ifdef __cplusplus
#define VSCREEN_NOEXCEPT    noexcept
#define VSCREEN_BEGIN_DECLS extern "C" {
#define VSCREEN_END_DECLS   }
#else
#define VSCREEN_NOEXCEPT
#define VSCREEN_BEGIN_DECLS
#define VSCREEN_END_DECLS
#endif

#endif /* VSCREEN_EXPORT_H */
