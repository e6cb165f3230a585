// A user of the installed suite: one call into each library it links
// (consumer_libraries.h, written by the install check), through the
// installed headers only.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "consumer_libraries.h"

#if defined(HAS_VUVEDED_ZARN)
#include "message_codes.h"
#endif
#if defined(HAS_QORLOG_C)
#include "qorlog_c.h"
#endif
#if defined(HAS_PIPEOPTS)
#include "pipeopts.h"
#include "qorlog_stream.hpp"
// Left null, as this program sets up no logger of its own.
qorlog_stream* log_stream_g = nullptr; // the host program's logger
#endif
#if defined(HAS_VOLMSG)
#include <ostrane/volmsg/volume.pb.h>
#endif
#if defined(HAS_OBZ)
#include "obz/conversion.hpp"
#endif
#if defined(HAS_PRODDATA)
#include "inix_parser.hpp"
#endif
#if defined(HAS_RAWSCAN) || defined(HAS_RAWSCAN_VESK)
// Both builds export the same names, so one program sees one build's
// headers (the first on the include path) and reaches each build through
// the entries only it has, declared here when the headers are the other's.
#include "rawscan.h"
#if defined(HAS_RAWSCAN) && defined(RAWSCAN_VESK)
// C linkage makes the name match the library's entry. This is needed only when the headers in use
// are the other build's, which do not declare it.
extern "C" sweepconf* sweepconf_new_pointing(const sweep_sector* sector, int type) noexcept;
#endif
#if defined(HAS_RAWSCAN_VESK) && !defined(RAWSCAN_VESK)
// The same arrangement the other way round. Only the functions are declared here: the record type
// itself has to be complete in whichever header was included, because main reads its capacity.
extern "C" radar_ray_data* radar_ray_data_new(void) noexcept;
extern "C" void radar_ray_data_delete(radar_ray_data* data) noexcept;
#endif
#endif
#if defined(HAS_POLPROC)
#include "conf_par.h"
#endif
#if defined(HAS_DSP_ZARN) || defined(HAS_DSPQUERY)
// Both builds export the same names; the program reaches the first.
#include "dsp_tcf.h"
#endif
#if defined(HAS_RAYEXT)
#include "rayext.h"
#endif
#if defined(HAS_ANTENNA_ZARN)
#include "ant_global.h"
#include "ant_motion.h"
#endif
#if defined(HAS_CONFIG_ZARN)
#include "config_lib.h"
#endif
#if defined(HAS_POLCLASS)
#include "polclass_kernels.h"
#endif
#if defined(HAS_POLCLASSI)
#include "polclassi.h"
#endif
#if defined(HAS_RADMATH)
#include "radmath.h"
#endif
#if defined(HAS_MISC_ZARN)
#include "color_scales.h"
#include "misc_structs.h"
#include "product_types.h"
#endif
#if defined(HAS_ZAREDIR_ZARN)
#include "zaredir.h"
#endif
#if defined(HAS_QOR_AUDIO_ZARN)
#include "audio.hpp"
#endif
#if defined(HAS_DRAWSUBS)
#include "drawsubs.h"
#endif
#if defined(HAS_XQOR)
#include "xqor.h"
#endif
#if defined(HAS_ZARNSCAN)
#include "zarnscan.hpp"
#endif

// Each block is compiled only if its library was installed, and uses values whose result is known
// beforehand. The exit status is the number of failed checks, so 0 means that every library
// present answered as expected.
int main() {
    int failures = 0;
    // A failure is reported and counted but does not stop the run, so one run names all the
    // libraries that answer wrongly.
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s failed\n", what);
            ++failures;
        }
    };
#if defined(HAS_VUVEDED_ZARN)
    char text[160];
    // The code packs the facility above the low 16 bits: 0xC80005 is 0xC8, or 200, and message 5,
    // the two numbers in the expected text.
    message_to_text_r(0xC80005u, text, sizeof text, 0, nullptr);
    check(std::strcmp(text, "Signal string missing for message #5, Facility #200.") == 0, "vuveded-zarn");
#endif
#if defined(HAS_QORLOG_C)
    // There is no result to compare; the call only has to link and return.
    qorlog_print(QORLOG_INFO, "%s", "no logger installed: nothing is written");
#endif
#if defined(HAS_PIPEOPTS)
    // Only the address is used and the parser is not run.
    check(&input_pipe_parser != nullptr, "pipeopts");
#endif
#if defined(HAS_VOLMSG)
    tzk::pb::input::Volume volume;
    // A fresh message has no field set, so it serializes to 0 bytes and lacks its required part.
    check(!volume.IsInitialized() && volume.ByteSizeLong() == 0, "volmsg"); // the radar is required
#endif
#if defined(HAS_OBZ)
    // The leading blank must be skipped. 2.5 is exact in binary, so comparing with == is sound.
    check(tzk::zarn::str2val<double>(" 2.5") == 2.5, "obz");
#endif
#if defined(HAS_PRODDATA)
    std::istringstream in("[site]\nname = x\n");
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(in, tree);
    // Section and key are joined by a dot in the tree's path. A missing path or unreadable text
    // throws, which would end the program instead of adding to the count.
    check(tree.get<std::string>("site.name") == "x", "proddata");
#endif
#if defined(HAS_RAWSCAN)
    sweepconf* pointing = sweepconf_new_pointing(nullptr, 4); // librawscan only
    // The null test comes first, so the type is read only from an object that was made.
    check(pointing != nullptr && sweepconf_get_type(pointing) == 4, "rawscan");
    sweepconf_unref(pointing);
#endif
#if defined(HAS_RAWSCAN_VESK)
    radar_ray_data* data = radar_ray_data_new(); // librawscan_vesk only
    check(data != nullptr && data->capacity == 0, "rawscan_vesk");
    radar_ray_data_delete(data);
#endif
#if defined(HAS_POLPROC)
    conf_par* parser = conf_par_new();
    check(parser != nullptr && conf_par_store(parser) == 1, "polproc");
    conf_par_delete(parser);
#endif
#if defined(HAS_DSP_ZARN) || defined(HAS_DSPQUERY)
    // The failure message says dsp-zarn even when dspquery is the only one of the two that is
    // linked.
    check(std::strcmp(dsp_string_from_tcf(0xFF88, 0), "(LOG & CSR) or SIG") == 0, "dsp-zarn");
#endif
#if defined(HAS_RAYEXT)
    // The null arguments ask for the error return, so no data file is needed.
    check(xh_get_header(nullptr, nullptr, nullptr) == -1, "rayext");
#endif
#if defined(HAS_ANTENNA_ZARN)
    const double site[2] = {0.0, 0.0};
    double azimuth = 0, elevation = 0;
    // Day 172 of 2020 is 20 June, close to the solstice. At noon on the equator the sun then
    // stands about 66.6 degrees high, or 1.162 radians. The returned value is held against the
    // lower bound and the elevation, already written by the time && reaches it, against the upper.
    check(sun_position(2020, 172, 43200, site, &azimuth, &elevation) > 1.16 && elevation < 1.17,
          "antenna-zarn");
    // Nothing was opened before, so closing must succeed without a connection too.
    check(std::strcmp(sAntClientType(13), "STRT") == 0 && ant_close() == MESSAGE_SUCCESS, "antenna-zarn");
#endif
#if defined(HAS_CONFIG_ZARN)
    // Starts out zeroed, so the 6 channels can only come from the defaults filled in by the call.
    rtdisp_setup rtdisp{};
    check(setup_limits("rtdisp_setup", &rtdisp, LIM_SET_DEFAULT, nullptr) == MESSAGE_SUCCESS &&
              rtdisp.iChannelCount == 6,
          "config-zarn");
#endif
#if defined(HAS_POLCLASS)
    // Static storage starts as zeros, so the value checked below must have been set by the call.
    static polclass_setup setup;
    check(polclass_kernel_C("pelvane", &setup, 2, "pelvane", nullptr) == 1 &&
              setup.usClassificationMethods == 222,
          "polclass");
#endif
#if defined(HAS_POLCLASSI)
    {
        // The headers are images read at their byte positions; their
        // records belong to the product library, which polclassi does not
        // need: zeroed images of their sizes.
        alignas(8) static unsigned char ingest[POLCLASSI_HEADER_SIZE];
        // Twelve zero bytes, aligned to 8 because the array is read through a pointer to a header
        // type.
        alignas(8) const std::int16_t ray[6] = {};
        check(PVobtainHeight(reinterpret_cast<const ingest_header*>(ingest),
                             reinterpret_cast<const ray_header*>(ray), 0, 1) == 0.0f,
              "polclassi");
    }
#endif
#if defined(HAS_RADMATH)
    mpj_projection8 aed{}; // azimuthal equidistant about (0, 0)
    double xy[2] = {1, 1};
    // The point converted is the projection's own centre, which maps to the origin. Starting xy at
    // 1, 1 shows that both values were really written.
    check(mpj_earth_to_map(&aed, &aed.ref, xy, nullptr) == 1 && xy[0] == 0 && xy[1] == 0, "radmath");
#endif
#if defined(HAS_MISC_ZARN)
    // The size check shows that this compiler lays the header out in the 640 bytes expected of it.
    check(std::strcmp(sproduct_name5(7), "RAIN1") == 0 && sizeof(product_hdr) == 640, "misc-zarn");
    {
        char label[7];
        GetDefaultPelvLabel5(label, 2);
        check(std::strcmp(label, "Rain") == 0, "misc-zarn colour scales");
    }
#endif
#if defined(HAS_ZAREDIR_ZARN)
    char overlay_path[OVERLAY_PATH_BYTES];
    char overlay_name[16];
    // The given name has no extension, so ".ovr" is appended to the path.
    check(ProcessOverlayFilename("/maps/coast", overlay_path, overlay_name, ".ovr") != nullptr &&
              std::strcmp(overlay_path, "/maps/coast.ovr") == 0,
          "zaredir-zarn");
#endif
#if defined(HAS_QOR_AUDIO_ZARN)
    {
        char name[] = "siren.wav";
        AudioParams audio;
        audio.setPlayAlarmName(name);
        // The name is only set and read back in memory; nothing is saved and no server is started.
        check(std::strcmp(audio.getPlayAlarmName(), "siren.wav") == 0, "qor_audio-zarn");
    }
#endif
#if defined(HAS_DRAWSUBS)
    int power = 0;
    check(GetLogStep(1.0, &power) == 2.0 && power == 0, "drawsubs");
#endif
#if defined(HAS_XQOR)
    // The joined text "modebtn" is passed straight on, and the number 12 is appended to it.
    check(std::strcmp(pstridx(pstrcat("mode", "btn"), 12), "modebtn12") == 0, "xqor");
#endif
#if defined(HAS_ZARNSCAN)
    {
        const gparm quiet{};
        check(bIngestScanCheckGparm(&quiet, 8, "PPI") == 0, "zarnscan");
    }
#endif
    return failures;
}
