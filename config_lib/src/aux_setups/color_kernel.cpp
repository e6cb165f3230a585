// The kernel of the colour setup and its entry color_limits. Black colours,
// colour sets without a name and scales without a name are not in use: the
// test, the repair and LIM_TYPEOUT pass over them (a set or scale keeps its
// name line).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstddef>

#include "color_setup.h"
#include "setup_kernel.hpp"

namespace zarn::config {

namespace {

// The three defaults are all 0, so a colour filled with them meets the unused test of kColor
// below.
constexpr Item kColorItems[] = {
    ZC_NUM(color_def, ired, 0, 255, 0),
    ZC_NUM(color_def, igreen, 0, 255, 0),
    ZC_NUM(color_def, iblue, 0, 255, 0),
};
// The test gets the record as const void*, so its cast must name the same type as ZC_RECORD does;
// the compiler cannot catch a mismatch. All three parts must be 0: 0,0,0 is passed over, 0,0,1 is
// not.
constexpr auto kColor = ZC_RECORD(color_def, kColorItems).unused_when(+[](const void* r) {
    const auto* c = static_cast<const color_def*>(r);
    return c->ired == 0 && c->igreen == 0 && c->iblue == 0;
});

constexpr Item kPairItems[] = {
    ZC_MEMBER(color_def_pair, upper, kColor),
    ZC_MEMBER(color_def_pair, lower, kColor),
    ZC_NUM(color_def_pair, ipair_flags, 0, 3, 0),
};
// A pair has no unused test of its own: with upper at 0,0,0 that colour is passed over, yet
// ipair_flags is still handled.
constexpr auto kPair = ZC_RECORD(color_def_pair, kPairItems);

constexpr Item kSetItems[] = {
    ZC_STR(colorset_setup, sname, "").keep(),
    ZC_MEMBER(colorset_setup, colors, kPair),
};
// The first byte of sname alone decides, so a set that holds colours but has no name still counts
// as unused.
constexpr auto kSet = ZC_RECORD(colorset_setup, kSetItems).unused_when(+[](const void* r) {
    return static_cast<const colorset_setup*>(r)->sname[0] == '\0';
});

// The text's order, not the fields'; the spare slot carries no item.
#define SPECIAL(field) ZC_MEMBER(special_colors, field, kColor)
// Each row finds its field by name, so rows may be reordered to change the text without touching
// the struct. The unused test of kColor applies to each row separately.
constexpr Item kSpecialItems[] = {
    SPECIAL(background),      SPECIAL(legend),           SPECIAL(overlay1),    SPECIAL(underlay1),
    SPECIAL(underlay2),       SPECIAL(underlay3),        SPECIAL(drop_shadow), SPECIAL(overlay2),
    SPECIAL(overlay3),        SPECIAL(overlay_txt_back), SPECIAL(centroid),    SPECIAL(track),
    SPECIAL(track_highlight), SPECIAL(Shearline),        SPECIAL(WindBarbs),   SPECIAL(RangeRings),
};
#undef SPECIAL
constexpr auto kSpecial = ZC_RECORD(special_colors, kSpecialItems);

constexpr Item kMapItems[] = {
    ZC_MEMBER(colormap_setup, special, kSpecial),
    ZC_MEMBER(colormap_setup, set, kSet),
};
constexpr auto kMap = ZC_RECORD(colormap_setup, kMapItems);

// The upper bound of iflags is a double literal; a double holds 4294967295 exactly, so the whole
// unsigned 32-bit range is accepted.
constexpr Item kScaleItems[] = {
    ZC_STR(setup_scale_def, sname, "").keep(),           ZC_NUM(setup_scale_def, ilevel_seams, 0, 65535, 0),
    ZC_NUM(setup_scale_def, iflags, 0, 4294967295.0, 0), ZC_NUM(setup_scale_def, iset_number, 1, 8, 1),
    ZC_NUM(setup_scale_def, inum_levels, 2, 16, 10),
};
constexpr auto kScale = ZC_RECORD(setup_scale_def, kScaleItems).unused_when(+[](const void* r) {
    return static_cast<const setup_scale_def*>(r)->sname[0] == '\0';
});

constexpr Item kDtypeItems[] = {ZC_MEMBER(one_dtype_scales, scales, kScale)};
constexpr auto kDtype = ZC_RECORD(one_dtype_scales, kDtypeItems);

constexpr Item kLabelItems[] = {
    ZC_NUM(class_label_table, iValue, 0, 255, 0),
    ZC_STR(class_label_table, sLabel, ""),
};
constexpr auto kLabel = ZC_RECORD(class_label_table, kLabelItems);

constexpr Item kLabelsItems[] = {
    ZC_NUM(class_label_setup, iLabelCount, 0, 30, 0),
    ZC_MEMBER(class_label_setup, Table, kLabel),
};
constexpr auto kLabels = ZC_RECORD(class_label_setup, kLabelsItems);

// The root of the tree: colours are reached through kMap, kSet and kPair or through kSpecial,
// scales through kDtype. A record must be defined above the table that names it as a member.
constexpr Item kSetupItems[] = {
    ZC_STR(color_setup, sVersion, "10.1"),
    ZC_MEMBER(color_setup, colormap, kMap),
    ZC_MEMBER(color_setup, dtype, kDtype),
    ZC_MEMBER(color_setup, ClassLabels, kLabels),
};
constexpr auto kSetup = ZC_RECORD(color_setup, kSetupItems);

// The size must equal the number of entries: a larger one compiles and leaves null pointers at the
// end.
constexpr std::array<const Record*, 10> kRecords{&kSetup, &kMap,   &kSpecial, &kColor,  &kPair,
                                                 &kSet,   &kDtype, &kScale,   &kLabels, &kLabel};

message_code color_limits_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    return run_kernel(kRecords, structName, record, op, prefix, io);
}

} // namespace

} // namespace zarn::config

// Being noexcept, the entry ends the process if an exception gets this far, instead of unwinding
// into a C caller.
extern "C" message_code color_limits(const char* structName, void* record, std::uint32_t op,
                                     void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, zarn::config::color_limits_kernel);
}
