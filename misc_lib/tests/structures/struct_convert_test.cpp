// The structure converter against an independent Python converter over the
// field lists of every structure, in all directions and byte orders, and
// the header tests, forms, in-place conversions and refusals.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_support.hpp"
#include "detail/structure_table.hpp"
#include "misc_structs.h"
#include "qor_files.h"
#include "structure_convert.h"
#include "zarn/test/support.hpp"

namespace {

using namespace convert_test;

// Selector fields, at the same offset in both generations.
struct Selector {
    const char* structure;
    int offset;
    int low;
    int high;
};
constexpr Selector kSelectors[] = {
    {"task_scan_info", 0, 1, 7},          {"task_configuration", 932, 1, 7}, {"ingest_header", 1424, 1, 7},
    {"product_configuration", 12, 1, 40}, {"product_hdr", 24, 1, 40},
};

int size_in(const std::string& name, int generation) {
    std::int32_t n = -1;
    EXPECT_EQ(vcv_struct_size(name.c_str(), generation, &n), 1u);
    return n;
}

// Random contents for name in generation g and byte order `order`, with a
// valid selector value (the product type 39 has no layout, so it is kept
// for the refusal tests).
Bytes random_structure(const std::string& name, int g, char order, std::mt19937& rng, int selector = 0) {
    Bytes b = random_bytes(static_cast<std::size_t>(std::max(0, size_in(name, g))), rng);
    for (const Selector& s : kSelectors) {
        if (name != s.structure || b.empty()) continue;
        int v =
            selector ? selector : s.low + static_cast<int>(rng() % static_cast<unsigned>(s.high - s.low + 1));
        if (!selector && s.high == 40 && v == 39) v = 40;
        put<std::uint16_t>(b, static_cast<std::size_t>(s.offset), static_cast<std::uint16_t>(v), order);
    }
    return b;
}

std::size_t size1(const std::string& name) {
    return static_cast<std::size_t>(std::max(0, size_in(name, 1)));
}
std::size_t size2(const std::string& name) {
    return static_cast<std::size_t>(std::max(0, size_in(name, 2)));
}

std::string convert(const Request& r) {
    const std::size_t n = static_cast<std::size_t>(std::max(0, size_in(r.name, r.h)));
    Bytes out(n + 8, 0xA5);
    Bytes in = r.source;
    const std::uint32_t code =
        vcv_struct(r.name.c_str(), in.data(), out.data(), form_for(r.g, r.h, r.from, r.to), 1);
    // Nothing is written past the element.
    for (std::size_t i = n; i < n + 8; ++i) EXPECT_EQ(out[i], 0xA5) << r.name;
    return result_text(code, Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)));
}

class StructConvert : public zarn::test::SandboxTest {};

TEST_F(StructConvert, SizesOfEveryStructureInBothGenerations) {
    const auto lines =
        zarn::test::python_lines("import sys\nsys.path.insert(0, '" MISC_TEST_SCRIPTS
                                 "/structures')\nimport structure_reference as r\n"
                                 "for n, (a, b) in sorted(r.SIZES.items()): print(n, a or 0, b)\n");
    ASSERT_EQ(lines.size(), 88u);
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string sizes = line.substr(name.size() + 1);
        EXPECT_EQ(std::to_string(size_in(name, 1)) + " " + std::to_string(size_in(name, 2)), sizes) << name;
    }
    EXPECT_EQ(size_in("task_calib_info", 2), 320);
    EXPECT_EQ(size_in("vad_results", 2), 0);
    EXPECT_EQ(size_in("task_calib_info", 3), 0);
}

// Every structure in every direction that a program asks for, against the
// reference; the swap there and back gives the covered fields unchanged.
TEST_F(StructConvert, EveryStructureAgreesWithTheReference) {
    std::mt19937 rng(7102);
    const char host = host_order();
    const char other = host == '<' ? '>' : '<';
    std::vector<Request> requests;
    std::vector<std::string> got;
    auto add = [&](const Request& r) {
        requests.push_back(r);
        got.push_back(convert(r));
    };
    for (const auto& s : zarn::misc::table::kStructures) {
        const std::string name(s.name);
        const int rounds = name == "product_configuration" || name == "product_hdr" ? 40 : 2;
        for (int i = 0; i < rounds; ++i) {
            const int type = rounds == 40 ? (i == 38 ? 40 : i + 1) : 0;
            const Bytes two = random_structure(name, 2, other, rng, type);
            add({name, 2, 2, other, host, two});
            add({name, 2, 2, host, other, random_structure(name, 2, host, rng, type)});
            add({name, 2, 1, host, host, random_structure(name, 2, host, rng, type)});
            if (s.gen1_size > 0) {
                add({name, 1, 2, other, host, random_structure(name, 1, other, rng, type)});
                add({name, 1, 2, host, host, random_structure(name, 1, host, rng, type)});
                add({name, 1, 1, other, host, random_structure(name, 1, other, rng, type)});
            }
            // Generation 1 to 2 and back: each step as the reference does it.
            if (s.gen1_size > 0) {
                Bytes one = random_structure(name, 1, host, rng, type), up(size2(name)), down(size1(name));
                const std::uint32_t code = vcv_struct(name.c_str(), one.data(), up.data(), 0x121, 1);
                requests.push_back({name, 1, 2, host, host, one});
                got.push_back(result_text(code, up));
                if (code == 1) {
                    requests.push_back({name, 2, 1, host, host, up});
                    got.push_back(
                        result_text(vcv_struct(name.c_str(), up.data(), down.data(), 0x211, 1), down));
                }
            }
            // There and back: the covered fields, as the reference keeps them.
            Bytes there(two.size()), back(two.size()), in = two;
            ASSERT_EQ(vcv_struct(name.c_str(), in.data(), there.data(), form_for(2, 2, other, host), 1), 1u)
                << name;
            ASSERT_EQ(vcv_struct(name.c_str(), there.data(), back.data(), form_for(2, 2, host, other), 1), 1u)
                << name;
            requests.push_back({name, 2, 2, other, other, two});
            got.push_back("ok " + hex(back));
        }
    }
    const auto want = reference(requests, box_.path("requests.txt"));
    ASSERT_EQ(want.size(), requests.size());
    int differences = 0;
    for (std::size_t i = 0; i < want.size() && differences < 10; ++i) {
        const Request& r = requests[i];
        if (got[i] != want[i]) ++differences;
        EXPECT_EQ(got[i], want[i]) << r.name << ' ' << r.g << r.from << " -> " << r.h << r.to;
    }
}

TEST_F(StructConvert, GenerationOneFixtures) {
    // ymds_time: year, month, day, seconds into seconds, 0 ms, year...
    Bytes t1(10);
    const char o = host_order();
    put<std::uint16_t>(t1, 0, 2024, o);
    put<std::uint16_t>(t1, 2, 7, o);
    put<std::uint16_t>(t1, 4, 31, o);
    put<std::uint32_t>(t1, 6, 86399, o);
    Bytes t2(12, 0xFF);
    ASSERT_EQ(vcv_struct("ymds_time", t1.data(), t2.data(), 0x121, 1), 1u);
    EXPECT_EQ(get<std::uint32_t>(t2, 0, o), 86399u);
    EXPECT_EQ(get<std::uint16_t>(t2, 4, o), 0u);
    EXPECT_EQ(get<std::uint16_t>(t2, 6, o), 2024u);
    EXPECT_EQ(get<std::uint16_t>(t2, 8, o), 7u);
    EXPECT_EQ(get<std::uint16_t>(t2, 10, o), 31u);
    // In place: the buffer holds the larger generation-2 record.
    Bytes in_place = t1;
    in_place.resize(12, 0xEE);
    ASSERT_EQ(vcv_struct("ymds_time", in_place.data(), nullptr, 0x121, 1), 1u);
    EXPECT_EQ(in_place, t2);

    // ingest_data_header: the data type moves from 22 to 38, the id gains 20.
    Bytes d1(76);
    put<std::uint16_t>(d1, 0, 4, o);
    put<std::uint16_t>(d1, 22, 9, o);
    put<std::uint16_t>(d1, 36, 16, o);
    Bytes d2(76);
    ASSERT_EQ(vcv_struct("ingest_data_header", d1.data(), d2.data(), 0, 1), 1u);
    EXPECT_EQ(get<std::uint16_t>(d2, 0, o), 24u);
    EXPECT_EQ(get<std::uint16_t>(d2, 38, o), 9u);
    EXPECT_EQ(get<std::uint16_t>(d2, 36, o), 16u);
    EXPECT_EQ(get<std::uint16_t>(d2, 22, o), 0u);

    // A PPI configuration: x scale from 182, elevation from 180; the colour
    // scale's flags from byte 143 and its word at 14 from byte 142.
    Bytes c1(320);
    put<std::uint16_t>(c1, 0, 6, o);
    put<std::uint16_t>(c1, 12, 1, o);
    put<std::uint16_t>(c1, 180, 0x1234, o);
    put<std::uint32_t>(c1, 182, 50000, o);
    c1[142] = 9;
    c1[143] = 5;
    put<std::int32_t>(c1, 132, -300, o);
    Bytes c2(320);
    ASSERT_EQ(vcv_struct("product_configuration", c1.data(), c2.data(), 0x121, 1), 1u);
    EXPECT_EQ(get<std::uint16_t>(c2, 0, o), 26u);
    EXPECT_EQ(get<std::uint32_t>(c2, 88, o), 50000u);
    EXPECT_EQ(get<std::uint16_t>(c2, 164, o), 0x1234u);
    EXPECT_EQ(get<std::uint32_t>(c2, 272, o), 5u);
    EXPECT_EQ(get<std::uint16_t>(c2, 286, o), 9u);
    EXPECT_EQ(get<std::int32_t>(c2, 276, o), -300);
    // ... and back is refused: the colour scale has no generation-1 place.
    Bytes back(640);
    EXPECT_EQ(vcv_struct("product_configuration", c2.data(), back.data(), 0x211, 1), 0xCC0019u);
    Bytes h2(640);
    put<std::uint16_t>(h2, 24, 1, o);
    EXPECT_EQ(vcv_struct("product_hdr", h2.data(), back.data(), 0x211, 1), 0xCC0019u);

    // protect_setup: 32 regions between generation-2 records, 16 otherwise.
    std::mt19937 rng(1);
    Bytes p2 = random_bytes(1024, rng);
    Bytes p1(1024), p22(1024);
    ASSERT_EQ(vcv_struct("protect_setup", p2.data(), p1.data(), 0x211, 1), 1u);
    ASSERT_EQ(vcv_struct("protect_setup", p2.data(), p22.data(), 0x222, 1), 1u);
    EXPECT_EQ(std::vector<unsigned char>(p1.begin() + 16 * 30, p1.end()), Bytes(1024 - 16 * 30));
    EXPECT_EQ(std::memcmp(p1.data() + 15 * 30 + 18, p2.data() + 15 * 32 + 20, 12), 0); // last name kept
    EXPECT_NE(get<std::uint32_t>(p22, 31 * 32, o), 0u);

    // warning_results grow from 200 to 300 bytes per record.
    Bytes w1 = random_bytes(400, rng), w2(600, 0xCC);
    ASSERT_EQ(vcv_struct("warning_results", w1.data(), w2.data(), 0x121, 2), 1u);
    EXPECT_EQ(std::memcmp(w2.data() + 300, w1.data() + 200, 64), 0);
    EXPECT_EQ(get<std::uint32_t>(w2, 300 + 64, o), 0u); // the generation-1 word at 64 has no place
}

TEST_F(StructConvert, HeadersAndNativeForms) {
    Bytes le(12), be(12), g1le(12), g1be(12);
    put<std::uint16_t>(le, 0, 27, '<');
    put<std::uint16_t>(le, 2, 8, '<');
    put<std::uint16_t>(le, 10, 1, '<');
    put<std::uint16_t>(be, 0, 27, '>');
    put<std::uint16_t>(be, 2, 8, '>');
    put<std::uint16_t>(g1le, 0, 7, '<');
    put<std::uint16_t>(g1le, 6, 8, '<');
    put<std::uint16_t>(g1be, 0, 7, '>');
    put<std::uint16_t>(g1be, 6, 8, '>');
    EXPECT_EQ(le[0], 27);
    const bool little = host_order() == '<';
    struct Case {
        Bytes* header;
        std::uint32_t form;
        std::int16_t native;
        std::int32_t generation;
        std::int16_t big;
    } cases[] = {
        {&le, little ? 0x221u : 0x222u, static_cast<std::int16_t>(little), 2, 0},
        {&be, little ? 0x222u : 0x221u, static_cast<std::int16_t>(!little), 2, 1},
        {&g1le, little ? 0x121u : 0x122u, 0, 1, 0},
        {&g1be, little ? 0x122u : 0x121u, 0, 1, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t form = 7;
        std::int16_t native = 7, big = 7;
        std::int32_t generation = 7;
        EXPECT_EQ(vcv_nativeform(c.header->data(), &form, &native), 1u);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(vcv_version(c.header->data(), &generation, &big), 1u);
        EXPECT_EQ(generation, c.generation);
        EXPECT_EQ(big, c.big);
    }
    // Valid ids with a bad flags word, reserved word, version or id.
    const std::vector<std::pair<int, int>> bad = {{10, 2}, {8, 1}, {9, 1}, {3, 1}, {0, 30}};
    for (const auto& [at, v] : bad) {
        Bytes b = le;
        b[static_cast<std::size_t>(at)] = static_cast<unsigned char>(v);
        std::uint32_t form = 7;
        std::int16_t native = 7;
        EXPECT_EQ(vcv_nativeform(b.data(), &form, &native), 0xCC0017u) << at;
        EXPECT_EQ(form, 0u);
        EXPECT_EQ(native, 0);
    }
    Bytes both = le;
    both[1] = 1; // both id bytes set
    EXPECT_EQ(vcv_version(both.data(), nullptr, nullptr), 0xCC0017u);
}

TEST_F(StructConvert, FormsNamesAndRefusals) {
    Bytes in(320), out(320, 0x5A);
    for (std::uint32_t form : {0x231u, 0x201u, 0x223u, 0x220u, 0x10221u, 0x321u})
        EXPECT_EQ(vcv_struct("task_calib_info", in.data(), out.data(), form, 1), 0xCC0019u) << form;
    // An unknown name is refused when it has to be converted; when the form
    // changes nothing its size 0 is copied, which succeeds and writes nothing.
    const struct {
        const char* name;
        std::uint32_t form;
        void* destination;
        std::uint32_t code;
    } unknown[] = {
        {"no_such_structure", 0x222, out.data(), 0xCC001Au},
        {"vad_results", 0x222, out.data(), 0xCC001Au},
        {"no_such_structure", 0x121, out.data(), 0xCC001Au},
        {"no_such_structure", 0x1212, nullptr, 0xCC001Au},
        {"no_such_structure", 0x221, out.data(), 1u},
        {"vad_results", 0x111, out.data(), 1u},
        {"no_such_structure", 0x1221, nullptr, 1u},
    };
    for (const auto& c : unknown) {
        EXPECT_EQ(vcv_struct(c.name, in.data(), c.destination, c.form, 3), c.code) << c.name << ' ' << c.form;
        EXPECT_EQ(out, Bytes(320, 0x5A)) << c.name << ' ' << c.form;
        EXPECT_EQ(in, Bytes(320)) << c.name << ' ' << c.form;
    }
    EXPECT_EQ(vcv_struct("task_calib_info", in.data(), out.data(), 0x221, -1), 0xCC0019u);
    // Selectors outside their range.
    const char o = host_order();
    Bytes scan(320);
    put<std::uint16_t>(scan, 0, 8, o);
    EXPECT_EQ(vcv_struct("task_scan_info", scan.data(), out.data(), form_for(2, 2, o, '>'), 1), 0xCC0016u);
    Bytes config(320);
    for (const auto& [type, code] :
         std::vector<std::pair<int, std::uint32_t>>{{41, 0xCC0015u}, {0, 0xCC0015u}, {39, 0xCC001Au}}) {
        put<std::uint16_t>(config, 12, static_cast<std::uint16_t>(type), o);
        EXPECT_EQ(vcv_struct("product_configuration", config.data(), out.data(), 0x1222, 1), code) << type;
    }
    // task_calib_info converted alone in place leaves its neighbour alone.
    Bytes task(2612 + 4, 0x11);
    ASSERT_EQ(vcv_struct("task_calib_info", task.data(), nullptr, 0x1222, 1), 1u);
    EXPECT_EQ(task[320], 0x11);
}

TEST_F(StructConvert, InPlaceWithoutWorkingBufferFails) {
    Bytes in(64, 1);
    // More than the allocator can give: the system's code, buffer untouched.
    const std::uint32_t code = vcv_struct("ymds_time", in.data(), nullptr, 0x1222, 0x7FFFFFFF);
    EXPECT_EQ(code & 0xFF07FFu, 0x6A0000u | ENOMEM);
    EXPECT_EQ(in, Bytes(64, 1));
    // Every private block taken: the allocator's code, never success.
    std::vector<void*> held;
    for (;;) {
        void* p = nullptr;
        if (qor_malloc(1, &p) != 1) break;
        held.push_back(p);
    }
    EXPECT_NE(vcv_struct("ymds_time", in.data(), nullptr, 0x1222, 1), 1u);
    EXPECT_EQ(in, Bytes(64, 1));
    for (void* p : held) qor_free(p);
}

} // namespace
