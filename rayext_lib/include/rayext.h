/* Extended-ray-header plug-ins: a plug-in is a shared object in the
   plug-in directory (a build setting, "/usr/lib64/rayext/plugins/" by
   default), chosen by name, that builds the site's extended header of each
   ray and can turn one into text or a navigation record. xh_init loads it;
   the xh_ functions forward to its entry points (interface version 2):

     __xh_version                  required, returns 2
     __xh_get_header_size          required, (handle, ...)
     __xh_get_reader_size          required, (handle, ...)
     __xh_header2text              required, (text, header, size)
     __xh_get_header               required, (source, header)
     __xh_header2navdata           optional, (navigation record, header)
     __xh_register_reader          optional, (context, a1..a5)
     __xh_unregister_reader        optional, (context, a1..a5)
     __xh_monitor_start/_stop      optional, only both, (context, a1..a5)
     __xh_init                     optional, returns the plug-in context
     __xh_release                  optional, (context)

   Failures of a load are written to standard error as one line beginning
   "xh_init: "; nothing else is reported. A handle is used by one thread,
   and loads must not overlap (the loader's error state is process-wide).
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef RAYEXT_H
#define RAYEXT_H

#include "rayext_export.h"

RAYEXT_BEGIN_DECLS

/* A 96-byte navigation record; its layout is the plug-in's. */
typedef struct xh_navdata {
    double value[12];
} xh_navdata;

typedef struct xh_handle xh_handle;

typedef void* (*xh_init_fn)(void);
typedef int (*xh_size_fn)(xh_handle* handle, ...);
typedef int (*xh_header2navdata_fn)(xh_navdata* nav, const void* header);
typedef int (*xh_header2text_fn)(char* text, const void* header, int size);
typedef int (*xh_get_header_fn)(const void* source, void* header);
typedef int (*xh_get_navdata_fn)(const void* source, xh_navdata* nav);
typedef int (*xh_context_fn)(void* context, void* a1, void* a2, void* a3, void* a4, void* a5);
typedef void (*xh_release_fn)(void* context);

/* A loaded plug-in; entry points are NULL when the plug-in lacks them. */
struct xh_handle {
    void* library; /* the dynamic loader's handle */
    void* context; /* what __xh_init returned, or NULL */
    xh_init_fn init;
    xh_size_fn get_header_size;
    xh_size_fn get_reader_size;
    xh_header2navdata_fn header2navdata;
    xh_header2text_fn header2text;
    xh_context_fn monitor_start;
    xh_context_fn monitor_stop;
    xh_get_header_fn get_header;
    xh_get_navdata_fn get_navdata; /* no entry point fills it: stays NULL */
    xh_context_fn register_reader;
    xh_context_fn unregister_reader;
    xh_release_fn release;
};

/* Loads the plug-in `name` (the file name + ".so" in the plug-in
   directory) and returns a new handle, owned by the caller until
   xh_release. NULL after one line on standard error when the plug-in
   cannot be loaded, lacks a required entry point or speaks another
   interface version, and when the name is not letters, digits, '.', '_'
   and '-' beginning with another character than '.'. */
RAYEXT_API xh_handle* xh_init(const char* name) RAYEXT_NOEXCEPT;

/* __xh_get_header(source, header); -1 without a handle. */
RAYEXT_API int xh_get_header(xh_handle* handle, const void* source, void* header) RAYEXT_NOEXCEPT;

/* The plug-in's size functions, given the handle and the first five
   further arguments (pointer-sized) as the caller passed them; 0 without
   a handle. */
RAYEXT_API int xh_get_header_size(xh_handle* handle, ...) RAYEXT_NOEXCEPT;
RAYEXT_API int xh_get_reader_size(xh_handle* handle, ...) RAYEXT_NOEXCEPT;

/* Zeroes size bytes of text, then __xh_header2text(text, header, size);
   -1 without a handle. */
RAYEXT_API int xh_header2text(xh_handle* handle, char* text, const void* header, int size) RAYEXT_NOEXCEPT;

/* Zeroes the record, then __xh_header2navdata(nav, header), or 0 when the
   plug-in lacks it; -1 without a handle. */
RAYEXT_API int xh_header2navdata(xh_handle* handle, xh_navdata* nav, const void* header) RAYEXT_NOEXCEPT;

/* Zeroes the record; the navigation-from-source slot's result, which is 0
   since no entry point fills it; -1 without a handle. */
RAYEXT_API int xh_get_navdata(xh_handle* handle, const void* source, xh_navdata* nav) RAYEXT_NOEXCEPT;

/* The entry point called with the plug-in context and the five arguments;
   0 without a handle or entry point. */
RAYEXT_API int xh_register_reader(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                  void* a5) RAYEXT_NOEXCEPT;
RAYEXT_API int xh_unregister_reader(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                    void* a5) RAYEXT_NOEXCEPT;
RAYEXT_API int xh_monitor_start(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                void* a5) RAYEXT_NOEXCEPT;
RAYEXT_API int xh_monitor_stop(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                               void* a5) RAYEXT_NOEXCEPT;

/* Calls __xh_release(context) when present, closes the plug-in and frees
   the handle. NULL, or a handle without a library, is left alone. */
RAYEXT_API void xh_release(xh_handle* handle) RAYEXT_NOEXCEPT;

RAYEXT_END_DECLS

#endif /* RAYEXT_H */
