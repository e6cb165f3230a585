/* A plug-in of the tests, built in several variants: PLUGIN_VERSION is the
   interface version it reports; PLUGIN_NO_HEADER leaves out the required
   __xh_get_header; PLUGIN_MINIMAL leaves out every optional entry point;
   PLUGIN_HALF_MONITOR has __xh_monitor_start without its stop. The entry
   points answer with values the tests recognise.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT int __xh_version(void) {
    return PLUGIN_VERSION;
}

/* The size functions take what the caller of the loader passed. */
EXPORT int __xh_get_header_size(void* handle, ...) {
    va_list args;
    va_start(args, handle);
    const long a = va_arg(args, long);
    const long b = va_arg(args, long);
    va_end(args);
    return (handle != NULL ? 1000 : 0) + (int)(a + b);
}

EXPORT int __xh_get_reader_size(void* handle, ...) {
    va_list args;
    va_start(args, handle);
    const long a = va_arg(args, long);
    va_end(args);
    return (handle != NULL ? 2000 : 0) + (int)a;
}

EXPORT int __xh_header2text(char* text, const void* header, int size) {
    for (int i = 0; i < size; ++i) {
        if (text[i] != 0) return -2; /* the loader clears the buffer first */
    }
    return snprintf(text, (size_t)size, "hdr:%d", *(const unsigned char*)header);
}

#ifndef PLUGIN_NO_HEADER
EXPORT int __xh_get_header(const void* source, void* header) {
    memcpy(header, source, 4);
    return 42;
}
#endif

#ifndef PLUGIN_MINIMAL
struct context {
    int* released; /* set by __xh_release when the test gave one */
};
static struct context context_g;

static int number(void* word) {
    return (int)(intptr_t)word;
}

EXPORT int __xh_header2navdata(void* record, const void* header) {
    double* nav = record;
    for (int i = 0; i < 12; ++i) {
        if (nav[i] != 0.0) return -2;
    }
    nav[0] = 7.5;
    nav[11] = *(const unsigned char*)header;
    return 3;
}

EXPORT void* __xh_init(void) {
    return &context_g;
}

EXPORT void __xh_release(void* context) {
    struct context* c = context;
    if (c->released != NULL) *c->released = 99;
}

EXPORT int __xh_register_reader(void* context, void* a1, void* a2, void* a3, void* a4, void* a5) {
    return context == &context_g ? number(a1) + number(a2) + number(a3) + number(a4) + number(a5) : -1;
}

EXPORT int __xh_unregister_reader(void* context, void* released, void* a2, void* a3, void* a4, void* a5) {
    (void)a2, (void)a3, (void)a4, (void)a5;
    ((struct context*)context)->released = released;
    return 10;
}

EXPORT int __xh_monitor_start(void* context, void* a1, void* a2, void* a3, void* a4, void* a5) {
    (void)a1, (void)a2, (void)a3, (void)a4;
    return context == &context_g ? 20 + number(a5) : -1;
}

#ifndef PLUGIN_HALF_MONITOR
EXPORT int __xh_monitor_stop(void* context, void* a1, void* a2, void* a3, void* a4, void* a5) {
    (void)a2, (void)a3, (void)a4, (void)a5;
    return context == &context_g ? 30 + number(a1) : -1;
}
#endif
#endif
