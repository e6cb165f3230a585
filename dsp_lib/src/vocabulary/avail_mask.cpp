// The data types a processor can produce, from its type and the optional
// moments of its setup. Each rule names an 8-bit type; its 16-bit partner
// joins it when the setup says the processor makes 16-bit data too.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <initializer_list>
#include "detail/open_state.hpp"

namespace zarn::dsp::detail {

namespace {

struct Pair {
    int narrow;
    int wide;
};

class MaskBuilder {
public:
    MaskBuilder(dsp_data_mask* mask, bool wide) : mask_(mask), wide_(wide) {}
    void add(std::initializer_list<Pair> pairs) const noexcept {
        for (const Pair& p : pairs) {
            DspMaskSet(mask_, p.narrow);
            if (wide_) DspMaskSet(mask_, p.wide);
        }
    }

private:
    dsp_data_mask* mask_;
    bool wide_;
};

} // namespace

void build_avail_mask(const dsp_manual_setup& s, int type, dsp_data_mask* mask) noexcept {
    for (auto& w : mask->word) w = 0;
    const MaskBuilder m(mask, s.iDataWidths == 2);
    const bool polar = s.lPolarAvailable != 0;
    m.add({{1, 8}, {2, 9}, {3, 10}, {4, 11}});
    if (polar) m.add({{5, 12}});
    if (type < DSP_TYPE_QSM7) return;
    if (s.lSqiAvailable) m.add({{18, 23}});
    if (polar) {
        m.add({{14, 15}});
        if (s.lPhidpAvailable) m.add({{16, 24}});
        if (s.lRhohvAvailable) m.add({{19, 20}});
        if (s.lPelvAvailable) m.add({{55, 56}});
        if (s.lLdrAvailable) m.add({{25, 26}, {27, 28}});
        if (s.lPhiAvailable) m.add({{52, 53}, {50, 51}});
        if (s.lRhoAvailable) m.add({{46, 47}, {48, 49}});
    }
    if (type < DSP_TYPE_QSM8) return;
    m.add({{29, 30}});
    if (s.lSnrAvailable) m.add({{65, 66}});
    if (polar) m.add({{61, 62}, {63, 64}});
    if (type < DSP_TYPE_QSM9) return;
    m.add({{77, 78}, {79, 80}});
    if (polar) m.add({{71, 72}, {73, 74}, {75, 76}, {81, 82}, {83, 84}, {85, 86}});
    m.add({{87, 88}});
}

} // namespace zarn::dsp::detail
