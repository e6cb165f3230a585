// The structure table against an independent description of the
// structures (Python struct formats), and its own rules: entries inside
// their structure and apart, union members within their union, the
// generation-2-only members, and the selector rules.
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/structure_table.hpp"
#include "misc_structs.h"
#include "zarn/test/support.hpp"

namespace {

using namespace zarn::misc::table;

// Counts the bytes an entry covers in one generation, without checking that the entry exists
// there, so callers must first skip entries whose offset is negative. A member's size depends on
// the generation: one ymds_time covers 10 bytes in generation 1 and 12 in generation 2.
int extent(const Entry& e, int generation) {
    switch (e.kind) {
    case Kind::Run:
        return e.width * e.count;
    case Kind::Member:
        return size_of(e.type, generation) * e.count;
    case Kind::Chosen: {
        const Union& u = kUnions[union_index_of(e.type)];
        if (generation == 2) return u.size;
        // A union carries a single size, used for generation 2. For generation 1 the widest
        // alternative stands in, so the overlap check covers whichever member a record may hold
        // there.
        int n = 0;
        for (const auto& a : u.alternatives) n = std::max(n, size_of(a.type, 1));
        return n;
    }
    }
    return -1;
}

const char* kind_name(Kind k) {
    return k == Kind::Run ? "run" : k == Kind::Member ? "member" : "chosen";
}

// Dumps the table as text for the Python checker: an S line per structure, followed by its E lines
// in table order. Field names are left out, so the comparison rests on kinds, widths, offsets,
// counts and types. Negative offsets are written as they are.
void write_table(std::ostream& out) {
    for (const Structure& s : kStructures) {
        out << "S " << s.name << ' ' << s.gen1_size << ' ' << s.gen2_size << '\n';
        for (const Entry& e : s.entries) {
            // The cast makes the width print as a number even where its type is byte-sized, which
            // a stream would print as a character. The dash for an empty type keeps each E line at
            // seven tokens, so splitting on spaces stays possible.
            out << "E " << kind_name(e.kind) << ' ' << int(e.width) << ' ' << e.gen1 << ' ' << e.gen2 << ' '
                << e.count << ' ' << (e.type.empty() ? std::string_view("-") : e.type) << '\n';
        }
    }
}

// Gives the tests that write dump files their box_ for paths. The rule tests below read only the
// compiled-in tables and use plain TEST.
class StructureTable : public zarn::test::SandboxTest {};

TEST_F(StructureTable, AgreesWithIndependentDescription) {
    const std::string dump = box_.path("table.txt");
    {
        // The inner scope closes the stream, and so flushes the file, before the checker process
        // opens it.
        std::ofstream out(dump);
        write_table(out);
    }
    const auto r = zarn::test::run_program(
        {MISC_PYTHON, std::string(MISC_TEST_SCRIPTS) + "/structures/structure_reference_check.py", dump});
    // Both results are compared: the exit status, with the checker's error text shown on a
    // mismatch, and the exact output, so a run that ends early with status 0 but prints nothing
    // still fails.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

// Every packed record with each field filled with a tag byte of its own.
void write_tagged_records(std::ostream& out) {
    // Writes one line per record: the name, a space, then two lower-case digits per byte with the
    // high half first, so a byte of 26 comes out as 1a.
    const auto emit = [&out](const char* name, const unsigned char* bytes, std::size_t size) {
        static const char kHex[] = "0123456789abcdef";
        out << name << ' ';
        for (std::size_t i = 0; i < size; ++i) out << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
        out << '\n';
    };
// Opens a block that ZS_END closes, giving each record its own S, zeroed buffer and tag counter.
// The counter is raised before the fill, so the first field gets 1 and a byte left at 00 belongs
// to no tagged field.
#define ZS_BEGIN(name, gen1, gen2)                                                                           \
    {                                                                                                        \
        using S = ::name;                                                                                    \
        unsigned char rec[sizeof(S)] = {};                                                                   \
        int tag = 0;                                                                                         \
        const auto tag_field = [&](std::size_t offset, std::size_t size) {                                   \
            ++tag;                                                                                           \
            std::memset(rec + offset, tag, size);                                                            \
        };
// memset keeps only the low byte of the tag, so a 256th field would be filled with 0 like padding
// and a 257th would repeat tag 1. The check keeps tags distinct within a record.
#define ZS_END(name)                                                                                         \
    EXPECT_LT(tag, 256) << #name;                                                                            \
    emit(#name, rec, sizeof rec);                                                                            \
    }
#define ZX_BEGIN(name, gen1, gen2)          ZS_BEGIN(name, gen1, gen2)
#define ZX_END(name)                        ZS_END(name)
#define ZXA(type, field, gen2, gen1, count) tag_field(offsetof(S, field), sizeof(S::field));
// The offsets passed in from the definition file are ignored; position and size come from the
// compiler through offsetof and sizeof. That makes the dump show the real struct layout instead of
// echoing the table. An array or a nested member is one field here and gets a single tag over its
// whole extent.
#define ZF(type, field, gen2, gen1)         tag_field(offsetof(S, field), sizeof(S::field));
#define ZA(type, field, gen2, gen1, count)  tag_field(offsetof(S, field), sizeof(S::field));
#define ZM(type, field, gen2, gen1)         tag_field(offsetof(S, field), sizeof(S::field));
#define ZMA(type, field, gen2, gen1, count) tag_field(offsetof(S, field), sizeof(S::field));
#define ZSEL(rule, type, field, gen2, gen1) tag_field(offsetof(S, field), sizeof(S::field));
// These expand to nothing and use up no tag number, so bytes that no tagged field covers stay 00.
// They still have to be defined, because the definition file included below uses the whole macro
// set.
#define ZG1(type, field, gen1)
#define ZOV(type, path, gen2, gen1)
#define ZPAD(field, bytes)
#define ZU_BEGIN(name, size)
#define ZU_ALT(type, field)
#define ZU_END(name)
#include "misc_stored_names.h"
#include "misc_structs.def"
#include "misc_stored_names_end.h"
#undef ZS_BEGIN
#undef ZS_END
#undef ZX_BEGIN
#undef ZX_END
#undef ZXA
#undef ZF
#undef ZA
#undef ZM
#undef ZMA
#undef ZSEL
#undef ZG1
#undef ZOV
#undef ZPAD
#undef ZU_BEGIN
#undef ZU_ALT
#undef ZU_END
}

// Hands the same checker a second file, so the packed C structs are compared as well as the table.
// The table is dumped again because each test writes its own files and relies on no other test
// having run.
TEST_F(StructureTable, PackedRecordsAgreeWithIndependentDescription) {
    const std::string dump = box_.path("table.txt");
    const std::string records = box_.path("records.txt");
    {
        std::ofstream out(dump);
        write_table(out);
        std::ofstream rec(records);
        write_tagged_records(rec);
    }
    const auto r = zarn::test::run_program(
        {MISC_PYTHON, std::string(MISC_TEST_SCRIPTS) + "/structures/structure_reference_check.py", dump,
         records});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

// Checks each entry against its structure's size and against the entries listed before it, once
// per generation. Comparing only with earlier entries still covers each pair once.
TEST(StructureTableRules, EntriesLieInsideAndApart) {
    for (const Structure& s : kStructures) {
        for (int g = 1; g <= 2; ++g) {
            const int size = g == 1 ? s.gen1_size : s.gen2_size;
            for (std::size_t i = 0; i < s.entries.size(); ++i) {
                const Entry& e = s.entries[i];
                const int offset = g == 1 ? e.gen1 : e.gen2;
                // A negative offset means the entry has no place in this generation, so there is
                // nothing to measure or compare.
                if (offset < 0) continue;
                ASSERT_GE(size, 0) << s.name << " has no generation " << g;
                const int end = offset + extent(e, g);
                EXPECT_LE(end, size) << s.name << '.' << e.field << " generation " << g;
                for (std::size_t j = 0; j < i; ++j) {
                    const Entry& f = s.entries[j];
                    const int fo = g == 1 ? f.gen1 : f.gen2;
                    if (fo < 0) continue;
                    // Ranges are half open, so entries that merely touch are apart: one ending at
                    // 12 and another starting at 12 pass.
                    const bool apart = end <= fo || fo + extent(f, g) <= offset;
                    // The only overlap: the colour scale's words that
                    // generation 1 kept as fields of their own.
                    const bool colour_words = s.name == "product_configuration" && g == 2 &&
                                              f.type == "color_scale_def" && e.kind == Kind::Run;
                    // The exemption works one way only: the run must be the later entry and the
                    // colour scale the earlier one. A run listed ahead of the scale it overlaps
                    // would be reported.
                    EXPECT_TRUE(apart || colour_words) << s.name << '.' << e.field << " overlaps " << f.field;
                }
            }
        }
    }
}

TEST(StructureTableRules, UnionMembersFitTheirUnion) {
    for (const Union& u : kUnions) {
        for (const auto& a : u.alternatives) {
            // Fatal on purpose: later code uses index_of as an array index for these same names,
            // and -1 would read outside kStructures.
            ASSERT_GE(index_of(a.type), 0) << a.type;
            EXPECT_LE(size_of(a.type, 2), u.size) << a.type;
        }
    }
    const Union& product = kUnions[union_index_of("product_specific_info")];
    EXPECT_EQ(product.size, 80);
    EXPECT_EQ(product.alternatives.size(), 30u);
    int largest = 0;
    for (const auto& a : product.alternatives) {
        largest = std::max(largest, size_of(a.type, 2));
        // In generation 1 the member starts at byte 180 of a 320-byte record, which leaves it 140
        // bytes. The limit of 80 applies to generation 2 alone.
        EXPECT_LE(180 + size_of(a.type, 1), 320) << a.type << " in generation 1";
    }
    EXPECT_EQ(largest, 80);

    // Members with a generation-1 size but no generation-1 field: converted
    // from generation 1 they come out zero.
    std::set<std::string> empty_in_gen1;
    for (const auto& a : product.alternatives) {
        const Structure& s = kStructures[index_of(a.type)];
        bool any = false;
        for (const Entry& e : s.entries) any |= e.gen1 >= 0;
        // The size test leaves out members that have no generation-1 size at all; only those with
        // a size but no field placed in it are collected.
        if (!any && s.gen1_size > 0) empty_in_gen1.insert(std::string(a.type));
    }
    const std::set<std::string> expected = {
        "beam_psi_struct", "catch_psi_struct", "comp_psi_struct", "dwell_psi_struct", "fcast_psi_struct",
        "gage_psi_struct", "ndop_psi_struct",  "rti_psi_struct",  "sat_psi_struct",   "sline_psi_struct",
        "sri_psi_struct",  "tdwr_psi_struct",  "wind_psi_struct"};
    EXPECT_EQ(empty_in_gen1, expected);
    EXPECT_EQ(size_of("comp_psi_struct", 2), 80);
    EXPECT_EQ(size_of("raw_psi_struct", 2), 44);
}

// Collects each member or union that has no generation-1 offset, written as owner, type,
// generation-2 offset and count. Plain runs are skipped, since losing a run does not make a
// structure unconvertible.
TEST(StructureTableRules, GenerationTwoOnlyMembers) {
    std::set<std::string> found;
    for (const Structure& s : kStructures) {
        for (const Entry& e : s.entries) {
            if (e.kind != Kind::Run && e.gen1 < 0) {
                found.insert(std::string(s.name) + " " + std::string(e.type) + "@" + std::to_string(e.gen2) +
                             "x" + std::to_string(e.count));
            }
        }
    }
    const std::set<std::string> expected = {
        "asc_stats ascThreshLevels@728x5",  "product_configuration color_scale_def@272x1",
        "task_dsp_info dsp_data_mask@28x1", "task_dsp_info task_dsp_mode@52x1",
        "task_dsp_info enum_convert@200x6", "track_results ymds_time@100x1",
        "ndop_psi_struct ndop_input@0x3",
    };
    EXPECT_EQ(found, expected);

    // What contains one of them, directly or through members, cannot be
    // converted into generation 1.
    std::set<std::string> closed;
    // The text before the first space is the owner, so several entries of task_dsp_info reduce to
    // one name.
    for (const auto& f : found) closed.insert(f.substr(0, f.find(' ')));
    // Repeats whole passes until one adds nothing, because a container may stand before its member
    // in kStructures. From the five owners found above, the set grows by product_hdr,
    // task_configuration and ingest_header.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Structure& s : kStructures) {
            for (const Entry& e : s.entries) {
                // Only direct members pass the property on; union alternatives do not. The insert
                // comes last, so it runs only for a real container, and its second value is true
                // only for a new name, which lets the loop end.
                if (e.kind == Kind::Member && closed.count(std::string(e.type)) &&
                    closed.insert(std::string(s.name)).second)
                    grew = true;
            }
        }
    }
    const std::set<std::string> unconvertible = {"asc_stats",     "product_configuration", "product_hdr",
                                                 "task_dsp_info", "task_configuration",    "ingest_header",
                                                 "track_results", "ndop_psi_struct"};
    EXPECT_EQ(closed, unconvertible);
}

TEST(StructureTableRules, ProductMembersAndMovedScales) {
    std::set<std::string> used;
    for (int type = 1; type <= 40; ++type) {
        SCOPED_TRACE(type);
        const ProductMember m = product_member(type);
        ASSERT_FALSE(m.member.empty());
        EXPECT_EQ(m.has_layout, type != 39);
        if (!m.has_layout) continue;
        used.insert(std::string(m.member));
        // A moved word is a generation-1-only word of the member.
        const Structure& s = kStructures[index_of(m.member)];
        // An offset of 0 means the scale was not moved. Others count from the start of the
        // configuration, so subtracting 180 gives the place within the member: 186 for type 2
        // becomes 6. The word must have no generation-2 place, otherwise it would be carried over
        // twice.
        for (const int from : {m.x_scale_from, m.y_scale_from}) {
            if (from == 0) continue;
            bool present = false;
            for (const Entry& e : s.entries) {
                present |=
                    e.kind == Kind::Run && e.gen2 < 0 && e.gen1 == from - 180 && e.width == 4 && e.count == 1;
            }
            EXPECT_TRUE(present) << m.member << " word at " << from;
        }
    }
    std::set<std::string> alternatives;
    for (const auto& a : kUnions[union_index_of("product_specific_info")].alternatives)
        alternatives.insert(std::string(a.type));
    // Equality checks both directions: no type selects a member outside the union, and no
    // alternative is left without a type. The 39 types with a layout share 30 members.
    EXPECT_EQ(used, alternatives);
    EXPECT_EQ(product_member(2).y_scale_from, 186);
    EXPECT_EQ(product_member(18).member, "cross_psi_struct");
    EXPECT_EQ(product_member(38).x_scale_from, 0) << "LAYER keeps its word";
    for (const int t : {0, 41, -1}) EXPECT_TRUE(product_member(t).member.empty());
    EXPECT_EQ(index_of("obz_psi_struct"), -1);
    EXPECT_EQ(index_of("vad_results"), -1);
}

// Mode 6 is valid yet has no member, so callers must test the valid flag and not take an empty
// name for a bad mode. Modes 0 and 8 are the first values outside the range.
TEST(StructureTableRules, OtherSelectors) {
    const struct {
        int mode;
        bool valid;
        const char* member;
    } scans[] = {{1, true, "task_ppi_scan_info"},
                 {2, true, "task_rhi_scan_info"},
                 {3, true, "task_manual_scan_info"},
                 {4, true, "task_ppi_scan_info"},
                 {5, true, "task_file_scan_info"},
                 {6, true, ""},
                 {7, true, "task_rhi_scan_info"},
                 {0, false, ""},
                 {8, false, ""}};
    for (const auto& c : scans) {
        EXPECT_EQ(scan_member(c.mode).valid, c.valid) << c.mode;
        EXPECT_EQ(scan_member(c.mode).member, c.member) << c.mode;
    }
    EXPECT_EQ(dsp_mode_member(6), "task_dsp_mode_batch");
    EXPECT_EQ(dsp_mode_member(0), "task_dsp_mode_other");
    EXPECT_EQ(protected_region_count(2, 2), 32);
    EXPECT_EQ(protected_region_count(1, 2), 16);
    EXPECT_EQ(protected_region_count(2, 1), 16);
    // Sixteen generation-1 regions must fit in the generation-1 record, which is why the count
    // drops from 32 as soon as either side is generation 1.
    EXPECT_LE(16 * size_of("one_protected_region", 1), size_of("protect_setup", 1));
    for (const WidenedByte& w : kColorScaleBytes) {
        bool present = false;
        // The table entry for a widened byte must have no generation-2 offset: the plain run then
        // drops it, leaving the widening step as the only writer of its new place.
        for (const Entry& e : kStructures[index_of("product_configuration")].entries)
            present |= e.gen1 == w.gen1 && e.gen2 < 0 && e.width == 1;
        EXPECT_TRUE(present) << w.gen1;
    }
}

TEST(StructureRecords, NativeBytesAndMovedFields) {
    product_hdr hdr{};
    hdr.structure_header.structure_id = ZARN_ID_PRODUCT_HDR;
    hdr.structure_header.format_version = ZARN_VERSION_PRODUCT_HDR;
    hdr.structure_header.byte_count = 0x01020304;
    unsigned char bytes[sizeof hdr];
    std::memcpy(bytes, &hdr, sizeof hdr);
    // The expected bytes are little-endian: id 27, version 8, then 0x01020304 with its lowest byte
    // first. On a big-endian host each pair would be reversed.
    const unsigned char head[] = {27, 0, 8, 0, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);

    // The ingest data header's data type moves from 22 to 38; the rest keeps
    // its place, the time widening from 10 to 12 bytes.
    const Structure& idh = kStructures[index_of("ingest_data_header")];
    for (const Entry& e : idh.entries) {
        if (e.field == "data_type") {
            EXPECT_EQ(e.gen1, 22);
            EXPECT_EQ(e.gen2, 38);
        } else {
            EXPECT_EQ(e.gen1, e.gen2) << e.field;
        }
    }
    EXPECT_EQ(size_of("ymds_time", 1), 10);
    EXPECT_EQ(size_of("ymds_time", 2), 12);
    EXPECT_EQ(offsetof(ingest_header, gparm), 3836u);
    EXPECT_EQ(offsetof(task_configuration, task_calib_info) + sizeof(task_calib_info),
              offsetof(task_configuration, task_range_info))
        << "a task_calib_info alone ends where task_range_info begins";
    // The colour scale sits at 272 in generation 2, so istart lies 4 bytes into it. Inserting a
    // field ahead of it would shift this and break records already laid out.
    EXPECT_EQ(offsetof(product_configuration, color_scale.istart), 276u);
    EXPECT_EQ(offsetof(product_end, result_count), 286u);
}

} // namespace
