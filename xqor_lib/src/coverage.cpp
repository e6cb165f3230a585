// The coverage texts of a scan task, the list readers and the binding of the
// common text domain.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>

#include <Xm/List.h>
#include <Xm/Xm.h>

#include "binary_angles.h"
#include "capi_nls.hpp"
#include "xqor.h"

namespace {

// Scan modes of a task that have a coverage.
constexpr short kPpiSector = 1;
// Each constant must equal the mode number that callers pass to the two text functions below.
constexpr short kRhiSector = 2;
constexpr short kPpiFull = 4;
constexpr short kRhiFull = 7;

// Names its domain explicitly, so the program's own default domain plays no part; without a
// translation the English text itself comes back.
const char* tr(const char* text) {
    return dcgettext(zarn::capi::kTextDomain, text, LC_MESSAGES);
}

// The catalogues are built with msgfmt --check-format, so a translated
// format takes the same arguments as its English one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
char* print(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char* text = nullptr;
    // The format is translated before the arguments are filled in, and vasprintf allocates the
    // result, which the caller releases with free.
    const int n = vasprintf(&text, tr(format), ap);
    va_end(ap);
    // After a failed vasprintf the pointer has no defined value, so null is returned instead of
    // text.
    return n < 0 ? nullptr : text;
}
#pragma GCC diagnostic pop

// What list_text needs for one direction: the converter from 16-bit angles, the start values of
// the range search, and the two formats.
struct ListKind {
    double (*degrees)(uint16_t);
    float start_min;
    float start_max;
    const char* one;
    const char* many;
};

// The minimum starts at the top of the range and the maximum at the bottom, so the first angle
// replaces both. The first format takes one double, the second an int and two doubles.
constexpr ListKind kAzimuths{fPDegFromBin2, 360.0F, 0.0F, "Az:One angle at %.1f",
                             "Az:%d angles from %.1f to %.1f"};
constexpr ListKind kElevations{fElDegFromBin2, 270.0F, -90.0F, "El:One angle at %.1f",
                               "El:%d angles from %.1f to %.1f"};

// The order of the angles does not matter. Azimuths of 10, 20 and 5 degrees move lo to 10 and then
// 5, hi to 10 and then 20, and give "Az:3 angles from 5.0 to 20.0".
char* list_text(const ListKind& kind, short count, const uint32_t* angles) {
    float lo = kind.start_min;
    float hi = kind.start_max;
    for (short i = 0; i < count; ++i) {
        // Only the low 16 bits of each element hold the angle.
        const auto a = static_cast<float>(kind.degrees(static_cast<uint16_t>(angles[i] & 0xFFFFu)));
        if (a < lo) lo = a;
        if (a > hi) hi = a;
    }
    if (count == 1) return print(kind.one, static_cast<double>(lo));
    return print(kind.many, static_cast<int>(count), static_cast<double>(lo), static_cast<double>(hi));
}

} // namespace

// The PPI modes return a fixed text without reading angles; the RHI modes read count elements.
extern "C" char* sazimuth_text(short mode, short count, const uint32_t* angles) noexcept {
    switch (mode) {
    case kPpiSector:
        return print("Az:Sector");
    case kPpiFull:
        return print("Az:Full Circle");
    case kRhiSector:
    case kRhiFull:
        return list_text(kAzimuths, count, angles);
    default:
        return print("Az:N/A");
    }
}

// Mirror image of sazimuth_text: here the PPI modes read the list.
extern "C" char* selevation_text(short mode, short count, const uint32_t* angles) noexcept {
    switch (mode) {
    case kRhiSector:
        return print("El:Sector");
    case kRhiFull:
        return print("El:Full Circle");
    case kPpiSector:
    case kPpiFull:
        return list_text(kElevations, count, angles);
    default:
        return print("El:N/A");
    }
}

// Motif counts list positions from 1, which leaves 0 free to mean that nothing is selected.
extern "C" int ixslistpos_f(Widget list) noexcept {
    int* positions = nullptr;
    int count = 0;
    if (!XmListGetSelectedPos(list, &positions, &count)) return 0;
    const int first = count > 0 ? positions[0] : 0;
    // The position array is a copy that belongs to the caller of XmListGetSelectedPos.
    XtFree(reinterpret_cast<char*>(positions));
    return first;
}

extern "C" short ixslisttop_f(Widget list) noexcept {
    int top = 0;
    // The resource is an int, so it is fetched into an int and narrowed afterwards.
    XtVaGetValues(list, XmNtopItemPosition, &top, nullptr);
    return static_cast<short>(top);
}

extern "C" short ixslistcnt_f(Widget list) noexcept {
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    return static_cast<short>(count);
}

// The library reports no messages: it only binds the domain of its texts.
extern "C" void xqor_lib_nls_init(void) noexcept {
    zarn::capi::bind_text_domain();
}
