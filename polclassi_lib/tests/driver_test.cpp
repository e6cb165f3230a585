// The classifier driver over ingest images written and decoded by an
// independent Python struct script at the stored byte positions: the
// volume's checks and reservations, the melting-layer height, the placement
// of the melting-layer field, the ray-offset table of a sweep, the gate
// bound, and images whose counts cannot be trusted (run under ASan).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_codes.h"
#include "polclass_conf.h"
#include "polclass_engine.h"
#include "detail/images.hpp"
#include "engine_test_support.hpp"
#include "polclassi.h"
#include "zarn/test/support.hpp"

namespace {

// Kept at file scope because record is a plain function with no object to write to. SetUp empties
// it, and a test that counts codes case by case must empty it again before each case.
std::vector<std::uint32_t> g_codes;
int record(std::uint32_t code, std::uint32_t, va_list*) {
    g_codes.push_back(code);
    return 0;
}

// Byte positions in header_image: the classifier descriptors start at 824, the melting-layer
// height at 232 and the configuration name at 248. The tests read the raw bytes there, so these
// sums must follow the stored layout.
constexpr std::size_t kEnums = 492 + 132 + 200, kMelt = 12 + 220, kConfName = 12 + 236;
// The order counts as well as the set: DriverSweep::sweep pairs entry k with its own values[k] and
// treats the first entry, 9, as the template.
const int kNeeded[] = {9, 12, 15, 20, 24}; // the inputs of the default method 222

// Base of the driver tests. A test normally calls configure, then header, then volume, because the
// volume is checked against the pelvane.conf that configure saves in the sandbox. Images are built
// and decoded by the Python script through files in the same sandbox.
class Driver : public zarn::test::SandboxTest {
protected:
    void SetUp() override {
        g_codes.clear();
        qor_establish_opt(record, "driver_test", 0);
        PelvFreeAllResources(); // a fresh instance for each sandbox
    }
    // Takes record out again, so that codes signalled after the test no longer reach g_codes.
    void TearDown() override { qor_establish_opt(nullptr, "driver_test", 0); }

    // "pelvane.conf" of the band's defaults with the melting-layer source and height.
    void configure(int mlSource = 1, int mlHeight = 2500, int method = 222) {
        auto rec = std::make_unique<polclass_setup>();
        polclass_command_line cmd{};
        // The setup is loaded first and then changed, so that everything but the three settings
        // below keeps its default. A failing ASSERT leaves only configure; the calling test goes
        // on.
        ASSERT_EQ(LoadPolclassSetup(rec.get(), &cmd), 1);
        // Source 1 makes the configured height replace the one in the header; with source 0 the
        // configured height is used only where the header holds 0.
        rec->Quality.iAux[0] = mlSource;
        // The volume stores this height in the header with 32768 added, so 2500 is found there as
        // 35268.
        rec->Quality.iAux[1] = mlHeight;
        rec->usClassificationMethods = static_cast<std::uint16_t>(method);
        ASSERT_EQ(
            SavePolclassSetup(rec.get(), &cmd, (zarn::test::env("ZARN_CONFIG") + "pelvane.conf").c_str()),
            MESSAGE_SUCCESS);
    }
    std::string py(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {POLCLASSI_PYTHON3,
                                         std::string(POLCLASSI_TEST_DIR) + "/ingest_images.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = zarn::test::run_program(argv);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // After a failed script the caller still gets whatever was printed.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    header_image header(const std::string& json = "{}") {
        const std::string path = box_.path("header.bin");
        py({"header", path, json});
        const std::string bytes = zarn::test::read_file(path);
        header_image h{};
        EXPECT_EQ(bytes.size(), sizeof h.bytes);
        // The smaller size bounds the copy: a short file leaves the rest of h zero and a long one
        // cannot write past it. The EXPECT above reports either case.
        std::memcpy(h.bytes, bytes.data(), std::min(bytes.size(), sizeof h.bytes));
        return h;
    }
    std::vector<unsigned char> image(const std::string& json) {
        // The same file is overwritten by each call, so the bytes are read back and returned by
        // value before another image can be made.
        const std::string path = box_.path("file.bin");
        py({"file", path, json});
        const std::string bytes = zarn::test::read_file(path);
        return {bytes.begin(), bytes.end()};
    }
    std::vector<std::string> decode(const std::vector<unsigned char>& file, const header_image& h) {
        zarn::test::write_file(box_.path("out.bin"), std::string(file.begin(), file.end()));
        // The header goes along because the volume may have changed the field descriptors in it,
        // and those tell how the bits of a bin divide into classes.
        zarn::test::write_file(box_.path("outh.bin"), std::string(h.bytes, h.bytes + sizeof h.bytes));
        std::istringstream in(py({"decode", box_.path("out.bin"), box_.path("outh.bin")}));
        std::vector<std::string> lines;
        // A present ray gives two lines, its index with its offset and then one word per bin; a
        // missing ray gives the first line alone. The tests index the result by this pattern.
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    static dsp_data_mask mask(std::initializer_list<int> types) {
        dsp_data_mask m{};
        for (int t : types) DspMaskSet(&m, t);
        return m;
    }
    static dsp_data_mask needed() {
        dsp_data_mask m{};
        for (int t : kNeeded) DspMaskSet(&m, t);
        return m;
    }
    int volume(header_image& h, const dsp_data_mask& in, dsp_data_mask& out, int mode = 0) {
        // Both streams are captured because the refusals are split between them: missing input
        // types are named on stdout, field placement errors on stderr. Each call replaces out_ and
        // err_, so a test must look at them before the next volume.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = PelvInitVolume(c_of(&h), &in, &out, static_cast<std::uint8_t>(mode));
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return r;
    }
    int count(std::uint32_t code) const {
        int n = 0;
        for (std::uint32_t c : g_codes) n += c == code ? 1 : 0;
        return n;
    }
    std::string out_, err_;
};

TEST_F(Driver, VolumeChecksTheDataTypes) {
    configure();
    // Each case starts from the five needed types, takes away drop and adds add. An empty says
    // means that nothing at all may be printed, even when the volume is refused.
    struct Case {
        const char* what;
        std::vector<int> drop, add;
        int mode, misc, result;
        const char* says;
    } cases[] = {
        {"all inputs", {}, {}, 0, 3, 1, ""},
        {"reflectivity type 21 alone", {9}, {21}, 0, 3, 0, "template data type:9 for Pelv output:98"},
        {"no reflectivity at all", {9}, {}, 0, 3, 0, ""},
        {"class data outside mode 5", {}, {56}, 0, 3, 0, ""},
        {"class data 55 outside mode 5", {}, {55}, 0, 3, 0, ""},
        {"task mode other than 3", {}, {}, 0, 2, 0, ""},
        {"two inputs missing",
         {15, 20},
         {},
         0,
         3,
         0,
         "configured Pelv input type:20 is missing. Go passive.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        header_image h = header(std::string("{\"misc_mode\": ") + std::to_string(c.misc) + "}");
        dsp_data_mask in = needed(), out{};
        // Types below 32 are bits of word 0, and later ones skip word 1: type 20 is bit 20 of word
        // 0, while type 40 would be bit 8 of word 2.
        for (int t : c.drop) in.word[t < 32 ? 0 : t / 32 + 1] &= ~(1u << (t % 32));
        for (int t : c.add) DspMaskSet(&in, t);
        EXPECT_EQ(volume(h, in, out, c.mode), c.result);
        // Finding an empty string succeeds in any output, so this line proves nothing for the
        // silent cases; the check after it covers them.
        EXPECT_EQ(out_.find(c.says) != std::string::npos, true) << out_;
        if (c.says[0] == '\0') {
            EXPECT_EQ(out_, "");
        }
        if (c.result == 1) {
            EXPECT_TRUE(lDspMaskTest(&out, 56)) << "the class type reserved";
        }
        if (c.result == 1) {
            // The name is stored without its .conf ending. It is looked at only for an accepted
            // volume.
            EXPECT_STREQ(reinterpret_cast<const char*>(h.bytes + kConfName), "pelvane");
        }
    }
    // The reflectivity test itself takes 21 in place of 9: the template of
    // the default method is still 9, which is named.
}

TEST_F(Driver, MeltingLayerHeightOfTheVolume) {
    // The first case has no height in the header, so the configured one is written and one notice
    // is signalled. In the second the header's 900 wins over the configured 2500. In the third,
    // source 1 overwrites the 900 without a notice.
    struct Case {
        int source, height, in, out, notices;
    } cases[] = {
        {0, 2500, 0, 32768 + 2500, 1},
        {0, 2500, 32768 + 900, 32768 + 900, 0},
        {1, 2500, 32768 + 900, 32768 + 2500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source * 100000 + c.height);
        g_codes.clear();
        // The instance is released before the file is rewritten, so that the next volume starts
        // with a fresh one and the settings of this case.
        PelvFreeAllResources();
        configure(c.source, c.height);
        header_image h = header("{\"melt\": " + std::to_string(c.in) + "}");
        dsp_data_mask in = needed(), out{};
        ASSERT_EQ(volume(h, in, out), 1) << out_;
        std::uint16_t melt;
        // Copied out because the field is raw bytes in an image; reading it through a cast pointer
        // would depend on alignment.
        std::memcpy(&melt, h.bytes + kMelt, 2);
        EXPECT_EQ(melt, c.out);
        EXPECT_EQ(count(0x780037), c.notices);
    }
}

TEST_F(Driver, MeltingLayerFieldPlacementInMode5) {
    // The melting-layer field of the default configuration is 2 bits wide.
    const char* free = "[255,0,0]";
    // Each triple is a classifier id, its first bit and its width, with 255 for a free place and 3
    // for the melting-layer field. So [2,0,3] covers bits 0 to 2 and the new field takes bits 3
    // and 4 at index 1. In the first overlap case those same bits run into [1,3,3] at index 2. A
    // field reused at bit 15 would need bit 16 once it is 2 bits wide.
    struct Case {
        std::string enums;
        int index, first; // index -1: refused
        const char* says;
    } cases[] = {
        {std::string("[") + free + "," + free + "," + free + "," + free + "," + free + "," + free + "]", 0, 0,
         ""},
        {"[[2,0,3],[255,0,0],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]", 1, 3, ""},
        // The second field ends at bit 6, above 5: the melting-layer field
        // takes over index 1 with its first bit.
        {"[[2,0,3],[1,3,3],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]", 1, 3, ""},
        // Ending at bit 5 leaves room after it; at bit 6 at index 0, index 0 is taken over.
        {"[[2,0,5],[255,0,0],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]", 1, 5, ""},
        {"[[2,0,6],[255,0,0],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]", 0, 0, ""},
        // The fields of the default method 222: the cell field's place is taken.
        {"[[0,0,4],[1,4,4],[2,8,3],[255,0,0],[255,0,0],[255,0,0]]", 2, 8, ""},
        {"[[0,0,8],[1,8,7],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]", 1, 8, ""},
        // A melting-layer field already there is reused with its first bit.
        {"[[0,0,4],[1,4,4],[3,9,2],[255,0,0],[255,0,0],[255,0,0]]", 2, 9, ""},
        {"[[0,0,1],[0,1,1],[0,2,1],[0,3,1],[0,4,1],[0,5,1]]", -1, 0, "all Enums.iClassifiers reserved"},
        // Placements that would share bits with another field, or pass bit 15.
        {"[[2,0,3],[255,0,0],[1,3,3],[255,0,0],[255,0,0],[255,0,0]]", -1, 0,
         "MeltClassifier field overlaps Enums.iClassifiers[2]"},
        {"[[0,0,4],[3,4,1],[1,5,4],[255,0,0],[255,0,0],[255,0,0]]", -1, 0,
         "MeltClassifier field overlaps Enums.iClassifiers[2]"},
        {"[[0,0,4],[1,4,4],[3,15,1],[255,0,0],[255,0,0],[255,0,0]]", -1, 0,
         "no room for the MeltClassifier field in 16 bits"},
    };
    configure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enums);
        PelvFreeAllResources();
        header_image h = header("{\"enums\": " + c.enums + "}");
        // Kept to show that descriptors other than the chosen one, and the fourth byte of the
        // chosen one, come through unchanged.
        header_image before = h;
        dsp_data_mask in = needed(), out{};
        // Type 56 is present in the input here, which outside mode 5 is a reason to refuse the
        // volume.
        DspMaskSet(&in, 56);
        const int r = volume(h, in, out, 5);
        ASSERT_EQ(r, c.index >= 0 ? 1 : 0) << out_ << err_;
        EXPECT_FALSE(lDspMaskTest(&out, 56)) << "present already: nothing reserved";
        // With a refused case c.index is -1, matches no l, and all six descriptors must be equal
        // to their old bytes.
        for (int l = 0; l < 6; ++l) {
            const unsigned char* e = h.bytes + kEnums + 4 * l;
            const unsigned char* was = before.bytes + kEnums + 4 * l;
            if (l == c.index) {
                EXPECT_EQ(e[0], 3);
                EXPECT_EQ(e[1], c.first);
                EXPECT_EQ(e[2], 2);
                EXPECT_EQ(e[3], was[3]) << "the fourth byte stays";
            } else {
                EXPECT_EQ(std::memcmp(e, was, 4), 0) << "descriptor " << l << " kept";
            }
        }
        if (c.index < 0) {
            EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
            EXPECT_EQ(std::memcmp(h.bytes + kEnums, before.bytes + kEnums, 24), 0);
        } else {
            EXPECT_EQ(err_, "");
        }
    }
}

// A sweep of 16-bit images: the template (type 9) and the other inputs.
struct Sweep {
    // Indexed by data type; an empty vector means that the type is absent.
    std::vector<std::vector<unsigned char>> files;
    // The pointers lead into the buffers of files, so this must be called after the last change to
    // them. Assigning or resizing a file later can leave its entry dangling.
    std::vector<void*> pointers() {
        // One entry for each type from 0 to 88, null where there is no file, so the driver can
        // look a type up by its number.
        std::vector<void*> p(89, nullptr);
        for (std::size_t t = 0; t < files.size(); ++t)
            if (!files[t].empty()) p[t] = files[t].data();
        return p;
    }
};

// Writes one JSON entry per ray, null for a missing one. Bin 0 is 1 and the others cycle with a
// period of seven: with value 35768 and extra 200, bin 1 is 35968, bin 6 is 36968 and bin 7 is
// 35768 again. An extra of 0 gives a flat ray.
std::string rays_json(const std::vector<int>& present, int bins, int value, int extra = 0) {
    std::string s = "[";
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (i != 0) s += ",";
        if (present[i] == 0) {
            s += "null";
            continue;
        }
        s += "{\"el\": 182, \"bins\": [";
        for (int b = 0; b < bins; ++b)
            s += (b != 0 ? "," : "") + std::to_string(b == 0 ? 1 : value + (b % 7) * extra);
        s += "]}";
    }
    return s + "]";
}

// Adds whole sweeps to the fixture. The header from accepted carries what the volume wrote into
// it, so the same header has to go on to PelvMakeDatafile and decode.
class DriverSweep : public Driver {
protected:
    // The five inputs with rays as present says, and an empty 16-bit output of room enough.
    Sweep sweep(const std::vector<int>& present, int bins, int bits = 16, const std::string& count = "") {
        Sweep s;
        s.files.resize(89);
        // In the order of kNeeded: type 9 gets 35768 and type 24 gets 20000. Only the template, k
        // = 0, also varies along the ray.
        const int values[] = {32768 + 3000, 32768 + 50, 32768 + 10, 64000, 20000};
        for (int k = 0; k < 5; ++k) {
            std::string j = "{\"rays\": " + rays_json(present, bins, values[k], k == 0 ? 200 : 0);
            // Only the template's count is replaced; the other inputs keep the count that belongs
            // to their rays.
            if (!count.empty() && k == 0) j += ", \"ray_count\": " + count;
            s.files[kNeeded[k]] = image(j + "}");
        }
        // The room is 12 bytes of ray header and 2 bytes per bin for each ray, plus 64 spare:
        // three rays of 500 bins give 3 * 1012 + 64 = 3100. Missing rays are counted too. It is
        // sized for two-byte bins even when bits is 8.
        s.files[56] = image("{\"rays\": [], \"ray_count\": " + std::to_string(present.size()) +
                            ", \"bits\": " + std::to_string(bits) +
                            ", \"room\": " + std::to_string(present.size() * (12 + 2 * bins) + 64) + "}");
        return s;
    }
    header_image accepted() {
        configure();
        header_image h =
            header("{\"first_bin\": 25000, \"bin_step\": 25000, \"gparm\": {\"56\": 1, \"43\": 100}}");
        dsp_data_mask in = needed(), out{};
        // EXPECT again because a header is returned; if the volume is refused the caller continues
        // with it and fails later.
        EXPECT_EQ(volume(h, in, out), 1) << out_;
        return h;
    }
};

TEST_F(DriverSweep, RayOffsetsAndTheGateBound) {
    header_image h = accepted();
    Sweep s = sweep({1, 0, 1}, 500);
    auto p = s.pointers();
    ASSERT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
    const auto lines = decode(s.files[56], h);
    // Rays 0 and 2 give two lines each and the missing ray 1 gives one.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "0 1");
    EXPECT_EQ(lines[2], "1 0");
    // Offsets count from 1, since 0 marks a missing ray. 1013 is 1 plus 12 + 2 * 500, the size
    // that sweep reserves for one ray.
    EXPECT_EQ(lines[3], "2 1013");
    for (int r : {1, 4}) {
        std::istringstream bins(lines[r]);
        std::vector<std::string> words;
        for (std::string w; bins >> w;) words.push_back(w);
        ASSERT_EQ(words.size(), 500u);
        EXPECT_EQ(words[0], "-") << "a template value equal to the bound gives 0";
        for (std::size_t b = 1; b < words.size(); ++b) ASSERT_NE(words[b], "-") << b;
        EXPECT_NE(words[1].find("0:"), std::string::npos) << words[1];
    }
    // The output now holds rays from the first call, and the volume has not been initialised
    // again: neither may stop a further sweep.
    EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS) << "a second sweep of the volume";
}

TEST_F(DriverSweep, RefusalsWriteNothing) {
    {
        configure();
        header_image h = header("{\"misc_mode\": 2}");
        dsp_data_mask in = needed(), out{};
        ASSERT_EQ(volume(h, in, out), 0) << "passive volume";
        Sweep s = sweep({1}, 50);
        const auto before = s.files[56];
        auto p = s.pointers();
        // The inputs are complete here, so the refusal comes from the volume before it, which was
        // turned down for its task mode.
        EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), 0x6B001Fu) << "passive";
        EXPECT_EQ(s.files[56], before);
    }
    // Nothing is released after the passive volume, so this also shows that a later good volume
    // makes the instance active again.
    header_image h = accepted();
    Sweep s = sweep({1}, 50, 8);
    const auto before = s.files[56];
    auto p = s.pointers();
    EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), 0x6B001Fu) << "8 bits per bin";
    EXPECT_EQ(s.files[56], before);
}

TEST_F(DriverSweep, UntrustedCountsStayInsideTheImages) {
    header_image h = accepted();
    {
        // Two real rays are in the image, but its count says -3.
        Sweep s = sweep({1, 1}, 20, 16, "-3");
        auto p = s.pointers();
        const auto before = s.files[56];
        EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        EXPECT_EQ(s.files[56], before) << "a negative ray count is no rays";
    }
    {
        Sweep s = sweep({1, 1}, 20);
        std::int32_t negative = -5;
        // The table of ray offsets starts at byte 76 with 4 bytes per ray. This line spoils ray 1
        // of the template, the next one ray 0 of type 12.
        std::memcpy(s.files[9].data() + 76 + 4, &negative, 4);
        std::memcpy(s.files[12].data() + 76, &negative, 4);
        auto p = s.pointers();
        EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        const auto lines = decode(s.files[56], h);
        // Ray 0 has lost only its type 12 input and is still written; ray 1 has lost its template
        // and becomes a missing ray.
        EXPECT_EQ(lines[0], "0 1");
        EXPECT_EQ(lines[2], "1 0") << "a negative offset is a missing ray";
    }
    {
        // A 9000-bin template ray: classified to bin 8168, 0 beyond.
        Sweep s = sweep({1}, 9000);
        auto p = s.pointers();
        EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        const auto lines = decode(s.files[56], h);
        std::istringstream bins(lines[1]);
        std::vector<std::string> words;
        for (std::string w; bins >> w;) words.push_back(w);
        ASSERT_EQ(words.size(), 9000u);
        // Indices start at 0, so words[8167] is bin 8168, the last one classified, and words[8168]
        // is the first that must be 0.
        EXPECT_NE(words[8167], "-");
        EXPECT_EQ(words[8168], "-");
        EXPECT_EQ(words[8999], "-");
    }
    {
        // An input ray shorter than the template has no data past its bins.
        Sweep s = sweep({1}, 40);
        Sweep shortRays = sweep({1}, 10);
        // Type 20 now has 10 bins where the template has 40. The vector is copied, so it does not
        // depend on shortRays, and it is put in place before pointers is called.
        s.files[20] = shortRays.files[20];
        auto p = s.pointers();
        EXPECT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        // One ray must still come out, as its offset line and its line of bins.
        EXPECT_EQ(decode(s.files[56], h).size(), 2u);
    }
}

TEST_F(DriverSweep, Mode5MergesIntoTheClassDataPresent) {
    configure();
    // The one field present covers bits 0 to 3, so the volume adds the melting-layer field at
    // index 1 from bit 4. A stored 5 then keeps its low four bits while the new class goes above
    // them.
    header_image h = header("{\"first_bin\": 25000, \"bin_step\": 25000, \"gparm\": {\"56\": 256}, "
                            "\"enums\": [[0,0,4],[255,0,0],[255,0,0],[255,0,0],[255,0,0],[255,0,0]]}");
    dsp_data_mask in = needed(), out{};
    DspMaskSet(&in, 56);
    ASSERT_EQ(volume(h, in, out, 5), 1) << out_ << err_;
    Sweep s = sweep({1, 1}, 30);
    // The class data already there: meteorological class 5 in every bin.
    s.files[56] = image("{\"rays\": " + rays_json({1, 1}, 30, 5) + "}");
    // Taken only now, because the empty output image of sweep has just been replaced.
    auto p = s.pointers();
    ASSERT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
    const auto lines = decode(s.files[56], h);
    ASSERT_EQ(lines.size(), 4u);
    std::istringstream bins(lines[1]);
    std::vector<std::string> words;
    for (std::string w; bins >> w;) words.push_back(w);
    ASSERT_EQ(words.size(), 30u);
    EXPECT_EQ(words[0], "-");
    for (std::size_t b = 1; b < words.size(); ++b) {
        // rfind from position 0 can match only at the start, so this is a prefix test: field 0
        // still reads 5 and field 3 follows it, whatever its class.
        EXPECT_EQ(words[b].rfind("0:5,3:", 0), 0u) << b << " " << words[b] << ": the field present is kept";
    }
}

TEST_F(DriverSweep, NoNoiseReferenceKeepsTheMeasuredCorrelation) {
    // With neither noise reference the classes equal those of no correction.
    std::vector<std::string> runs;
    // The two runs differ only in this header word; configuration, inputs and the other parameters
    // are the same.
    for (const char* w56 : {"256", "0"}) {
        // Each run starts from a fresh instance, so nothing kept from the first can make the
        // second agree.
        PelvFreeAllResources();
        configure();
        header_image h =
            header(std::string("{\"first_bin\": 25000, \"bin_step\": 25000, \"gparm\": {\"56\": ") + w56 +
                   ", \"43\": 60000, \"44\": 100}}");
        dsp_data_mask in = needed(), out{};
        ASSERT_EQ(volume(h, in, out), 1);
        Sweep s = sweep({1}, 200);
        auto p = s.pointers();
        ASSERT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        runs.push_back(decode(s.files[56], h)[1]);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Driver, BeamHeightWithinAMetreOfTheExact43Earth) {
    // The lengths are in centimetres: 100 steps of 100000 put bin 100 at 100 km, the r used below.
    header_image h = header("{\"first_bin\": 0, \"bin_step\": 100000, \"ground\": 300, \"antenna\": 20}");
    ray_words ray{};
    ray.iStartEl = ray.iEndEl = 182; // 1 degree (182.04 a degree)
    const double el = (182 / 182.04444444444445) * M_PI / 180.0;
    const double ka = 4.0 / 3.0 * 6371.0, r = 100.0;
    // The cosine rule in the triangle from the earth's centre, with 4/3 of the earth's radius. The
    // angle at the radar is 90 degrees plus el, so its cosine turns into plus sin(el). The result
    // is about 2.333 km.
    const double exact = std::sqrt(r * r + ka * ka + 2 * r * ka * std::sin(el)) - ka;
    EXPECT_NEAR(PVobtainHeight(c_of(&h), reinterpret_cast<const ray_header*>(&ray), 100, 0), exact, 0.001);
    // Ground and antenna add 300 m + 20 m = 0.32 km. Heights are in km, so the tolerance of 0.001
    // is one metre.
    EXPECT_NEAR(PVobtainHeight(c_of(&h), reinterpret_cast<const ray_header*>(&ray), 100, 1), exact + 0.32,
                0.001);
}

TEST_F(Driver, ReleaseTwiceAndRaysOutsideASweep) {
    PelvFreeAllResources();
    PelvFreeAllResources();
    data_convert conv{};
    header_image h{};
    // The array itself is not null but its entries are, and out points to real room. The call
    // therefore passes the null checks of PelvDoRay, and the 0 comes from the driver, which has no
    // sweep after the release.
    const ray_image* rays[POLCLASSI_RAY_TYPES] = {};
    unsigned char room[64] = {};
    ray_image* out = reinterpret_cast<ray_image*>(room);
    EXPECT_EQ(PelvDoRay(&conv, c_of(&h), 1, reinterpret_cast<const data_ray* const*>(rays),
                        reinterpret_cast<data_ray**>(&out)),
              0);
}

// Real rays end to end: every 6th ray of the C-band CfRadial sweep as 16-bit
// ingest images (types 9, 12, 15, 20, 24) through PelvInitVolume and
// PelvMakeDatafile with the band's defaults, bin by bin against the
// classifier reference fed the images' values and the header's SNR, RhoHV
// correction and beam heights. Near ties (within 1e-5) are tolerated.
class CfRadialSweep : public Driver {
protected:
    // keepMelt false: the host clears the melting-layer height after the
    // volume, so the sweep sees it undefined (J = 0).
    void run(std::uint32_t band, const std::string& json, int method = 222, bool keepMelt = true) {
        const std::string nc = zarn::test::shared_data("cfradial") + "/MLL2217907250U.003.nc";
        // The skip returns from run only, so a test with more checks after run has to ask
        // IsSkipped itself.
        if (!zarn::test::exists(nc)) GTEST_SKIP() << "no shared CfRadial data";
        polclasstest::Instance in(band, method, 1);
        in.setup->Quality.iAux[0] = 1; // the configured melting-layer height
        in.setup->Quality.iAux[1] = 2500;
        // Called after the settings were changed and before prepare, so that the instance works
        // with the new melting-layer source and height.
        in.refresh();
        testing::internal::CaptureStdout();
        ASSERT_NE(in.prepare(), 0);
        testing::internal::GetCapturedStdout();
        polclass_command_line cmd{0, 0, 1, 0, 0, band};
        const std::string conf = zarn::test::env("ZARN_CONFIG") + "pelvane.conf";
        // The same setup that fills the reference's files is saved as pelvane.conf, so that the
        // driver and the reference classify with equal settings.
        ASSERT_EQ(SavePolclassSetup(in.setup.get(), &cmd, conf.c_str()), MESSAGE_SUCCESS);
        polclasstest::write_constants(*in.setup, box_.path("blocks.txt"));
        const pelv_store& st = *in.store;
        zarn::test::write_file(box_.path("defaults.bin"),
                               std::string(reinterpret_cast<const char*>(st.fValues), sizeof st.fValues));
        // Writes the threshold and one line per output with its type, category and result group,
        // for the reference to read.
        std::string regs = "threshold " + std::to_string(st.fTempThreshold) + "\n";
        for (int i = 0; i < st.ucNrOutputs; ++i)
            regs += std::to_string(st.Outputs[i].uiOutputType) + " " +
                    std::to_string(st.Outputs[i].uiCategory) + " " +
                    std::to_string(st.Outputs[i].uiResultGroup) + "\n";
        zarn::test::write_file(box_.path("outputs.txt"), regs);

        const std::string dir = box_.path("");
        // Writes header.bin and one image per data type into dir, which are read back below.
        py({"cfradial", nc, dir, json});
        header_image h{};
        const std::string hb = zarn::test::read_file(box_.path("header.bin"));
        ASSERT_EQ(hb.size(), sizeof h.bytes);
        std::memcpy(h.bytes, hb.data(), sizeof h.bytes);
        dsp_data_mask inMask = needed(), outMask{};
        ASSERT_EQ(volume(h, inMask, outMask), 1) << out_ << err_;
        // This has to come after the volume, which would otherwise write the configured height in
        // again.
        if (!keepMelt) std::memset(h.bytes + kMelt, 0, 2);
        // Overwrites the script's own header, because the reference must see the one the sweep
        // uses, with the volume's changes and any cleared height.
        zarn::test::write_file(box_.path("header.bin"), std::string(h.bytes, h.bytes + sizeof h.bytes));
        Sweep s;
        s.files.resize(89);
        for (int t : {9, 12, 15, 20, 24, 56}) {
            const std::string b = zarn::test::read_file(box_.path(std::to_string(t) + ".bin"));
            s.files[t].assign(b.begin(), b.end());
        }
        auto p = s.pointers();
        ASSERT_EQ(PelvMakeDatafile(c_of(&h), p.data()), MESSAGE_SUCCESS);
        // The empty output image is replaced by the classified one before the script compares the
        // sweep.
        zarn::test::write_file(box_.path("56.bin"), std::string(s.files[56].begin(), s.files[56].end()));

        const std::string summary = py({"sweep", conf, box_.path("blocks.txt"), box_.path("defaults.bin"),
                                        dir, box_.path("outputs.txt")});
        std::printf("%s", summary.c_str());
        // differ starts at -1, so a summary that was not read cannot pass for one without
        // differences.
        long gates = 0, compared = 0, differ = -1, near = 0, values = 0;
        ASSERT_EQ(std::sscanf(summary.c_str(), "values %ld ones %ld", &values, &ones_), 2) << summary;
        // The last occurrence is taken, because the totals are read from the final line that
        // starts with this word.
        const std::size_t at = summary.rfind("gates ");
        ASSERT_NE(at, std::string::npos) << summary;
        ASSERT_EQ(std::sscanf(summary.c_str() + at, "gates %ld compared %ld differ %ld near %ld", &gates,
                              &compared, &differ, &near),
                  4);
        // 60 rays of 492 bins are 29520 gates. All of them must be compared, and near ties must
        // stay below 295.
        EXPECT_EQ(gates, 60 * 492);
        EXPECT_EQ(compared, gates);
        EXPECT_EQ(differ, 0) << summary;
        EXPECT_LT(near, gates / 100) << summary;
        // Without some variety, a classifier stuck on one class could agree with the reference and
        // prove little.
        EXPECT_GT(values, 3) << "the sweep has a variety of classes";
    }
    long ones_ = -1; // bins stored as 1: all classes 0
};

// These three add nothing to CfRadialSweep. They give each setting a test suite name of its own,
// by which it can be selected.
class CfRadialSweepC : public CfRadialSweep {};
class CfRadialSweepS : public CfRadialSweep {};
class CfRadialSweepPreclassifier : public CfRadialSweep {};

TEST_F(CfRadialSweepC, CBandDefaultsBothNoiseReferencesAgainstTheReference) {
    // Both noise references, V from the signal, SNR of the total power.
    run(0, "{\"wavelength\": 530, \"antenna\": 26, \"gas\": 1200, \"hv_offset\": 5, "
           "\"gparm\": {\"30\": 16384, \"36\": -560, \"43\": 1000, \"44\": 20000, \"45\": 500, "
           "\"46\": 300, \"49\": 65436, \"56\": 19}}");
}

TEST_F(CfRadialSweepS, SBandDefaultsHorizontalNoiseNoMeltingLayerAgainstTheReference) {
    // Band 1 with the height cleared after the volume, so this run covers the path where the sweep
    // finds no melting layer.
    run(1,
        "{\"wavelength\": 1070, \"antenna\": 26, \"gas\": 10500, \"hv_offset\": -3, "
        "\"gparm\": {\"36\": -600, \"43\": 0, \"44\": 15000, \"49\": 50, \"56\": 1}}",
        222, false);
}

TEST_F(CfRadialSweepPreclassifier, AllZeroClassesAreStoredAsOne) {
    // The preclassifier alone (method 1) gives class 0 to some real bins.
    run(0, "{\"wavelength\": 530, \"gparm\": {\"56\": 1, \"44\": 15000}}", 1);
    // A skip or fatal failure in run returns only to this point. ones_ could then still be -1 and
    // the check below would add a misleading failure.
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_GT(ones_, 0);
}

} // namespace
