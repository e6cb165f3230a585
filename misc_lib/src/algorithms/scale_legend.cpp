// The 17 level boundaries of a colour scale and the legend texts written
// beside an image. A value is written in at most 7 characters by a set of
// format flags; a first pass with the data type's flags shows which
// precision the whole legend needs, and a second pass may write it again.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color_scales.h"
#include "data_types.h"

namespace {

// Turns a colour scale definition into 17 boundaries and writes them as short texts for up to 16
// levels. ComputeTextLabels gets the boundaries, optionally stores them as data codes, and formats
// the levels in use with the flags of the data type. A Survey reads those texts and may choose
// flags for a second formatting, so that the legend shows no more decimals than it needs. The
// marks for open ends go on last, because they alter texts that the survey and both passes treat
// as plain values. fcompute_one_label shares the boundary calculation and returns a single one.
constexpr int kLevels = 16;
constexpr int kBoundaries = 17;

// Format flags of one value.
constexpr unsigned kInteger = 0x01;
constexpr unsigned kAdaptive = 0x02;
constexpr unsigned kUnitsAsInteger = 0x04;   // 0.995 <= |x| < 9.95 as an integer
constexpr unsigned kTenthsAsOneDigit = 0x08; // 0.095 <= |x| < 0.995 with one decimal
constexpr unsigned kZeroOneDecimal = 0x10;
constexpr unsigned kZeroInteger = 0x20;
constexpr unsigned kClassNames = 0x40;
constexpr unsigned kLargeAsInteger = 0x100;

constexpr double kBoundaryEpsilon = 0.0001;

struct TypeLegend {
    bool reserved_top;
    unsigned flags;
};

// Sets the starting flags: adaptive precision for the first group, class names beside integer
// values for the second. reserved_top takes the highest level out of the numbered legend. Types
// not listed start with one decimal, the fallback of format_value.
TypeLegend type_legend(std::uint32_t type) {
    switch (type) {
    case DB_R:
    case DB_KDP:
    case DB_KDP2:
    case DB_SQI:
    case DB_RHOHV:
    case DB_RHOHV2:
    case DB_SQI2:
    case DB_FLOAT:
    case DB_VIL:
    case DB_RAIN:
    case DB_RHOH:
    case DB_RHOH2:
    case DB_RHOV:
    case DB_RHOV2:
    case DB_ALBEDO:
    case DB_ALB2:
    case DB_VILDEN:
    case DB_PMI:
    case DB_PMI2:
    case DB_XCOR:
    case DB_XCOR2:
        return {false, kAdaptive};
    case DB_PELV:
    case DB_PELV2:
        return {false, kClassNames | kInteger};
    case DB_HEIGHT:
        return {true, 0};
    default:
        return {false, 0};
    }
}

int code_of(std::uint32_t type) {
    return type > 255 ? 255 : static_cast<int>(type);
}

// 0 and 1 count as 2, above 16 and negative as 16.
int clamped_colors(const color_scale_def& def) {
    // The count is read as signed 16-bit, so a stored 0xFFFF is -1 and gives 16 colours. The
    // minimum of 2 leaves at least one numbered level when the top one is reserved.
    const int raw = static_cast<std::int16_t>(def.inum_colors);
    if (raw < 0 || raw > kLevels) return kLevels;
    return std::max(raw, 2);
}

void boundaries(std::uint32_t type, const color_scale_def& def, const data_convert* conv, double* b) {
    const int code = code_of(type);
    if ((def.iflags & COLOR_SCALE_CUSTOM_SEAMS) != 0) {
        const int alt = idata_alt_type(code);
        // Seams of an 8-bit type that has an alternative type are converted with the alternative's
        // code, not with the type's own.
        const int conv_code = idata_resolution(code) == 8 && alt != -1 ? alt : code;
        for (int i = 0; i < kLevels; ++i) b[i] = fdata_to_user(def.ilevel_seams[i], conv_code, conv);
        // Only 16 seams are stored, so the last level repeats the width of the one below: seams
        // ending in 10 and 15 give 20.
        b[16] = b[15] + (b[15] - b[14]);
        return;
    }
    double step = def.istep / 10.0;
    // Start and step are in tenths, and istart is the upper edge of the lowest level: istart 100
    // and istep 50 give 5, 10, 15 and so on up to 85.
    double origin = def.istart / 10.0 - step;
    if (code == DB_V || code == DB_VC) {
        if (def.istep > 0) {
            const int raw = static_cast<std::int16_t>(def.inum_colors);
            // Centres the velocity scale on zero by starting half its total width below: 16
            // colours with istep 20 have a step of 2 and run from -16 to 16.
            origin = -(static_cast<double>(raw) * def.istep) / 20.0;
        } else {
            // Without a positive step the colours in use share the range from -v to v: a Nyquist
            // velocity of 16 with 8 colours gives a step of 4. DB_VC covers three times that
            // range, and without conversion data v starts from 1.
            double v = conv != nullptr ? conv->nyquist_velocity : 1.0;
            if (code == DB_VC) v *= 3.0;
            origin = -v;
            step = 2.0 * v / clamped_colors(def);
        }
    } else if (code == DB_W) {
        origin = 0.0;
    }
    for (int i = 0; i < kBoundaries; ++i) b[i] = i * step + origin;
}

// Codes a boundary so that the code's own value does not lie below it: if the converted value
// falls short, the next code is taken. Lowering the boundary by the epsilon first keeps rounding
// noise from pushing a value that matches a code exactly up to the next one.
std::int16_t stored_boundary(int code, const data_convert* conv, double b) {
    const double below = b - kBoundaryEpsilon;
    int c = iuser_to_data(code, conv, below);
    if (fdata_to_user(static_cast<std::uint16_t>(c), code, conv) < below) ++c;
    return static_cast<std::int16_t>(c);
}

int rounded(double x) {
    // Halves round upward, so 2.5 gives 3 and -2.5 gives -2. The limits are tested before the
    // cast, which is undefined for values an int cannot hold.
    const double r = std::floor(x + 0.5);
    if (!(r > -2147483648.0)) return INT32_MIN; // also not a number
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int>(r);
}

// At most 7 characters and the NUL.
void format_value(char* text, double x, unsigned flags) {
    constexpr std::size_t n = 8;
    const double a = std::fabs(x);
    // Tested first, so this flag overrides the others; the second pass can therefore add it to any
    // starting flags to get integers.
    if ((flags & kInteger) != 0) {
        std::snprintf(text, n, "%d", rounded(x));
    } else if ((flags & kAdaptive) != 0) {
        // The thresholds sit where rounding would add a digit: 9.95 with one decimal may become
        // 10.0, and 0.995 with two may become 1.00.
        if (a >= 9.95) {
            std::snprintf(text, n, "%d", rounded(x));
        } else if (a >= 0.995) {
            if ((flags & kUnitsAsInteger) != 0) {
                std::snprintf(text, n, "%d", rounded(x));
            } else {
                std::snprintf(text, n, "%3.1f", x);
            }
        } else if (a >= 0.095) {
            std::snprintf(text, n, (flags & kTenthsAsOneDigit) != 0 ? "%3.1f" : "%4.2f", x);
        } else if (a >= 0.005) {
            // Two decimals are kept here whatever the flags, since 0.04 with one decimal would
            // read as zero.
            std::snprintf(text, n, "%4.2f", x);
        } else if ((flags & kZeroInteger) != 0) {
            // Zero is written as a fixed text, because printing -0.001 with two decimals would
            // give -0.00.
            std::snprintf(text, n, "0");
        } else if ((flags & kZeroOneDecimal) != 0) {
            std::snprintf(text, n, "0.0");
        } else {
            std::snprintf(text, n, "0.00");
        }
    } else if ((flags & kLargeAsInteger) != 0 && a >= 9.95) {
        std::snprintf(text, n, "%d", rounded(x));
    } else {
        std::snprintf(text, n, "%3.1f", x);
    }
}

// The default short label, renamed by the setup's entries (the last match
// wins), cut to 7 characters.
void class_name(char* text, double low_value, const class_label_setup* classes) {
    const int cls = rounded(low_value);
    char name[8];
    GetDefaultPelvLabel5(name, static_cast<std::uint32_t>(cls));
    if (classes != nullptr) {
        const int count = std::clamp(classes->iLabelCount, 0, 30);
        for (int i = 0; i < count; ++i) {
            const class_label_table& e = classes->Table[i];
            if (e.iValue == 0 || e.sLabel[0] == '\0' || e.iValue != cls) continue;
            // The label is read for at most 7 characters, so it need not end in a NUL, and the
            // copy leaves room for one in name.
            const std::size_t len = strnlen(e.sLabel, 7);
            std::memcpy(name, e.sLabel, len);
            name[len] = '\0';
        }
    }
    std::snprintf(text, 8, "%s", name);
}

// The texts are written from the boundaries themselves, not their float
// copies, so that 7.95 is not written as 7.9.
void format_entry(scale_label& l, const double* b, unsigned flags, const class_label_setup* classes) {
    format_value(l.low_text, b[0], flags);
    // The class comes from low_value, so the caller must set that field before formatting the
    // entry.
    if ((flags & kClassNames) != 0) {
        class_name(l.high_text, l.low_value, classes);
    } else {
        format_value(l.high_text, b[1], flags);
    }
}

// What the first pass shows of the texts.
struct Survey {
    bool adaptive;
    // adaptive types
    bool units_as_integer = true; // no text of one decimal that needs it
    bool tenths_as_one = true;    // no text of two decimals that needs them
    int decimals = 0;
    // other types
    bool all_zero = true;
    bool short_text = false;
    std::size_t longest = 0;

    // Records which decimals carry information. In an adaptive legend 1.5 rules out integer units,
    // 0.50 asks for one decimal and 0.25 for two, while texts without a point are ignored. For
    // other types a final digit other than 0 shows that a decimal matters.
    void examine(const char* t) {
        const std::size_t len = std::strlen(t);
        if (len == 0) return;
        const char last = t[len - 1];
        if (adaptive) {
            const char* dot = std::strchr(t, '.');
            if (dot == nullptr) return;
            const std::size_t places = len - static_cast<std::size_t>(dot - t) - 1;
            if (places == 1) {
                if (last != '0') {
                    units_as_integer = false;
                    decimals = std::max(decimals, 1);
                }
            } else if (places == 2) {
                if (std::strncmp(t, "0.0", 3) == 0) {
                    if (last != '0') decimals = 2;
                } else if (last == '0') {
                    decimals = std::max(decimals, 1);
                } else {
                    tenths_as_one = false;
                    decimals = 2;
                }
            }
            return;
        }
        if (last != '0') {
            all_zero = false;
            // Three characters without the sign, such as 2.5 or -2.5, mark a small value that
            // would lose its fraction as an integer.
            if ((t[0] == '-' ? len - 1 : len) == 3) short_text = true;
        }
        longest = std::max(longest, len);
    }

    // The flags of the second pass; false keeps the first.
    bool second_flags(unsigned start, unsigned& flags) const {
        flags = start;
        // Zero is written with as many decimals as the rest of the legend: 0.00, 0.50, 1.0 and 1.5
        // from the first pass become 0.0, 0.5, 1.0 and 1.5.
        const unsigned zero = decimals == 0 ? kZeroInteger : decimals == 1 ? kZeroOneDecimal : 0;
        if (adaptive) {
            if (units_as_integer) flags |= kUnitsAsInteger;
            if (tenths_as_one) {
                flags |= kTenthsAsOneDigit | zero;
            } else {
                flags |= zero;
                // No flag has been added in this case, so a second pass would only write the same
                // texts again.
                if (decimals == 2 && !units_as_integer) return false;
            }
            return true;
        }
        if (all_zero) {
            flags |= kInteger;
            return true;
        }
        // Texts of up to four characters, such as 12.5, keep their decimal. From five on, as with
        // 100.5, the legend drops decimals, but only from 9.95 upward if a short fractional text
        // was seen.
        if (longest < 5) return false;
        flags |= short_text ? kLargeAsInteger : kInteger;
        return true;
    }
};

// A text of 7 characters loses its last one to the mark.
void prefix_text(char* text, char mark) {
    std::string t = std::string(1, mark) + text;
    // The zero is dropped only when the marked text is longer than 5 characters, so "<-0.5" stays
    // as it is.
    if (mark == '<' && t.size() > 5 && t.compare(0, 3, "<-0") == 0) t.erase(2, 1); // "<-0.25" -> "<-.25"
    t.resize(std::min<std::size_t>(t.size(), 7));
    std::memcpy(text, t.c_str(), t.size() + 1);
}

} // namespace

extern "C" void ComputeTextLabels(uint32_t type, const color_scale_def* def, const data_convert* conv,
                                  scale_label* labels, int16_t* codes,
                                  const class_label_setup* classes) noexcept {
    if (def == nullptr || labels == nullptr) return;
    double b[kBoundaries];
    boundaries(type, *def, conv, b);
    if (codes != nullptr) {
        // Needs room for 17 codes, one more than the 16 labels, because the upper edge of the last
        // level is stored too.
        for (int i = 0; i < kBoundaries; ++i) codes[i] = stored_boundary(code_of(type), conv, b[i]);
    }
    const int ncol = clamped_colors(*def);
    const TypeLegend props = type_legend(type);
    for (int i = 0; i < kLevels; ++i) {
        labels[i].low_value = static_cast<float>(b[i]);
        labels[i].high_value = static_cast<float>(b[i + 1]);
        // All 16 entries get a placeholder first, so levels beyond the colours in use still hold a
        // valid text.
        std::snprintf(labels[i].low_text, 8, "????");
        std::snprintf(labels[i].high_text, 8, "????");
    }
    int count = ncol;
    int last = ncol - 1;
    if (props.reserved_top) {
        std::snprintf(labels[ncol - 1].low_text, 8, "???");
        std::snprintf(labels[ncol - 1].high_text, 8, "???");
        count = ncol - 1;
        last = ncol - 2;
    }
    const bool open_bottom = (def->iflags & COLOR_SCALE_OPEN_BOTTOM) != 0;
    const bool open_top = (def->iflags & COLOR_SCALE_OPEN_TOP) != 0;

    Survey survey{(props.flags & kAdaptive) != 0};
    for (int i = 0; i < count; ++i) {
        format_entry(labels[i], b + i, props.flags, classes);
        // An open end does not count towards the precision, though it is formatted with the flags
        // that the other texts lead to.
        if (!(i == 0 && open_bottom)) survey.examine(labels[i].low_text);
        if (!(i == last && open_top)) survey.examine(labels[i].high_text);
    }
    unsigned flags = 0;
    if (survey.second_flags(props.flags, flags)) {
        for (int i = 0; i < count; ++i) format_entry(labels[i], b + i, flags, classes);
    }
    if (open_bottom) prefix_text(labels[0].low_text, '<');
    if (open_top && last >= 0) prefix_text(labels[last].high_text, '>');
}

extern "C" float fcompute_one_label(uint32_t type, const color_scale_def* def, const data_convert* conv,
                                    int32_t level) noexcept {
    if (def == nullptr) return 0.0f;
    double b[kBoundaries];
    boundaries(type, *def, conv, b);
    // The level is clamped to 0 to 16, so -3 returns the lowest boundary and 20 the highest.
    return static_cast<float>(b[std::clamp(level, 0, kLevels)]);
}
