// Threshold-control text: the parser's cases, the printed forms, and the
// round trip of every factorable word through text in several orders.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsp_tcf.h"

namespace {

// Checks the text form of a threshold-control word and its order word: parsing, printing, and
// printing followed by parsing. The parser returns a status along with both words, and a text it
// refuses yields this code together with 0xFFFF and the order 0x4321. The round trip takes its
// words from iDspThreshMakeSumOfProds and judges the result through lDspThreshTest, because the
// same decisions can be written with different words. The last two tests cover the message text
// behind this code and the name tables for modes, polarizations, phases and types.
constexpr message_code kSyntax = 0x650032;

struct Parsed {
    message_code status;
    int tcf;
    int order;
};

// Both outputs start at 0x1234, which no case expects, so an output the parser leaves unwritten is
// noticed.
Parsed parse(const char* text) {
    std::uint16_t tcf = 0x1234;
    std::uint16_t order = 0x1234;
    const message_code status = dsp_tcf_from_string(text, &tcf, &order);
    return {status, tcf, order};
}

TEST(ThresholdText, ParserCases) {
    struct Case {
        const char* text;
        message_code status;
        int tcf, order;
    };
    // Each hex digit of the order names the test in one slot, lowest digit first: 1 LOG, 2 CSR, 3
    // SQI, 4 SIG, 5 PMI. Slots 0 to 3 stand for 0xAAAA, 0xCCCC, 0xF0F0 and 0xFF00. So "LOG & CSR |
    // SIG" is (0xAAAA & 0xCCCC) | 0xFF00 = 0xFF88, while "PMI & LOG" puts LOG in slot 0 and PMI in
    // slot 1, giving 0x8888 with order 0x51.
    const Case cases[] = {
        {"All Fail", 1, 0, 0x4321},
        {"all pass", 1, 0xFFFF, 0x4321},
        {"ALLOW", 1, 0xFFFF, 0x4321},
        {"", 1, 0xFFFF, 0x4321},
        {"  ( ) ", 1, 0xFFFF, 0x4321},
        {"Passes", 1, 0xFFFF, 0x4321},
        {"none at all", 1, 0, 0x4321},
        {"FAILED", 1, 0, 0x4321},
        {"all failing", 1, 0xFFFF, 0x4321}, // "ALL" then not the word "FAIL"
        {"LOG & CSR | SIG", 1, 0xFF88, 0x4321},
        {"(LOG | CSR) & SQI", 1, 0xEAEA, 0x4321}, // parentheses do not group
        {"log and csr or sig", 1, 0xFF88, 0x4321},
        {"SIG", 1, 0xFF00, 0x4321},
        {"LOG & LOG", 1, 0xAAAA, 0x4321},
        {"PMI & LOG", 1, 0x8888, 0x51}, // slots in table order, not text order
        {"--- | LOG", 1, 0xEEEE, 0x10},
        {"PMI | SIG | SQI | CSR", 1, 0xFFFE, 0x5432},
        {"SIG | PMI | LOG | CSR | SQI", kSyntax, 0xFFFF, 0x4321}, // four legacy names fill the slots first
        {"LOG AND", kSyntax, 0xFFFF, 0x4321},
        {"LOG XOR CSR", kSyntax, 0xFFFF, 0x4321},
        {"LOG CSR", kSyntax, 0xFFFF, 0x4321},
        {"& LOG", kSyntax, 0xFFFF, 0x4321},
        {"LOG&CSR", kSyntax, 0xFFFF, 0x4321}, // words are apart only by blanks and parentheses
        {"PMI & SIG | CSR", 1, 0xAAAA | (0xF0F0 & 0xCCCC), 0x542},
        {"LOG & PMI & SQI", 1, 0xAAAA & 0xCCCC & 0xF0F0, 0x531},
        {"PMI | SQI", 1, 0xCCCC | 0xAAAA, 0x53},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.status, c.status) << c.text;
        EXPECT_EQ(p.tcf, c.tcf) << c.text;
        EXPECT_EQ(p.order, c.order) << c.text;
    }
}

TEST(ThresholdText, ParserRefusesTextsItCannotReadWhole) {
    // The longest printed text is read whole (a copy of 60 characters would
    // cut it and give another word).
    const int longest = 0xE880;
    const std::string printed = dsp_string_from_tcf(longest, 0);
    ASSERT_GT(printed.size(), 60u);
    EXPECT_EQ(parse(printed.c_str()).tcf, longest);
    std::string text = "LOG";
    while (text.size() < 127) text += " ";
    EXPECT_EQ(parse(text.c_str()).tcf, 0xAAAA);
    // The bad word starts after 127 characters. A parser that quietly dropped the tail would see a
    // plain "LOG" and report success.
    const Parsed cut = parse((text + "| XOR").c_str());
    EXPECT_EQ(cut.status, kSyntax);
    EXPECT_EQ(cut.tcf, 0xFFFF);
    EXPECT_EQ(cut.order, 0x4321);
    // Either output pointer may be null. The other one is still written, even when the text is
    // refused.
    EXPECT_EQ(dsp_tcf_from_string("LOG", nullptr, nullptr), 1u);
    std::uint16_t order = 0;
    EXPECT_EQ(dsp_tcf_from_string("LOG XOR", nullptr, &order), kSyntax);
    EXPECT_EQ(order, 0x4321);
    // A null text is read like an empty one, which means all pass.
    EXPECT_EQ(parse(nullptr).tcf, 0xFFFF);
}

TEST(ThresholdText, PrintedForms) {
    struct Case {
        int tcf, order;
        const char* text;
    };
    // Order 0 prints with the legacy names. Order 0x1234 has SIG in slot 0 and LOG in slot 3, so
    // names come out in slot order. A slot whose digit names no test prints as ---, and 0x0001,
    // which has no factoring, prints as question marks.
    for (const Case& c :
         {Case{0xFFFF, 0x51, "All Pass"}, Case{-1, 0, "All Pass"}, Case{0, 0x51, "All Fail"},
          Case{0x8888, 0, "LOG & CSR"}, Case{0xEEEE, 0, "LOG or CSR"}, Case{0xFF88, 0, "(LOG & CSR) or SIG"},
          Case{0x8888, 0x51, "LOG & PMI"}, Case{0x0001, 0, "??? or ??? or ???"}, Case{0xAAAA, 0x9, "---"},
          Case{0x8000, 0x1234, "SIG & SQI & CSR & LOG"},
          Case{0xA0A0 | 0xC0C0 | 0xFF00, 0x0521, "(LOG & PMI) or (CSR & PMI) or ---"}}) {
        EXPECT_STREQ(dsp_string_from_tcf(c.tcf, c.order), c.text) << std::hex << c.tcf << " " << c.order;
    }
    // The longest text: four products of three or four names.
    const std::string longest = dsp_string_from_tcf(0x8000 | 0x0800 | 0x2000 | 0x4000 | 0x0080, 0);
    EXPECT_LE(longest.size(), 104u);
    EXPECT_NE(longest.find(" or "), std::string::npos);
}

// Same decisions for every combination of passing tests.
bool same_meaning(int tcf1, int order1, int tcf2, int order2) {
    // Bit 0 of the pass bits is ignored, so stepping by 2 covers the 32 combinations of the five
    // tests in bits 1 to 5.
    for (int passed = 0; passed < 64; passed += 2) {
        if (lDspThreshTest(tcf1, order1, passed) != lDspThreshTest(tcf2, order2, passed)) return false;
    }
    return true;
}

TEST(ThresholdText, EveryFactorableWordRoundTrips) {
    int checked = 0;
    for (int order : {0, 0x4321, 0x1234, 0x5321, 0x0521, 0x2150, 0x5043, 0x0005}) {
        for (int w = 1; w < 65535; ++w) {
            int32_t terms[4];
            // Words without a factoring have no readable text to parse back, so they are passed
            // over.
            if (iDspThreshMakeSumOfProds(w, terms) == 0) continue;
            const std::string text = dsp_string_from_tcf(w, order);
            const Parsed p = parse(text.c_str());
            ASSERT_EQ(p.status, 1u) << text;
            // A text of "---" names alone parses to the order word 0, which
            // means the legacy order: its meaning changes (left as it is).
            if (p.order == 0 && text.find("---") != std::string::npos &&
                text.find_first_of("LCSP") == std::string::npos) {
                // The four letters cover LOG, CSR, SQI, SIG and PMI, and "or" is lower case, so a
                // text without them holds nothing but dashes. Read back with order 0, slot 0 would
                // mean LOG, and the comparison below would fail.
                continue;
            }
            if (order == 0 || order == 0x4321) {
                // In the legacy order the parser assigns the same slots the printer used, so the
                // very same word must come back.
                ASSERT_EQ(p.tcf, w) << text;
                ASSERT_EQ(p.order, 0x4321) << text;
            } else {
                // In other orders the parser may assign different slots: 0xAAAA with order 0x1234
                // prints as "SIG" and returns as 0xFF00 with order 0x4321. Only the decisions can
                // be compared.
                ASSERT_TRUE(same_meaning(w, order, p.tcf, p.order))
                    << std::hex << w << " " << order << ": " << text << " -> " << p.tcf << " " << p.order;
            }
            ++checked;
        }
    }
    // Guards against a loop that skips nearly everything and passes without having compared
    // anything.
    EXPECT_GT(checked, 1000);
}

TEST(ThresholdText, SyntaxErrorHasItsText) {
    // The first call may give either result, depending on whether a translator was already
    // registered in this process; after it, a further call must give -1.
    const int first = dsp_lib_nls_init();
    EXPECT_TRUE(first == 0 || first == -1);
    EXPECT_EQ(dsp_lib_nls_init(), -1); // the facility has its translator
    ASSERT_NE(strmessage(kSyntax), nullptr);
    EXPECT_STREQ(strmessage(kSyntax), "Syntax error in Threshold-Control-Flag string");
    EXPECT_STREQ(strmessage(kSyntax | 0x800), strmessage(kSyntax)); // the modifier slot does not matter
    EXPECT_EQ(strmessage(0x650031), nullptr);
    EXPECT_EQ(strmessage(0x660032), nullptr);
}

TEST(ProcessorNames, EveryTableAndItsFallback) {
    char out[32];
    char names[4][16] = {"Doppler", "", "", "x"};
    // All 16 bytes are filled, so the function has to stop by itself after 15 characters, as the
    // expected "A-name-longer-t" shows.
    std::memcpy(names[2], "A-name-longer-than-15", 16); // no terminator
    struct Case {
        int mode;
        const char* text;
    };
    // Modes 12 to 15 take the four 16-character names; an empty one falls back to USER and its
    // number, counted from 1. The mode is cut to 16 bits, so 0x10001 is FFT and -1 becomes 65535,
    // which has no name.
    for (const Case& c :
         {Case{0, "PPP"}, Case{1, "FFT"}, Case{2, "RPHASE"}, Case{3, "KNMI"}, Case{4, "DPRT-1"},
          Case{5, "DPRT-2"}, Case{6, "BATCH"}, Case{7, "???"}, Case{11, "???"}, Case{12, "Doppler"},
          Case{13, "USER2"}, Case{14, "A-name-longer-t"}, Case{15, "x"}, Case{16, "???"},
          Case{0x10000 + 1, "FFT"}, Case{-1, "???"}}) {
        EXPECT_STREQ(DspStringFromPMode(out, c.mode, names[0]), c.text) << c.mode;
    }
    EXPECT_STREQ(DspStringFromPMode(out, 12, nullptr), "USER1");
    EXPECT_STREQ(DspStringFromPMode(out, 15, nullptr), "USER4");
    const char* const pols[] = {"H", "V", "Alt", "H+V", "XXX"};
    for (int p = 0; p < 5; ++p) EXPECT_STREQ(DspStringFromPol(out, p), pols[p]);
    EXPECT_STREQ(DspStringFromPol(out, 0x103), "H+V");
    const char* const phases[] = {"Fixed", "Random", "Custom", "SZ8/64", "XXXXXX"};
    for (int p = 0; p < 5; ++p) EXPECT_STREQ(DspStringFromPhaseMod(out, p), phases[p]);
    EXPECT_STREQ(DspStringFromPhaseMod(out, 0x201), "Random");
    const char* const types[] = {"Unknown", "QSM6", "QSM6_2", "QSM7", "QSM8", "QSM9", "Unknown"};
    for (int t = 4; t <= 10; ++t) EXPECT_STREQ(DspStringFromTypeEnum(out, t), types[t - 4]);
    // Polarization and phase use just the low byte, but the type does not: cut to 8 bits, 0x105
    // would be 5 and print as QSM6.
    EXPECT_STREQ(DspStringFromTypeEnum(out, 0x105), "Unknown");
}

} // namespace
