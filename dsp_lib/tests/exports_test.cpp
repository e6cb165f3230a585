// Both builds of the library export every mask, query, threshold, name,
// waveform and range-mask function, the open, the radar constant and the
// Intel HEX functions; only libdsp-zarn has the transports and the rest of
// the start-up, and only it needs the antenna library.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "zarn/test/support.hpp"

namespace {

// Function names that both builds must export. The list is also the limit for the information-only
// build: an unmangled function found there but absent here fails the start-up test, so a new C
// function in that build needs an entry. Names are compared whole, as the symbol table spells
// them.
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
    "DspOpen",
    "DspClose",
    "DspGetSetupPointer",
    "DspGetZcalPointer",
    "DspSetZcal",
    "DspSendZcalSocket",
    "fDspDefaultPrf",
    "DspOpenSocket",
    "ReadSocket",
    "fDspRadarConstant",
    "intelHexDecode",
    "intelHexEncode",
    "intelHexCS",
};

// Names that must be in the full build and absent from the information-only one. They are matched
// whole, so an entry has to be the unmangled symbol; a function that got C++ linkage would no
// longer be found.
const char* const kTransports[] = {
    "DspAuthorizeIo",
    "DspOpenForIo",
    "linux_scsi_command",
    "dsp_write",
    "dsp_read",
    "dspr_status",
    "DspReadAvail",
    "DspGetTimeFull",
    "DspSetTimeoutMS",
    // the reader commands
    "dspr_gparm",
    "dspr_rback",
    "dspr_pram_internal",
    "dspr_exParm",
    "dspr_Classifiers",
    "dspr_uiqBits",
    "dspr_walk",
    "dspr_filterSpecs",
    "dspr_txchannels",
    "dspr_getADC",
    "dspr_ttyop",
    "dspr_formats",
    "dspr_viewspecs",
    "dspr_prf",
    "DspResetKernelFifos",
    "DspCheckByteOrder",
    // the writers and the start-up
    "dspw_prf",
    "dspw_options",
    "dspw_syn_table_",
    "iDspPipelineDepth",
    "DspCheckMaskSpacing",
    "DspCheckPrfLimits",
    "DspResetFifo",
    "dspr_exParm_now",
    "DspStart",
    "dspw_romload",
    "ReadTrigLoad",
    "dsp_set_prf",
    "dsp_set_polarization",
    "fDspGetZCal",
};
// The same rule for variables. They are kept apart from the functions because they are looked up
// in the data set, which is filled from other symbol types.
const char* const kTransportData[] = {
    "soprm_c",        "lgparm_valid_c",      "lSoprmValid_c",       "iTTYCount_c",
    "icmd_c",         "iTTYBuf_c",           "iTTYPtr_c",           "iunfold_c",
    "lAngleSynced_c", "lpw_setting_valid_c", "lpol_setting_valid_c"};

// The functions of the start-up, ROM load and radiate-safe changes, and
// which build has each: the information-only build keeps the radar
// constant and the Intel HEX functions, and the internal ones are in
// neither build's exports.
enum class In { Both, Full, Neither };
// Pairs a name with the builds expected to export it. In::Neither makes absence from both
// something the test checks, which the lists above cannot express.
struct StartUpFunction {
    const char* name;
    In in;
};
const StartUpFunction kStartUp[] = {
    {"DspStart", In::Full},
    {"dspw_romload", In::Full},
    {"dsp_set_prf", In::Full},
    {"dsp_set_polarization", In::Full},
    {"fDspGetZCal", In::Full},
    {"ReadTrigLoad", In::Full},
    {"fDspRadarConstant", In::Both},
    {"intelHexCS", In::Both},
    {"intelHexEncode", In::Both},
    {"intelHexDecode", In::Both},
    {"dsp_set_pw_prf_step", In::Neither},
    {"parse_hex_digits", In::Neither},
    {"intel_hex_put", In::Neither},
};

// Defined dynamic symbols: the functions, and the data names into data.
std::set<std::string> defined(const std::string& library, std::set<std::string>* data) {
    // Reads the dynamic symbol table, which is what a program linking to the library can see.
    // Symbols the library merely uses are left out by the option.
    const auto r = zarn::test::run_program({DSP_NM, "-D", "--defined-only", library});
    // A failed run would leave both sets empty, and an empty set satisfies the checks for absence,
    // so the status is tested here.
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> functions;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A usable line has three fields: address, type letter and name. Lines with fewer are
        // passed over.
        if (!(fields >> address >> type >> name)) continue;
        // T is code, W a weak symbol and i an indirect function. B and D on the next line are
        // zero-filled and initialised data; read-only data, type R, goes into neither set.
        if (type == "T" || type == "W" || type == "i") functions.insert(name);
        if (type == "B" || type == "D") data->insert(name);
    }
    return functions;
}

TEST(Exports, BothBuildsExportEveryFunction) {
    // Runs the same checks on the two libraries, with the path in the trace to tell which one
    // failed.
    for (const char* library : {DSP_LIBRARY, DSP_QUERY_LIBRARY}) {
        SCOPED_TRACE(library);
        std::set<std::string> data;
        const std::set<std::string> functions = defined(library, &data);
        for (const char* name : kExported) EXPECT_TRUE(functions.count(name)) << name;
        EXPECT_TRUE(data.count("dsp_c"));
        EXPECT_TRUE(data.count("gparm_c"));
        EXPECT_TRUE(data.count("lServerCompressed_c"));
        for (const char* internal : {"dsp_lib_translate", "dsp_save_zcal", "dsp_sigurg_handler"}) {
            // Searches inside the exported names instead of comparing them whole, so an internal
            // function is also caught when its name is part of a mangled C++ symbol.
            for (const auto& name : functions) EXPECT_EQ(name.find(internal), std::string::npos) << name;
        }
    }
}

TEST(Exports, OnlyTheFullBuildHasTheTransports) {
    std::set<std::string> full_data, query_data;
    const std::set<std::string> full = defined(DSP_LIBRARY, &full_data);
    const std::set<std::string> query = defined(DSP_QUERY_LIBRARY, &query_data);
    // The two checks support each other: a misspelt entry would pass as absent from the second
    // build, but it fails as missing from the first.
    for (const char* name : kTransports) {
        EXPECT_TRUE(full.count(name)) << name;
        EXPECT_FALSE(query.count(name)) << name;
    }
    for (const char* name : kTransportData) {
        EXPECT_TRUE(full_data.count(name)) << name;
        EXPECT_FALSE(query_data.count(name)) << name;
    }
}

TEST(Exports, StartUpFunctionsInTheirBuilds) {
    std::set<std::string> full_data, query_data;
    const std::set<std::string> full = defined(DSP_LIBRARY, &full_data);
    const std::set<std::string> query = defined(DSP_QUERY_LIBRARY, &query_data);
    // Finds a function whichever linkage it has. A plain name must match exactly, so dsp_set_prf
    // is not found in a longer C name. In a symbol starting with _Z the name may stand anywhere,
    // as intel_hex_put does in one that begins _Z13intel_hex_put. This matters for the In::Neither
    // rows, where an exact comparison would overlook a mangled export.
    const auto holds = [](const std::set<std::string>& functions, const char* name) {
        // the name alone, or inside a C++ symbol
        for (const auto& f : functions) {
            if (f == name || (f.rfind("_Z", 0) == 0 && f.find(name) != std::string::npos)) return true;
        }
        return false;
    };
    for (const StartUpFunction& f : kStartUp) {
        SCOPED_TRACE(f.name);
        // Presence is compared with the expectation in both directions: Full must give true here
        // and false below, Both true twice, and Neither false twice.
        EXPECT_EQ(holds(full, f.name), f.in != In::Neither);
        EXPECT_EQ(holds(query, f.name), f.in == In::Both);
    }
    // Every C function of the information-only build is one that both
    // builds export: nothing of the start-up beyond the table slips in.
    const std::set<std::string> both(std::begin(kExported), std::end(kExported));
    for (const auto& name : query) {
        // Mangled names are not held to the list; the rows of kStartUp look inside those.
        if (name.rfind("_Z", 0) == 0) continue;
        EXPECT_TRUE(both.count(name)) << name;
    }
}

// The shared objects a library needs (readelf's NEEDED entries), without
// their version suffix.
std::set<std::string> needed(const std::string& library) {
    // Reads the dynamic section; the wide output keeps an entry on one line, which the
    // line-by-line search below relies on.
    const auto r = zarn::test::run_program({DSP_READELF, "-d", "-W", library});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find("(NEEDED)");
        const auto from = line.find('[');
        const auto to = line.find(']');
        // Other entries of the section can have brackets too, so the tag is required as well.
        // Having to come after from keeps the length in the next line from wrapping around.
        if (open != std::string::npos && from != std::string::npos && to > from) {
            const std::string name = line.substr(from + 1, to - from - 1);
            // Cuts at ".so", so libconfig-zarn.so.1 becomes libconfig-zarn. A name without ".so"
            // is kept whole, because find then returns npos and substr takes everything.
            out.insert(name.substr(0, name.find(".so")));
        }
    }
    return out;
}

TEST(Exports, OnlyTheFullBuildNeedsTheAntennaLibrary) {
    // These are the direct dependencies recorded in the two files; a library reached through
    // another one does not appear in the sets.
    const auto full = needed(DSP_LIBRARY), query = needed(DSP_QUERY_LIBRARY);
    EXPECT_TRUE(full.count("libantenna-zarn"));
    EXPECT_FALSE(query.count("libantenna-zarn"));
    EXPECT_TRUE(query.count("libconfig-zarn")); // the entries are read at all
}

} // namespace
