// The product type table and the questions asked of it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstdint>
#include <cstring>

#include "product_types.h"
#include "ymds_time.h"

namespace {

// Answers questions about product types from one constant table in which type t is row t - 1. Two
// lookups feed the queries: the name functions use the low 16 bits of the type, the predicates the
// whole value, and a type outside the table gets a fixed default. Compile-time checks keep the
// ranks unique and the geographic bit in step with the geometry. The exceptions to this read-only
// design are send_name and iProductOfRank, which keep unguarded process-wide state.
enum Capability : unsigned {
    kCartesian = 1u << 0,
    kPixSize = 1u << 1,
    kForecast = 1u << 2,
    kConfigurable = 1u << 3,
    kIngest = 1u << 4,
    kDataIn = 1u << 5,
    kDisplay = 1u << 6,
    kGeoRef = 1u << 7,
};

struct ProductType {
    const char* name16;
    // Also the key that iprod_type matches, so no name may be the beginning of another, or the row
    // order would decide.
    const char* name5;
    // Exactly three characters; send_name copies three bytes without looking at the length.
    const char* name3;
    int geometry;
    // Zero-based position in the rank order, unique over the table.
    int rank;
    int apo; // 0: none
    unsigned caps;
};

constexpr unsigned C = kCartesian, P = kPixSize, F = kForecast, K = kConfigurable, I = kIngest, D = kDataIn,
                   S = kDisplay, G = kGeoRef;

// Row t - 1 is type t.
constexpr std::array<ProductType, PRODUCT_TYPE_COUNT> kTypes = {{
    {"PPI", "PPI", "PPI", 1, 14, 9, C | P | F | K | I | D | S | G},
    {"RHI", "RHI", "RHI", 2, 18, 0, C | P | K | I | D | S},
    {"CAPPI", "CAPPI", "CAP", 5, 2, 2, C | P | F | K | I | D | S | G},
    {"Cross Section", "XSECT", "XSE", 4, 36, 0, C | P | K | I | D | S},
    {"Echo Tops", "TOPS", "TOP", 3, 29, 19, C | P | F | K | I | D | S | G},
    {"Tracking", "TRACK", "TRA", 3, 30, 20, P | K | S | G},
    {"Hourly Rainfall", "RAIN1", "RN1", 3, 15, 10, C | P | K | S | G},
    {"N Hours Rainfall", "RAINN", "RNN", 3, 16, 11, C | P | K | S | G},
    {"Vol. Vel. Proc.", "VVP", "VVP", 6, 33, 0, K | I | D | S},
    {"Vert.Int. Liquid", "VIL", "VIL", 3, 32, 22, C | P | F | K | I | D | S | G},
    {"Wind Shear", "SHEAR", "SHE", 3, 20, 13, C | P | F | K | I | D | S | G},
    {"Warning", "WARN", "WRN", 3, 34, 23, P | K | S | G},
    {"CATCH", "CATCH", "CAT", 3, 3, 3, P | K | S | G},
    {"Range-Time Disp.", "RTI", "RTI", 8, 19, 0, C | P | K | I | D | S},
    {"Raw Data", "RAW", "RAW", 6, 17, 0, P | K | I},
    {"Max with panels", "MAX", "MAX", 3, 11, 0, C | P | K | I | D | S | G},
    {"User Map", "USER", "USE", 3, 37, 21, C | P | S | G},
    {"User Section", "VUSER", "VUS", 4, 38, 0, C | P | S},
    {"User Other", "OTHER", "OTH", 6, 39, 0, P | S},
    {"Status", "STAT", "STA", 6, 24, 0, P},
    {"Shear Line", "SLINE", "SLI", 3, 21, 14, P | K | I | D | S | G},
    {"Horizontal Wind", "WIND", "WND", 3, 35, 24, K | I | D | S | G},
    {"Beam Pattern", "BEAM", "BEA", 7, 1, 0, C | P | K | I | D | S},
    {"Text", "TEXT", "TXT", 6, 27, 0, P | S},
    {"Forecast", "FCAST", "FCA", 3, 6, 4, P | K | S | G},
    {"Multi-Doppler", "NDOP", "NDP", 5, 13, 8, P | K | S | G},
    {"Image", "IMAGE", "IMG", 6, 9, 0, P | S},
    {"Composite", "COMP", "COM", 6, 4, 0, P | K | S},
    {"TDWR", "TDWR", "TDW", 3, 26, 17, P | S | G},
    {"GAGE", "GAGE", "GAG", 3, 7, 5, P | S | G},
    {"DWELL", "DWELL", "DWE", 6, 5, 0, C | P | K | S},
    {"Surface Rainfall", "SRI", "SRI", 3, 22, 15, C | P | F | K | I | D | S | G},
    {"Echo Base", "BASE", "BAS", 3, 0, 1, C | P | F | K | I | D | S | G},
    {"Height of Max Z", "HMAX", "HMX", 3, 8, 6, C | P | F | K | I | D | S | G},
    {"Vel. Az. Display", "VAD", "VAD", 6, 31, 0, K | I | D | S},
    {"Echo Thickness", "THICK", "THK", 3, 28, 18, C | P | F | K | I | D | S | G},
    {"Satellite", "SAT", "SAT", 3, 23, 12, C | P | F | S | G},
    {"Layer Average", "LAYER", "LAY", 3, 10, 7, C | P | F | K | I | D | S | G},
    {"OBZ", "OBZ", "OBZ", 3, 25, 16, P | S | G},
    {"MeltingLayer Alt", "MLHGT", "MHG", 3, 12, 0, C | P | K | I | D | S | G},
}};

// Distinct ranks within 0 to count - 1 fill every place, so the reverse map in iProductOfRank has
// no gaps. Two rows sharing a rank stop the build.
constexpr bool ranks_are_a_permutation() {
    std::array<bool, PRODUCT_TYPE_COUNT> seen{};
    for (const auto& t : kTypes) {
        // The range is tested before the rank is used as an index.
        if (t.rank < 0 || t.rank >= PRODUCT_TYPE_COUNT || seen[t.rank]) return false;
        seen[t.rank] = true;
    }
    return true;
}
static_assert(ranks_are_a_permutation());

// lProductIsGeoRef decides by geometry and not by the capability bit, so a new row must set both
// consistently; geometries 1, 3 and 5 are the geographic ones.
constexpr bool georef_follows_geometry() {
    for (const auto& t : kTypes) {
        const bool geo = t.geometry == 1 || t.geometry == 3 || t.geometry == 5;
        if (geo != ((t.caps & kGeoRef) != 0)) return false;
    }
    return true;
}
static_assert(georef_follows_geometry());

// The row of a name function's type (low 16 bits), or null.
const ProductType* by_name_type(int type) {
    // Higher bits are ignored: 65537 is named like type 1, whereas by_type finds no row for it.
    const unsigned t = static_cast<unsigned>(type) & 0xFFFFu;
    return t >= 1 && t <= PRODUCT_TYPE_COUNT ? &kTypes[t - 1] : nullptr;
}

// The row of a predicate's type (the whole value, unsigned), or null.
const ProductType* by_type(int type) {
    // A negative type becomes a very large unsigned number, so the one range test rejects it too.
    const unsigned t = static_cast<unsigned>(type);
    return t >= 1 && t <= PRODUCT_TYPE_COUNT ? &kTypes[t - 1] : nullptr;
}

// An unknown type has no capability. lProductHasPixSize bypasses this function because it answers
// yes for unknown types.
bool has(int type, unsigned cap) {
    const ProductType* t = by_type(type);
    return t != nullptr && (t->caps & cap) != 0;
}

constexpr int kRaw = 15;
constexpr int kStat = 20;
constexpr std::uint32_t kNameBase = 33;
constexpr std::uint32_t kNameCycle = kNameBase * kNameBase * kNameBase * kNameBase; // 1,185,921
// Digits and capitals without I, O and Q, which makes 33 symbols.
constexpr char kNameDigits[] = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
static_assert(sizeof kNameDigits - 1 == kNameBase);

// Process-wide and unguarded: one thread calls these at a time.
std::array<int, PRODUCT_TYPE_COUNT> g_type_of_rank{};
bool g_ranks_built = false;
// The marker cannot come back by counting, since the counter stays below kNameCycle once it is
// seeded.
std::uint32_t g_name_counter = 0xFFFFFFFFu; // unset
// Three letters of the type, four base-33 digits and the terminator.
char g_name[8];

} // namespace

extern "C" const char* sproduct_name16(int type) noexcept {
    const ProductType* t = by_name_type(type);
    return t != nullptr ? t->name16 : "UNKNOWN PRODUCT";
}

extern "C" const char* sproduct_name5(int type) noexcept {
    const ProductType* t = by_name_type(type);
    return t != nullptr ? t->name5 : "?????";
}

extern "C" const char* sProductName3(int type) noexcept {
    const ProductType* t = by_name_type(type);
    return t != nullptr ? t->name3 : "XXX";
}

// Matches when the text begins with a table name, case included, and ignores what follows: "RAW 5"
// gives 15. Null, empty and unmatched text give 0.
extern "C" int iprod_type(const char* text) noexcept {
    if (text == nullptr) return 0;
    for (int i = 0; i < PRODUCT_TYPE_COUNT; ++i) {
        const char* name = kTypes[i].name5;
        if (std::strncmp(text, name, std::strlen(name)) == 0) return i + 1;
    }
    return 0;
}

// Returns the shared buffer, which the next call overwrites, so a caller that keeps the name must
// copy it. Names differ by a counter that runs across types and repeats after 1,185,921 calls.
extern "C" const char* send_name(int type) noexcept {
    std::memcpy(g_name, sProductName3(type), 3);
    // The first call seeds the counter from the clock, so a restarted process does not begin at
    // the same name each time. The mask keeps the seed from equaling the marker.
    if (g_name_counter == 0xFFFFFFFFu) {
        std::uint32_t now = 0;
        getbtime(&now);
        g_name_counter = now & 0x0FFFFFFFu;
    }
    g_name_counter = (g_name_counter + 1) % kNameCycle;
    std::uint32_t n = g_name_counter;
    // Filled from the right, lowest digit last: a counter of 34 is 1 * 33 + 1 and reads 0011.
    for (int pos = 6; pos >= 3; --pos) {
        g_name[pos] = kNameDigits[n % kNameBase];
        n /= kNameBase;
    }
    g_name[7] = '\0';
    return g_name;
}

extern "C" int iProductGeometry(int type) noexcept {
    const ProductType* t = by_type(type);
    return t != nullptr ? t->geometry : PRODUCT_GEOM_NO_IMAGE;
}

extern "C" int lProductIsGeoRef(int type) noexcept {
    const int g = iProductGeometry(type);
    return g == PRODUCT_GEOM_PPI || g == PRODUCT_GEOM_GRID || g == PRODUCT_GEOM_CAPPI;
}

// An unknown type gives 0, which is also the rank of type 33, so the result cannot serve as a
// validity test.
extern "C" int iRankOfProduct(int type) noexcept {
    const ProductType* t = by_type(type);
    return t != nullptr ? t->rank : 0;
}

// Inverse of iRankOfProduct. A rank outside the table, negative ones included, gives type 1. The
// map is built on the first valid call.
extern "C" int iProductOfRank(int rank) noexcept {
    const unsigned r = static_cast<unsigned>(rank);
    if (r >= PRODUCT_TYPE_COUNT) return 1;
    if (!g_ranks_built) {
        for (int i = 0; i < PRODUCT_TYPE_COUNT; ++i) g_type_of_rank[kTypes[i].rank] = i + 1;
        g_ranks_built = true;
    }
    return g_type_of_rank[r];
}

extern "C" int iproduct_to_apoindex(int type) noexcept {
    const unsigned t = static_cast<unsigned>(type);
    return t >= 1 && t <= 39 ? kTypes[t - 1].apo : 0;
}

extern "C" int iapoindex_to_product(int index) noexcept {
    // Index 0 must be refused here: it marks rows without an index, and the loop would return the
    // first of those.
    if (index < 1 || index > 24) return 0;
    for (int i = 0; i < PRODUCT_TYPE_COUNT; ++i) {
        if (kTypes[i].apo == index) return i + 1;
    }
    return 0;
}

extern "C" int bProductIsCartesian(int type) noexcept {
    return has(type, kCartesian);
}

extern "C" int lProductHasPixSize(int type) noexcept {
    const ProductType* t = by_type(type);
    // Unknown types count as having a pixel size, unlike in the other capability queries.
    return t == nullptr || (t->caps & kPixSize) != 0;
}

extern "C" int lProductCanForecast(int type) noexcept {
    return static_cast<unsigned>(type) <= 38 && has(type, kForecast);
}

extern "C" int lProductCanBeConfigured(int type) noexcept {
    return has(type, kConfigurable);
}

extern "C" int lProductCanBeScheduled(int type) noexcept {
    return has(type, kConfigurable);
}

extern "C" int lProductUsesIngest(int type) noexcept {
    return has(type, kIngest);
}

extern "C" int lProductUsesDataIn(int type) noexcept {
    // RAW is the one row with the ingest bit but without the data-in bit, so excluding it by
    // number matches the table.
    return type != kRaw && has(type, kIngest);
}

extern "C" int lProductCanBeDisplayed(int type) noexcept {
    // Tests by exclusion, so a type outside the table is reported as displayable.
    return type != kRaw && type != kStat;
}

// Tells whether products of type input may feed a product of type consumer. Consumers not listed
// in the switch accept nothing; RAIN1 (7), for example, takes types 3 and 32.
extern "C" int lProductCanBeInput(int input, int consumer) noexcept {
    // Inputs accepted by each consuming type, by type number.
    static constexpr int kTrackWarn[] = {1, 3, 5, 7, 8, 9, 10, 11, 13, 16, 17, 32, 33, 34, 36, 37, 38, 40};
    static constexpr int kRain1[] = {3, 32};
    static constexpr int kFcast[] = {1, 3, 5, 10, 11, 17, 32, 33, 34, 36, 37, 38};
    static constexpr int kCompDwell[] = {1, 3, 5, 7, 10, 11, 12, 16, 17, 32, 33, 34, 36, 37, 38};
    auto in = [input](const auto& list) {
        for (int t : list) {
            if (t == input) return 1;
        }
        return 0;
    };
    switch (consumer) {
    case 6:
    case 12:
        return in(kTrackWarn);
    case 7:
        return in(kRain1);
    case 25:
        return in(kFcast);
    case 28:
    case 31:
        return in(kCompDwell);
    default:
        return 0;
    }
}
