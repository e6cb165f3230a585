// The extended-ray-header plug-in loader: one plug-in a handle, opened from
// the plug-in directory with lazy binding, and the forwarders to its entry
// points. Every lookup is judged by the loader's error state after it, not
// by a null result, since a symbol's value may be null. Uses nothing of the
// suite.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "detail/plugin_dir.hpp"
#include "rayext.h"

#ifndef RAYEXT_PLUGIN_DIR
// Turns a plug-in name into a handle full of function pointers and later calls through them.
// xh_init checks the name, joins the path, opens the library, checks the version, resolves the
// entry points and runs the plug-in's own init last. The forwarders first check that the handle
// has a library, and answer -1 or 0 when it has none. The directory pointer is the only mutable
// state kept here outside the handles, and xh_init reads it at each load. xh_release ends a
// handle's life, so no forwarder may be given it afterwards.
#define RAYEXT_PLUGIN_DIR "/usr/lib64/rayext/plugins/"
#endif

namespace {

constexpr const char* kWho = "xh_init";
const char* g_plugin_dir = RAYEXT_PLUGIN_DIR;
constexpr std::size_t kNavdataBytes = sizeof(xh_navdata);
// Twelve doubles of 8 bytes make 96. The forwarders zero this many bytes before a plug-in writes
// the record, so a changed struct stops the build here.
static_assert(kNavdataBytes == 96);

// The name comes from a setup that a remote antenna driver may supply:
// only a plain file name, never a path, so that nothing outside the
// plug-in directory is loaded.
bool plain_name(const char* name) {
    // The leading dot rules out "." and ".." as well as hidden files; a dot further on, as in
    // "a.b", passes.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        // Spelled-out ranges do not depend on the locale. '/' is not among them, so "sub/full"
        // fails at its fourth character.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void refuse_name(const char* name) {
    // Room for 64 characters and a terminator, which the zero fill supplies. A longer name is cut,
    // and a null one prints as ''.
    char shown[65] = {};
    if (name != nullptr) {
        for (std::size_t i = 0; i < 64 && name[i] != '\0'; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            // Keeps the report to one line whatever the name holds: "full" followed by a newline
            // is shown as full?.
            shown[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
    }
    std::fprintf(stderr, "%s: Refused plug-in name '%s'\n", kWho, shown);
}

// The address of `symbol`; *error is the loader's text when the lookup
// failed, else null.
void* lookup(void* library, const char* symbol, const char** error) {
    // Drops an error left by an earlier loader call, which would otherwise be taken for a failure
    // of this lookup. The text in *error must be used before the next loader call, which may
    // overwrite it.
    dlerror();
    void* address = dlsym(library, symbol);
    *error = dlerror();
    return address;
}

// On failure it prints the loader's text and leaves *out as it was, so the caller only has to
// clean up. Fn comes from the slot's type; nothing checks it against the plug-in's real signature.
template <class Fn>
bool required(void* library, const char* symbol, Fn* out) {
    const char* error = nullptr;
    void* address = lookup(library, symbol, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "%s: %s\n", kWho, error);
        return false;
    }
    *out = reinterpret_cast<Fn>(address);
    return true;
}

// A failed lookup prints nothing and stores null, which the forwarders read as "not provided".
template <class Fn>
void optional(void* library, const char* symbol, Fn* out) {
    const char* error = nullptr;
    void* address = lookup(library, symbol, &error);
    *out = error == nullptr ? reinterpret_cast<Fn>(address) : nullptr;
}

// A failed load closes what it opened and frees the handle.
xh_handle* fail(xh_handle* handle) {
    // Null here means that dlopen itself failed. __xh_release is not called, since every failure
    // comes before __xh_init has run.
    if (handle->library != nullptr) dlclose(handle->library);
    std::free(handle);
    return nullptr;
}

bool loaded(const xh_handle* handle) {
    return handle != nullptr && handle->library != nullptr;
}

// The caller picks fn out of the handle. A result of 0 may mean a missing entry point or be the
// plug-in's own answer.
int forward(xh_context_fn fn, xh_handle* handle, void* a1, void* a2, void* a3, void* a4, void* a5) {
    if (!loaded(handle) || fn == nullptr) return 0;
    return fn(handle->context, a1, a2, a3, a4, a5);
}

} // namespace

// The string must outlive each later xh_init, which reads it through this pointer. Handles already
// loaded are not affected.
void zarn::rayext::set_plugin_dir(const char* dir) noexcept {
    g_plugin_dir = dir;
}

extern "C" xh_handle* xh_init(const char* name) noexcept {
    if (!plain_name(name)) {
        refuse_name(name);
        return nullptr;
    }
    // Zeroed memory leaves each slot null until a lookup fills it, and lets fail() tell whether
    // there is a library to close.
    auto* handle = static_cast<xh_handle*>(std::calloc(1, sizeof(xh_handle)));
    if (handle == nullptr) return nullptr;
    // sizeof ".so" is 4, as it counts the terminator: "/p/" and "full" need 3 + 4 + 4 = 11 bytes
    // for "/p/full.so".
    const std::size_t size = std::strlen(g_plugin_dir) + std::strlen(name) + sizeof ".so";
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) {
        std::free(handle);
        return nullptr;
    }
    std::snprintf(path, size, "%s%s.so", g_plugin_dir, name);

    dlerror();
    handle->library = dlopen(path, RTLD_LAZY);
    std::free(path);
    const char* error = dlerror();
    // Either sign counts as a failure; fail() closes the library if one was opened after all.
    if (handle->library == nullptr || error != nullptr) {
        std::fprintf(stderr, "%s: %s\n", kWho, error != nullptr ? error : "cannot open the plug-in");
        return fail(handle);
    }

    int (*version)(void) = nullptr;
    // Checked before the other lookups, because the slots' signatures are those of version 2.
    if (!required(handle->library, "__xh_version", &version)) return fail(handle);
    const int found = version();
    if (found != 2) {
        std::fprintf(stderr, "%s: Incompatible API version: %d\n", kWho, found);
        return fail(handle);
    }
    // The chain stops at the first missing entry point, so only one line is printed.
    if (!required(handle->library, "__xh_get_header_size", &handle->get_header_size) ||
        !required(handle->library, "__xh_get_reader_size", &handle->get_reader_size) ||
        !required(handle->library, "__xh_header2text", &handle->header2text) ||
        !required(handle->library, "__xh_get_header", &handle->get_header)) {
        return fail(handle);
    }
    optional(handle->library, "__xh_header2navdata", &handle->header2navdata);
    optional(handle->library, "__xh_register_reader", &handle->register_reader);
    optional(handle->library, "__xh_unregister_reader", &handle->unregister_reader);
    optional(handle->library, "__xh_init", &handle->init);
    optional(handle->library, "__xh_release", &handle->release);
    optional(handle->library, "__xh_monitor_start", &handle->monitor_start);
    // When start is missing, stop is not looked up and stays null. The test below then leaves a
    // handle with both or neither.
    if (handle->monitor_start != nullptr)
        optional(handle->library, "__xh_monitor_stop", &handle->monitor_stop);
    if (handle->monitor_start == nullptr || handle->monitor_stop == nullptr) {
        handle->monitor_start = nullptr; // one without the other is neither
        handle->monitor_stop = nullptr;
    }
    // Comes last, when the load can no longer fail, so what it sets up reaches a caller who can
    // release it. Without __xh_init the context stays null.
    if (handle->init != nullptr) handle->context = handle->init();
    return handle;
}

extern "C" int xh_get_header(xh_handle* handle, const void* source, void* header) noexcept {
    if (!loaded(handle)) return -1;
    return handle->get_header(source, header);
}

// The plug-in's size functions take what the caller passed; five
// pointer-sized words are handed on (x86-64 keeps them in the register
// save area, whatever the caller passed).
#define RAYEXT_FORWARD_SIZE(entry, slot)                                                                     \
    extern "C" int entry(xh_handle* handle, ...) noexcept {                                                  \
        if (!loaded(handle)) return 0;                                                                       \
        va_list args;                                                                                        \
        va_start(args, handle);                                                                              \
        void* a[5];                                                                                          \
        for (void*& x : a) x = va_arg(args, void*);                                                          \
        va_end(args);                                                                                        \
        return handle->slot(handle, a[0], a[1], a[2], a[3], a[4]);                                           \
    }
// A variadic call cannot be passed on as it came, so each expansion reads the words and makes a
// new call, with the handle in front.
RAYEXT_FORWARD_SIZE(xh_get_header_size, get_header_size)
RAYEXT_FORWARD_SIZE(xh_get_reader_size, get_reader_size)
#undef RAYEXT_FORWARD_SIZE

extern "C" int xh_header2text(xh_handle* handle, char* text, const void* header, int size) noexcept {
    if (!loaded(handle)) return -1;
    // The test of size keeps a negative value from turning into a huge count in memset.
    if (text != nullptr && size > 0) std::memset(text, 0, static_cast<std::size_t>(size));
    return handle->header2text(text, header, size);
}

extern "C" int xh_header2navdata(xh_handle* handle, xh_navdata* nav, const void* header) noexcept {
    if (!loaded(handle)) return -1;
    // Cleared before the slot is tested, so a plug-in without the entry point still leaves zeros
    // and not the caller's old bytes.
    if (nav != nullptr) std::memset(nav, 0, kNavdataBytes);
    return handle->header2navdata != nullptr ? handle->header2navdata(nav, header) : 0;
}

extern "C" int xh_get_navdata(xh_handle* handle, const void* source, xh_navdata* nav) noexcept {
    if (!loaded(handle)) return -1;
    if (nav != nullptr) std::memset(nav, 0, kNavdataBytes);
    return handle->get_navdata != nullptr ? handle->get_navdata(source, nav) : 0;
}

extern "C" int xh_register_reader(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                  void* a5) noexcept {
    // The handle is tested here because reading its slot happens before forward() can check it.
    return forward(handle != nullptr ? handle->register_reader : nullptr, handle, a1, a2, a3, a4, a5);
}
extern "C" int xh_unregister_reader(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                    void* a5) noexcept {
    return forward(handle != nullptr ? handle->unregister_reader : nullptr, handle, a1, a2, a3, a4, a5);
}
extern "C" int xh_monitor_start(xh_handle* handle, void* a1, void* a2, void* a3, void* a4,
                                void* a5) noexcept {
    return forward(handle != nullptr ? handle->monitor_start : nullptr, handle, a1, a2, a3, a4, a5);
}
extern "C" int xh_monitor_stop(xh_handle* handle, void* a1, void* a2, void* a3, void* a4, void* a5) noexcept {
    return forward(handle != nullptr ? handle->monitor_stop : nullptr, handle, a1, a2, a3, a4, a5);
}

extern "C" void xh_release(xh_handle* handle) noexcept {
    if (!loaded(handle)) return;
    // Must precede dlclose, which may unmap the plug-in's code. The handle is freed last, since
    // both calls read from it.
    if (handle->release != nullptr) handle->release(handle->context);
    dlclose(handle->library);
    std::free(handle);
}
