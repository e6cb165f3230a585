// Both builds of the library export every mask, query, threshold, name,
// waveform and range-mask function.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "zarn/test/support.hpp"

namespace {

const char* const kExported[] = {
    "lDspMaskTest",
    "DspMaskSet",
    "DspMaskClear",
    "DspMaskClearAll",
    "DspMaskAnd",
    "DspMaskOr",
    "DspMaskAndNot",
    "lDspMaskEmpty",
    "lDspMaskEqual",
    "Dsp1ByteMask",
    "Dsp2ByteMask",
    "dsp_data_set",
    "DspDataMaskFromMode",
    "dsp_cmp_version",
    "dsp_cmp_versions",
    "dsp_parse_version",
    "idsp_type",
    "idsp_interface",
    "idsp_struct_size",
    "idsp_bin_max",
    "idsp_fill_cnt",
    "idsp_filter_max",
    "idsp_mask_size",
    "idsp_maxSampleSize",
    "idsp_maxSpectrumSize",
    "idsp_windowTypeMask",
    "ldsp_trueSpectralLevels",
    "lDspHasTsOpts",
    "ldsp_has_log_filter",
    "ldsp_has_agc",
    "ldsp_has_log_rcv",
    "lDspHasAFC",
    "lDspHasHeaderCfg",
    "iDspXmtPhaseChoices",
    "DspqueryFormats",
    "is_dsp_using_hybrid_pulse",
    "lDspOpenForIo",
    "iDspPwCount",
    "iDspPwIndexFromfPwidth",
    "iDspPwIndexFromPwidth",
    "fDspPwidthFromIndex",
    "fdsp_trig_in_res",
    "fdsp_trig_out_res",
    "fdsp_trig_wave_res",
    "idsp_prt",
    "iDspPrtInFromPrf",
    "fDspPrfFromPrtIn",
    "fdsp_mask_res",
    "fdsp_noise_range",
    "fqsm7_power_max",
    "fdsptype_noise_power",
    "fdsp_noise_power",
    "fDspNoiseStd",
    "fGetNoiseLevelDC",
    "iDspHeaderCfgLoc",
    "iDspHeaderCfgSize",
    "fGasAttenFromCode16",
    "iCode16FromFGasAtten",
    "lDspThreshTest",
    "iDspThreshEvalSumOfProds",
    "iDspThreshMakeSumOfProds",
    "iDspThreshForceLegacy",
    "dsp_tcf_from_string",
    "dsp_string_from_tcf",
    "DspStringFromPMode",
    "DspStringFromPol",
    "DspStringFromTypeEnum",
    "DspStringFromPhaseMod",
    "trig_wform_gen",
    "range_mask_check",
    "range_mask_gen",
    "dsp_lib_nls_init",
};

// Defined dynamic symbols: name -> nm type letter.
std::set<std::string> defined(const std::string& library, std::set<std::string>* data) {
    const auto r = zarn::test::run_program({DSP_NM, "-D", "--defined-only", library});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> functions;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        if (type == "T") functions.insert(name);
        if (type == "B" || type == "D") data->insert(name);
    }
    return functions;
}

TEST(Exports, BothBuildsExportEveryFunction) {
    for (const char* library : {DSP_LIBRARY, DSP_QUERY_LIBRARY}) {
        SCOPED_TRACE(library);
        std::set<std::string> data;
        const std::set<std::string> functions = defined(library, &data);
        for (const char* name : kExported) EXPECT_TRUE(functions.count(name)) << name;
        EXPECT_TRUE(data.count("dsp_c"));
        EXPECT_TRUE(data.count("gparm_c"));
        EXPECT_FALSE(functions.count("dsp_lib_translate")); // internal
    }
}

} // namespace
