// The paths of the classifier kernels: the 36 structure names, run flags,
// visited blocks and links by method code, the melting-layer path, the ops
// that only direct calls reach, and the derived values that follow items.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/polclass_test_support.hpp"

namespace {

using namespace polclasstest;

// These codes are compared after plain() has dropped the modifier. A raw return code can also
// carry bits under 0xF800, so it need not equal either constant.
constexpr message_code kUnknownStructure = 0x670003;
constexpr message_code kCannotModify = 0x670004;

// Each name with the member it describes.
struct Named {
    const char* name;
    // Distance in bytes from the start of the record to the part that the kernel is handed for
    // this name. The top names and "MLHGT" take the whole record, hence 0.
    std::size_t offset;
};
// Accepts nested members and subscripts, so an entry can point at one input inside one block.
#define PC_AT(member) offsetof(polclass_setup, member)
// Five names for the whole record come first, then the blocks, their inputs and the texture and
// offset inputs. A new structure name in the kernels needs a row here and a new count in the test
// below.
const Named kNames[] = {
    {"newcopy", 0},
    {"polclass", 0},
    {"preclass", 0},
    {"pelvane", 0},
    {"MLHGT", 0},
    {"Quality", PC_AT(Quality)},
    {"Preclassifier", PC_AT(Preclassifier)},
    {"Reflectivity texture", PC_AT(Preclassifier.OtherInputs[0])},
    {"Differential phase texture", PC_AT(Preclassifier.OtherInputs[1])},
    {"Channel offset", PC_AT(Quality.OtherInputs[0])},
    {"Reflectivity in preclassifier", PC_AT(Preclassifier.MBFinputs[0])},
    {"Differential reflectivity in preclassifier", PC_AT(Preclassifier.MBFinputs[1])},
    {"Cross correlation coefficient in preclassifier", PC_AT(Preclassifier.MBFinputs[2])},
    {"Differential phase texture in preclassifier", PC_AT(Preclassifier.MBFinputs[3])},
    {"Reflectivity texture in preclassifier", PC_AT(Preclassifier.MBFinputs[4])},
    {"MeteoClassifiers", PC_AT(MeteoClassifiers)},
    {"Reflectivity in MeteoClassifiers", PC_AT(MeteoClassifiers.MBFinputs[0])},
    {"Altitude in MeteoClassifiers", PC_AT(MeteoClassifiers.MBFinputs[1])},
    {"Differential reflectivity in MeteoClassifiers", PC_AT(MeteoClassifiers.MBFinputs[2])},
    {"Specific differential phase in MeteoClassifiers", PC_AT(MeteoClassifiers.MBFinputs[3])},
    {"Cross correlation coefficient in MeteoClassifiers", PC_AT(MeteoClassifiers.MBFinputs[4])},
    {"PrecipClassifier", PC_AT(PrecipClassifier)},
    {"Reflectivity in rain classifier", PC_AT(PrecipClassifier.MBFinputs[0])},
    {"Differential reflectivity in rain classifier", PC_AT(PrecipClassifier.MBFinputs[1])},
    {"Cross correlation coefficient in rain classifier", PC_AT(PrecipClassifier.MBFinputs[2])},
    {"Differential phase texture in rain classifier", PC_AT(PrecipClassifier.MBFinputs[3])},
    {"Reflectivity texture in rain classifier", PC_AT(PrecipClassifier.MBFinputs[4])},
    {"CellClassifier", PC_AT(CellClassifier)},
    {"Reflectivity&Height in cell classifier", PC_AT(CellClassifier.MBFinputs[0])},
    {"Cross correlation coefficient in cell classifier", PC_AT(CellClassifier.MBFinputs[1])},
    {"MeltClassifier", PC_AT(MeltClassifier)},
    {"Reflectivity in MeltClassifier", PC_AT(MeltClassifier.MBFinputs[0])},
    {"SNR in MeltClassifier", PC_AT(MeltClassifier.MBFinputs[1])},
    {"Differential reflectivity in MeltClassifier", PC_AT(MeltClassifier.MBFinputs[2])},
    {"Specific differential phase in MeltClassifier", PC_AT(MeltClassifier.MBFinputs[3])},
    {"Cross correlation coefficient in MeltClassifier", PC_AT(MeltClassifier.MBFinputs[4])},
};

// Runs each name on a fresh zeroed record in both bands, then tries near misses. A known name must
// change the record; an unknown one must return its code and write neither record nor text.
TEST(KernelNames, EveryNameHasItsPathAndOthersLeaveTheRecordAlone) {
    ASSERT_EQ(std::size(kNames), 36u);
    for (const Band& band : kBands) {
        for (const Named& n : kNames) {
            SCOPED_TRACE(std::string(band.name) + " " + n.name);
            auto rec = cleared();
            // The kernel gets the address of the part itself, not of the record, which is why the
            // offset is added before the call.
            EXPECT_EQ(
                run(band.kernel, n.name, reinterpret_cast<std::byte*>(rec.get()) + n.offset, LIM_SET_DEFAULT),
                MESSAGE_SUCCESS);
            // Every path writes something: a default or a fixed value.
            const auto zero = cleared();
            EXPECT_NE(std::memcmp(rec.get(), zero.get(), sizeof *rec), 0);
        }
        // The near misses differ from real names by a capital, a trailing blank, a missing name or
        // a member path, so they pin down that matching is exact.
        for (const char* bad : {"Pelvane", "pelvane ", "", "Channel Offset", "MBFinputs[0]", "unknown"}) {
            SCOPED_TRACE(bad);
            auto rec = cleared();
            // Defaults go in first, so that the record holds non-zero values which a stray reset
            // to zero would also disturb.
            run(band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
            // The copy keeps the links as plain addresses that still point into *rec, so the byte
            // comparison below holds as long as the refused call writes nothing.
            const polclass_setup before = *rec;
            std::string text;
            // Op 6 would print a template for a known name. The empty text checked below therefore
            // shows that the refusal comes before any output.
            const message_code rc = direct(band.kernel, bad, rec.get(), LIM_TYPEOUT, bad, &text);
            EXPECT_EQ(plain(rc), kUnknownStructure);
            EXPECT_NE(rc & 0xF800u, 0u) << "the name is the modifier";
            EXPECT_EQ(std::memcmp(&before, rec.get(), sizeof before), 0);
            EXPECT_EQ(text, "");
        }
    }
}

// Prints the same defaults under four names, cuts the name off each line and compares what is
// left, so both the items and their order have to agree.
TEST(KernelNames, TopNamesShareOnePathAndOnlyTheirPrefixDiffers) {
    std::string base;
    for (const char* name : {"newcopy", "polclass", "preclass", "pelvane"}) {
        auto rec = cleared();
        run(polclass_kernel_C, name, rec.get(), LIM_SET_DEFAULT);
        std::string text;
        // Op 7 writes item lines only, so each line starts with the name. Op 6 would add blank
        // lines, and substr throws when the start lies beyond the end of the line.
        ASSERT_EQ(run(polclass_kernel_C, name, rec.get(), LIM_TYPEOUT_ALL, &text), MESSAGE_SUCCESS);
        std::string unprefixed;
        for (const std::string& l : lines(text)) unprefixed += l.substr(std::strlen(name)) + "\n";
        // The first name supplies the reference and is then compared with itself; the other three
        // names are the real comparisons.
        if (base.empty()) base = unprefixed;
        EXPECT_EQ(unprefixed, base) << name;
    }
}

// The run flags, visited blocks and links that a method code gives.
struct MethodCase {
    int code;
    // Expected state of the four blocks that depend on the code. The preclassifier has no column
    // because it is on for all codes of the table.
    bool meteo, precip, cell, melt;
};
// Read by digits: a last digit of 2 turns meteo on; a tens digit of 1 gives melt, 2 gives precip
// and 3 gives both; a leading 2 gives cell. So 231 is cell, precip and melt. The exception is 200,
// which turns none of the four on although it starts with 2.
const MethodCase kMethods[] = {
    {1, false, false, false, false}, {2, true, false, false, false},   {21, false, true, false, false},
    {22, true, true, false, false},  {201, false, false, true, false}, {202, true, false, true, false},
    {221, false, true, true, false}, {222, true, true, true, false},   {11, false, false, false, true},
    {12, true, false, false, true},  {31, false, true, false, true},   {32, true, true, false, true},
    {231, false, true, true, true},  {232, true, true, true, true},    {200, false, false, false, false},
};

// Starts from a zeroed record and gives the code only through the text. The flags, links and fixed
// values must therefore come from the code read in this very call, not from what the record held
// before.
TEST(KernelRunFlags, FollowTheMethodCodeJustRead) {
    for (const Band& band : kBands) {
        for (const MethodCase& m : kMethods) {
            SCOPED_TRACE(std::string(band.name) + " method " + std::to_string(m.code));
            auto rec = cleared();
            // bRunQuality is in the text because the record starts at zero and this flag does not
            // follow the method code. Without it the Quality block would stay off and the last two
            // checks would fail.
            const std::string text =
                "pelvane.bRunQuality = 1\npelvane.usClassificationMethods = " + std::to_string(m.code) + "\n";
            ASSERT_EQ(read(band.kernel, "pelvane", rec.get(), LIM_READ_MEMORY, text), MESSAGE_SUCCESS);
            EXPECT_EQ(rec->bRunPreclassifier, 1);
            // A bool compares as 0 or 1, so a flag byte holding some other non-zero value would
            // fail here.
            EXPECT_EQ(rec->bRunMeteoClassifiers, m.meteo);
            EXPECT_EQ(rec->bRunPrecipClassifier, m.precip);
            EXPECT_EQ(rec->bRunCellClassifier, m.cell);
            EXPECT_EQ(rec->bRunMeltClassifier, m.melt);
            // Built after the read, since the links are copied by value into the table; pairs made
            // earlier would hold the old zeros.
            const struct {
                fuzzy_method_setup* block;
                fuzzy_method_setup* link;
                bool on;
            } blocks[] = {{&rec->Preclassifier, rec->pPreClassifier, true},
                          {&rec->MeteoClassifiers, rec->pMeteoClassifier, m.meteo},
                          {&rec->PrecipClassifier, rec->pPrecipClassifier, m.precip},
                          {&rec->CellClassifier, rec->pCellClassifier, m.cell},
                          {&rec->MeltClassifier, rec->pMeltClassifier, m.melt}};
            for (const auto& b : blocks) {
                // A link is either the address of the block inside this same record or null, in
                // step with the run flag.
                EXPECT_EQ(b.link, b.on ? b.block : nullptr);
                // A visited block holds its fixed values, one never visited zeros.
                EXPECT_EQ(b.block->usNrInputs != 0, b.on);
            }
            EXPECT_EQ(rec->pQuality, &rec->Quality);
            EXPECT_EQ(rec->Quality.usNrOtherInputs, 1);
        }
    }
}

TEST(KernelRunFlags, MethodZeroVisitsOnlyQuality) {
    auto rec = cleared();
    // Defaults select code 222, which sets flags and links. The read of 0 therefore has to clear
    // them, not just leave zeros alone.
    ASSERT_EQ(run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
    // A lenient read takes 0 without a range test.
    const std::string text =
        "pelvane.usClassificationMethods = 0\npelvane.PrecipClassifier.dMinRS[0] = 0.25\n";
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ, text), MESSAGE_SUCCESS);
    EXPECT_EQ(rec->usClassificationMethods, 0);
    for (std::uint8_t f : {rec->bRunPreclassifier, rec->bRunMeteoClassifiers, rec->bRunPrecipClassifier,
                           rec->bRunCellClassifier, rec->bRunMeltClassifier})
        EXPECT_EQ(f, 0);
    for (void* link : {static_cast<void*>(rec->pPreClassifier), static_cast<void*>(rec->pMeteoClassifier),
                       static_cast<void*>(rec->pPrecipClassifier), static_cast<void*>(rec->pCellClassifier),
                       static_cast<void*>(rec->pMeltClassifier)})
        EXPECT_EQ(link, nullptr);
    // Quality hangs on bRunQuality, which the defaults set to 1, and not on the method code, so
    // its link survives code 0.
    EXPECT_EQ(rec->pQuality, &rec->Quality);
    EXPECT_EQ(rec->PrecipClassifier.dMinRS[0], 0) << "a block that is off reads nothing";
}

// Moves from the default 222 to 11 within one read. PrecipClassifier was on before the call and is
// off after the code is read, so its line is skipped, while the Preclassifier line is taken
// because that block is on for 11.
TEST(KernelRunFlags, LaterBlocksOfTheSameReadFollowTheCodeRead) {
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT);
    const std::string text = "pelvane.usClassificationMethods = 11\n"
                             "pelvane.PrecipClassifier.dMinRS[0] = 0.25\n"
                             "pelvane.Preclassifier.dMinRS[0] = 0.25\n";
    ASSERT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ, text), MESSAGE_SUCCESS);
    EXPECT_EQ(rec->bRunMeltClassifier, 1);
    EXPECT_EQ(rec->bRunMeteoClassifiers + rec->bRunPrecipClassifier + rec->bRunCellClassifier, 0);
    EXPECT_EQ(rec->PrecipClassifier.dMinRS[0], 0);
    EXPECT_EQ(rec->Preclassifier.dMinRS[0], 0.25);
    EXPECT_EQ(rec->pMeltClassifier, &rec->MeltClassifier);
    // A strict read refuses the lines of a block that is off.
    EXPECT_EQ(plain(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, text)), 0x670001u);
}

// The default code 222 leaves melt off, so a top load never visits that block and its items stay
// zero. A caller who wants its defaults has to load "MLHGT" as well, and that call in turn changes
// the code and the run flags of the record.
TEST(KernelDefaults, ATopLoadNeverDefaultsTheMeltingLayerBlock) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        auto rec = cleared();
        ASSERT_EQ(run(band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
        EXPECT_EQ(rec->usClassificationMethods, 222);
        EXPECT_EQ(rec->bRunQuality, 1);
        EXPECT_EQ(rec->bRunMeltClassifier, 0);
        EXPECT_EQ(rec->pMeltClassifier, nullptr);
        EXPECT_EQ(rec->MeltClassifier.usNrInputs, 0);
        EXPECT_STREQ(rec->sVersion, "10.1");
        EXPECT_STREQ(rec->sRevision, ".0");
        EXPECT_STREQ(rec->sPolclassRevision, "16");
        // "MLHGT" then fills it, and leaves the top items alone.
        std::strcpy(rec->sConfigurationName, "site");
        // Neither 0 nor 1, so a reset or a normalised flag would show.
        rec->bEchoStdout = 7;
        rec->pMeteoClassifier = nullptr;
        // An address that no kernel call would store here. Clearing the link and setting it to the
        // Quality block would both be noticed.
        rec->pQuality = reinterpret_cast<quality_setup*>(rec.get());
        ASSERT_EQ(run(band.kernel, "MLHGT", rec.get(), LIM_SET_DEFAULT), MESSAGE_SUCCESS);
        // Code 11 is the preclassifier plus the melting-layer classifier, the two blocks of this
        // path. It replaces the 222 of the top load, and bRunQuality drops to 0 with it.
        EXPECT_EQ(rec->usClassificationMethods, 11);
        EXPECT_EQ(rec->bRunQuality, 0);
        EXPECT_EQ(rec->bRunPreclassifier, 1);
        EXPECT_EQ(rec->bRunMeteoClassifiers + rec->bRunPrecipClassifier + rec->bRunCellClassifier, 0);
        EXPECT_EQ(rec->bRunMeltClassifier, 1);
        EXPECT_EQ(rec->pMeltClassifier, &rec->MeltClassifier);
        EXPECT_EQ(rec->pPreClassifier, &rec->Preclassifier);
        EXPECT_EQ(rec->MeltClassifier.usNrInputs, 5);
        EXPECT_EQ(rec->pQuality, reinterpret_cast<quality_setup*>(rec.get())) << "other links untouched";
        // After this path a link and its flag can disagree: the precip flag has just been cleared,
        // yet the link from the earlier top load is still set.
        EXPECT_EQ(rec->pPrecipClassifier, &rec->PrecipClassifier);
        EXPECT_STREQ(rec->sConfigurationName, "site");
        // Top calls clear this flag, as KernelEcho checks; the "MLHGT" path does not touch it.
        EXPECT_EQ(rec->bEchoStdout, 7);
    }
}

// Prints a zeroed record under "MLHGT" and checks the prefix of each item name, so that no top
// item and no other block slips into this path.
TEST(KernelMeltingLayerPath, WritesNoTopItemAndRunsTwoBlocks) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        auto rec = cleared();
        std::string text;
        ASSERT_EQ(run(band.kernel, "MLHGT", rec.get(), LIM_TYPEOUT_ALL, &text), MESSAGE_SUCCESS);
        const auto items = item_lines(text);
        // Without this guard the loop below would pass on an empty output.
        ASSERT_FALSE(items.empty());
        for (const auto& [name, value] : items) {
            EXPECT_TRUE(name.starts_with("MLHGT.Preclassifier.") || name.starts_with("MLHGT.MeltClassifier."))
                << name;
        }
        EXPECT_EQ(items.count("MLHGT.sVersion"), 0u);
        EXPECT_EQ(items.count("MLHGT.Preclassifier.iClassifierID"), 1u);
    }
}

TEST(KernelEcho, EveryTopCallClearsTheEchoFlagAndLeavesTheLogFlag) {
    // The last code, 12, is no operation at all. The flag is cleared even then, so the clearing
    // does not depend on what the operation does with items.
    for (int op : {LIM_SET_MIN, LIM_TEST, LIM_TYPEOUT_ALL, 12}) {
        auto rec = cleared();
        rec->bEchoStdout = 1;
        rec->bLogFile = 1;
        // Called without the engine in between, so the cleared flag is the work of the kernel.
        direct(polclass_kernel_C, "pelvane", rec.get(), op, "pelvane", nullptr);
        EXPECT_EQ(rec->bEchoStdout, 0) << op;
        EXPECT_EQ(rec->bLogFile, 1) << op;
    }
}

// Op 5 and codes outside 0-11 reach a kernel only in a direct call.
TEST(KernelDirectOps, ZeroMarksTheFirstByteOfEveryNumberAndEmptiesTexts) {
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        auto rec = cleared();
        run(band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
        // The expected number is built by hand: take the eight bytes of the default, set the first
        // to 1 and keep the other seven. The operation does not set numbers to zero, whatever its
        // name suggests.
        const double before = rec->Preclassifier.dMinRS[2];
        unsigned char bytes[8];
        std::memcpy(bytes, &before, 8);
        bytes[0] = 1;
        double marked;
        std::memcpy(&marked, bytes, 8);
        // A value with two different bytes shows which one is hit. On a little-endian machine 0x34
        // is stored first, so 0x1234 becomes 0x1201.
        rec->Quality.iAux[1] = 0x1234;
        ASSERT_EQ(direct(band.kernel, "pelvane", rec.get(), LIM_ZERO, "pelvane", nullptr), MESSAGE_SUCCESS);
        EXPECT_EQ(rec->bRunQuality, 1);
        // The code is a single byte, so marking its first byte replaces the whole value: 222
        // becomes 1. The run flags then follow this new code.
        EXPECT_EQ(rec->usClassificationMethods, 1);
        EXPECT_EQ(rec->sVersion[0], '\0');
        EXPECT_EQ(rec->sConfigurationName[0], '\0');
        // Compared as bytes because the change sits in the lowest bits of the double, where the
        // exact pattern is what matters.
        EXPECT_EQ(std::memcmp(&rec->Preclassifier.dMinRS[2], &marked, 8), 0);
        EXPECT_EQ(rec->Quality.iAux[1], 0x1201);
        EXPECT_EQ(rec->Preclassifier.iClassifierID, 1);
        // Method 1: the preclassifier alone, with its fixed values.
        EXPECT_EQ(rec->pMeteoClassifier, nullptr);
        EXPECT_EQ(rec->pQuality, &rec->Quality);
        EXPECT_EQ(rec->Preclassifier.usNrInputs, 5);
    }
}

TEST(KernelDirectOps, OtherCodesTouchNoItemButWriteFixedValues) {
    for (const Band& band : kBands) {
        // 12 is the first code past the known range, -1 lies below it and 1000 is far above it.
        for (int op : {12, -1, 1000}) {
            SCOPED_TRACE(std::string(band.name) + " op " + std::to_string(op));
            auto rec = cleared();
            // Set straight in the record, as these codes read nothing. 202 means meteo and cell,
            // so the checks below expect precip to be off.
            rec->usClassificationMethods = 202;
            std::string text;
            ASSERT_EQ(direct(band.kernel, "pelvane", rec.get(), op, "pelvane", &text), MESSAGE_SUCCESS);
            EXPECT_EQ(text, "");
            EXPECT_EQ(rec->usClassificationMethods, 202);
            EXPECT_EQ(rec->bRunMeteoClassifiers, 1);
            EXPECT_EQ(rec->bRunCellClassifier, 1);
            EXPECT_EQ(rec->bRunPrecipClassifier, 0);
            // bRunQuality is 0 in a cleared record, so Quality is not visited and its link stays
            // null.
            EXPECT_EQ(rec->pQuality, nullptr);
            EXPECT_EQ(rec->pCellClassifier, &rec->CellClassifier);
            // The number of inputs is a fixed value and is written on any visit. The corners and
            // limits checked after it are items and keep their zeros.
            EXPECT_EQ(rec->CellClassifier.usNrInputs, 2);
            EXPECT_EQ(rec->Preclassifier.dMinRS[2], 0);
            EXPECT_EQ(rec->sVersion[0], '\0');
            EXPECT_EQ(rec->CellClassifier.dMinRS[0], 0);
        }
    }
    // Through the engine they are refused before the kernel runs.
    auto rec = cleared();
    EXPECT_EQ(plain(run(polclass_kernel_C, "pelvane", rec.get(), LIM_ZERO)), 0x670002u);
    // Had the kernel run op 5 on this record, the code would have become 1 and this count 5, as in
    // the test of that op. The 0 shows that the engine stopped the call.
    EXPECT_EQ(rec->Preclassifier.usNrInputs, 0);
}

// Sends one line twice. The change operation refuses it and keeps the empty default, while the
// strict read accepts the same line, removes the quotes and keeps the inner blank.
TEST(KernelTexts, TheConfigurationNameIsReadButNeverChanged) {
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT);
    const std::string line = "pelvane.sConfigurationName = \"site one\"\n";
    EXPECT_EQ(plain(read(polclass_kernel_C, "pelvane", rec.get(), LIM_CHANGE, line)), kCannotModify);
    EXPECT_STREQ(rec->sConfigurationName, "");
    EXPECT_EQ(read(polclass_kernel_C, "pelvane", rec.get(), LIM_READ_STRICT, line), MESSAGE_SUCCESS);
    EXPECT_STREQ(rec->sConfigurationName, "site one");
}

// Values that follow items, in both bands.
TEST(KernelDerivedValues, CellTrapezoidsFollowTheirLowestCorners) {
    struct Case {
        const Band& band;
        const char* text;
        // Expected lowest corner of each of the two trapezoids; the other corners are derived from
        // these or are constant.
        double zh, height;
    };
    // An empty text checks the band defaults alone: 25 for the first band and 35 for the second.
    // The others move one corner, and the trapezoid that is not named must stay at its default.
    const Case cases[] = {
        {kBands[0], "", 25, 0},
        {kBands[1], "", 35, 0},
        {kBands[0], "pelvane.CellClassifier.MBFinputs[0].dMBF[0][0] = 20\n", 20, 0},
        {kBands[1], "pelvane.CellClassifier.MBFinputs[0].dMBF[0][0] = 30\n", 30, 0},
        {kBands[0], "pelvane.CellClassifier.MBFinputs[0].dMBF[4][0] = -2.5\n", 25, -2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.band.name) + " " + c.text);
        auto rec = cleared();
        run(c.band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
        if (*c.text != '\0') {
            ASSERT_EQ(read(c.band.kernel, "pelvane", rec.get(), LIM_READ_STRICT, c.text), MESSAGE_SUCCESS);
        }
        const mbf_input_setup& in = rec->CellClassifier.MBFinputs[0];
        // The texts name class 0 only, yet both classes must hold the same corners, so the kernel
        // copies them across.
        for (int cls = 0; cls < 2; ++cls) {
            // Corners 0 to 3 belong to the first trapezoid and 4 to 7 to the height. A lowest
            // corner of 20 gives 20, 25, 100, 100, and a height corner of -2.5 gives -2.5, -1.5,
            // 40, 40.
            const double expect[8] = {c.zh, c.zh + 5, 100, 100, c.height, c.height + 1, 40, 40};
            for (int p = 0; p < 8; ++p) EXPECT_EQ(in.dMBF[p][cls], expect[p]) << p << "," << cls;
        }
    }
}

TEST(KernelDerivedValues, ShouldersFollowTailsInEveryOp) {
    auto rec = cleared();
    run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT);
    mbf_input_setup& in = rec->PrecipClassifier.MBFinputs[1];
    // In the second index, 0 and 2 are the tails and 1 and 3 the shoulders that copy them. Two
    // tails are changed and one shoulder is spoiled with 9; the call must carry the tails over and
    // overwrite the 9.
    in.dP[0][0][0] = -0.77;
    in.dP[3][2][3] = 0.5;
    in.dP[0][1][4] = 9;
    // A test operation is enough to refresh the shoulders, so a value written into one by hand
    // does not outlast the next call that visits the block.
    ASSERT_EQ(run(polclass_kernel_C, "pelvane", rec.get(), LIM_TEST), MESSAGE_SUCCESS);
    EXPECT_EQ(in.dP[0][1][0], -0.77);
    EXPECT_EQ(in.dP[3][3][3], 0.5);
    EXPECT_EQ(in.dP[0][1][4], 0);
    const mbf_input_setup& pre = rec->Preclassifier.MBFinputs[1];
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(pre.dP[2][1][o], pre.dP[2][0][o]);
        EXPECT_EQ(pre.dP[2][3][o], pre.dP[2][2][o]);
    }
    // Pins one real number, since the equalities in the loop would also hold if the whole table
    // were zero.
    EXPECT_EQ(pre.dP[2][3][1], 0.0364);
    EXPECT_EQ(pre.dP[1][1][0], 0) << "classes without polynomials are left alone";
}

} // namespace

namespace {

TEST(KernelBands, EveryCallWritesTheBandsFixedValues) {
    auto rec = polclasstest::cleared();
    // "MLHGT" has to come first. It fills the melting-layer block but sets code 11, which the top
    // load then replaces with 222 while leaving that block as it is.
    polclasstest::run(polclass_kernel_C, "MLHGT", rec.get(), LIM_SET_DEFAULT);
    polclasstest::run(polclass_kernel_C, "pelvane", rec.get(), LIM_SET_DEFAULT);
    // Turns on all blocks, so that the next call visits both MeteoClassifiers and MeltClassifier.
    rec->usClassificationMethods = 232;
    const double width = rec->MeteoClassifiers.MBFinputs[2].dMBF[1][0];
    // The value left by the C kernel. After the S kernel has run, the same element must be 30,
    // although that call only prints.
    EXPECT_EQ(rec->MeteoClassifiers.MBFinputs[2].dP[2][2][5], 10);
    std::string text;
    ASSERT_EQ(polclasstest::run(polclass_kernel_S, "pelvane", rec.get(), LIM_TYPEOUT_ALL, &text),
              MESSAGE_SUCCESS);
    EXPECT_EQ(rec->MeteoClassifiers.MBFinputs[2].dMBF[1][0], width) << "the items stay";
    for (const fuzzy_method_setup* b : {&rec->MeteoClassifiers, &rec->MeltClassifier}) {
        EXPECT_EQ(b->MBFinputs[2].dP[2][1][5], 2);
        EXPECT_EQ(b->MBFinputs[2].dP[2][2][4], 2);
        EXPECT_EQ(b->MBFinputs[2].dP[2][2][5], 30);
    }
}

// Switches the melting-layer block on by its code alone, without loading its defaults. Its items
// are then all 0, and a repair must accept this: success, no report and no changed value.
TEST(KernelBands, ARepairOfAZeroMeltingLayerBlockChangesNothing) {
    for (const polclasstest::Band& band : polclasstest::kBands) {
        auto rec = polclasstest::cleared();
        polclasstest::run(band.kernel, "pelvane", rec.get(), LIM_SET_DEFAULT);
        rec->usClassificationMethods = 232;
        std::string report;
        ASSERT_EQ(polclasstest::run(band.kernel, "pelvane", rec.get(), LIM_REPAIR, &report), MESSAGE_SUCCESS);
        EXPECT_EQ(report, "") << band.name;
        EXPECT_EQ(rec->MeltClassifier.dMinRS[0], 0);
        std::string text;
        // Prints the record after the repair, so that all items of the block are checked and not
        // just the one tested above.
        polclasstest::run(band.kernel, "polclass", rec.get(), LIM_TYPEOUT_ALL, &text);
        for (const auto& [name, value] : polclasstest::item_lines(text)) {
            if (name.starts_with("polclass.MeltClassifier.")) {
                EXPECT_EQ(value, "0") << name;
            }
        }
    }
}

} // namespace
