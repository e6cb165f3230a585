// SYNOP section-1 groups of a land station, a ship (BBXX) or a mobile land
// station (OOXX), taken by position and leading figure, each kind at most once:
//   IIiii     station number (skipped)      99LaLaLa QcLoLoLoLo  position of a moving station (skipped)
//   iRiXhVV   cloud base and visibility      Nddff                cloud cover and wind
//   00fff     wind speed above 99            1snTTT / 2snTdTdTd   temperature / dew point
//   3PPPP     station pressure               4PPPP                sea-level pressure
//   5appp     tendency and 3-hour change     6RRRtR               precipitation
// Only groups of exactly five characters are taken; the rest is ignored.
// A ship's or mobile station's report names its call sign in place of the
// day-hour group and gives its position in place of a station number:
//   BBXX D....D YYGGiw 99LaLaLa QcLoLoLoLo [MMMULaULo h0h0h0h0im: OOXX] section 1
// Its section 2 (222Dsvs and the sea groups) is skipped up to section 3.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/synop_parser.hpp"

#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "detail/number_text.hpp"
#include "detail/tree_values.hpp"
#include "obz/conversion.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/units.hpp"

namespace tzk::zarn {

using boost::property_tree::ptree;
using obz::detail::double_text;
using obz::detail::integer_text;
using obz::detail::put_text;

namespace {

using ::zarn::common::all_digits;

struct CodeValue {
    const char* key;
    double value;
};

// Height of the lowest cloud base by the code figure h, in metres.
constexpr CodeValue kCloudBase[10] = {{"cloud_base_under", 50},   {"cloud_base_under", 100},
                                      {"cloud_base_under", 200},  {"cloud_base_under", 300},
                                      {"cloud_base_under", 600},  {"cloud_base_under", 1000},
                                      {"cloud_base_under", 1500}, {"cloud_base_under", 2000},
                                      {"cloud_base_under", 2500}, {"cloud_base_over", 2500}};

// Horizontal visibility by the code figure VV, in km.
CodeValue visibility(unsigned vv) {
    static constexpr CodeValue k90s[10] = {{"visibility_less_km", 0.05}, {"visibility_km", 0.05},
                                           {"visibility_km", 0.2},       {"visibility_km", 0.5},
                                           {"visibility_km", 1},         {"visibility_km", 2},
                                           {"visibility_km", 4},         {"visibility_km", 10},
                                           {"visibility_km", 20},        {"visibility_more_km", 50}};
    if (vv == 0) return {"visibility_less_km", 0.1};
    if (vv <= 50) return {"visibility_km", vv / 10.0};
    if (vv <= 80) return {"visibility_km", vv - 50.0};
    if (vv <= 88) return {"visibility_km", (vv - 74.0) * 5};
    if (vv == 89) return {"visibility_more_km", 70};
    return k90s[vv - 90];
}

unsigned value_of(std::string_view figures) {
    return str2val<unsigned int>(figures);
}

// Hours of the precipitation period by the code figure tR; "/" (and any other
// non-figure) is the 24 hours before the observation.
unsigned precipitation_hours(char tr) {
    if (tr < '0' || tr > '9') return 24;
    const unsigned t = tr - '0';
    if (t <= 4) return t * 6;
    if (t <= 7) return t - 4;
    return t == 8 ? 9 : 15;
}

// Walks the report groups in order and fills the tree.
class GroupReader {
public:
    GroupReader(ptree& tree, double wind_factor, bool moving)
        : tree_(tree), wind_factor_(wind_factor), moving_(moving), station_(moving), position_(moving) {}

    void read(const std::vector<std::string>& tokens, std::size_t first) {
        bool sea_section = false;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            const std::string_view group = tokens[i];
            if (moving_ && group == "333") sea_section = false;
            if (moving_ && group.size() == 5 && group.starts_with("222")) sea_section = true;
            if (sea_section || group.size() != 5) continue;
            if (!station_ && all_digits(group)) {
                station_ = true;
            } else if (!position_ && !cloud_base_ && group.starts_with("99")) {
                // A ship's or mobile station's latitude group; its longitude
                // group follows and is no iRiXhVV group.
                position_ = true;
                ++i;
            } else if (!cloud_base_) {
                cloud_base_ = true;
                cloud_base_and_visibility(group);
            } else if (!wind_) {
                wind_ = true;
                cover_and_wind(group);
            } else {
                numbered_group(group);
            }
        }
    }

private:
    void put_double(const char* key, double value) { put_text(tree_, key, double_text(value)); }

    void cloud_base_and_visibility(std::string_view group) {
        if (all_digits(group.substr(2, 1))) {
            const CodeValue& base = kCloudBase[value_of(group.substr(2, 1))];
            put_text(tree_, base.key, integer_text(static_cast<std::int64_t>(base.value)));
        }
        if (all_digits(group.substr(3, 2))) {
            const CodeValue vis = visibility(value_of(group.substr(3, 2)));
            put_double(vis.key, vis.value);
        }
    }

    void cover_and_wind(std::string_view group) {
        if (all_digits(group.substr(0, 1)))
            put_text(tree_, "cloud_cover_okt", integer_text(value_of(group.substr(0, 1))));
        // dd 99 is a variable direction; beyond 36 there is no direction.
        if (all_digits(group.substr(1, 2)) && value_of(group.substr(1, 2)) <= 36)
            put_text(tree_, "wind_direction", std::string(group.substr(1, 2)) + "0");
        if (all_digits(group.substr(3, 2)))
            put_double("wind_speed", value_of(group.substr(3, 2)) * wind_factor_);
    }

    // Takes a numbered group the first time its leading figure comes.
    void numbered_group(std::string_view group) {
        static constexpr std::string_view kLeads[] = {"00", "1", "2", "3", "4", "5", "6"};
        for (unsigned n = 0; n < std::size(kLeads); ++n) {
            if ((taken_ & (1u << n)) || !group.starts_with(kLeads[n])) continue;
            taken_ |= 1u << n;
            read_numbered(n, group);
            return;
        }
    }

    void read_numbered(unsigned n, std::string_view group) {
        switch (n) {
        case 0:
            if (all_digits(group.substr(2, 3)))
                put_double("wind_speed", value_of(group.substr(2, 3)) * wind_factor_);
            break;
        case 1:
            temperature("temperature", group);
            break;
        case 2:
            temperature("dewpoint", group);
            break;
        case 3:
            pressure("station_pressure_mb", group);
            break;
        case 4:
            // 4a3hhh of a high station (a3 = 1, 2, 5, 7 or 8) is the height of
            // a standard isobaric surface, no sea-level pressure.
            if (group[1] == '0' || group[1] == '9') pressure("sea_level_pressure_mb", group);
            break;
        case 5:
            if (all_digits(group.substr(1, 1)))
                put_text(tree_, "pressure_tendency", integer_text(value_of(group.substr(1, 1))));
            if (all_digits(group.substr(2, 3)))
                put_double("pressure_3h_change_mb", value_of(group.substr(2, 3)) * 0.1);
            break;
        case 6:
            precipitation(group);
            break;
        }
    }

    // snTTT in tenths of a degree, sn 1 negative. Other signs are no
    // temperature: 29UUU is the relative humidity.
    void temperature(const char* key, std::string_view group) {
        if (group[1] != '0' && group[1] != '1') return;
        if (!all_digits(group.substr(2, 3))) return;
        const double value = value_of(group.substr(2, 3)) * 0.1;
        put_double(key, group[1] == '1' ? -value : value);
    }

    // PPPP in tenths of a hPa with the thousands left out.
    void pressure(const char* key, std::string_view group) {
        if (!all_digits(group.substr(1, 3))) return;
        double value = value_of(group.substr(1, 3));
        if (value < 500) value += 1000;
        if (all_digits(group.substr(4, 1))) value += value_of(group.substr(4, 1)) / 10.0;
        put_double(key, value);
    }

    void precipitation(std::string_view group) {
        if (!all_digits(group.substr(1, 3))) return;
        const unsigned rrr = value_of(group.substr(1, 3));
        put_double("precipitation_mm", rrr <= 989 ? rrr : (rrr - 990) / 10.0);
        put_text(tree_, "precipitation_time_h", integer_text(precipitation_hours(group[4])));
    }

    ptree& tree_;
    double wind_factor_;
    bool moving_;
    bool station_, position_, cloud_base_ = false, wind_ = false;
    unsigned taken_ = 0; // numbered groups already taken, one bit each
};

bool is_moving_station(const std::vector<std::string>& tokens) {
    return !tokens.empty() && (tokens[0] == "BBXX" || tokens[0] == "OOXX");
}

[[noreturn]] void refuse(const std::vector<std::string>& tokens, const char* what, std::size_t at) {
    std::string text = "SYNOP " + tokens[0] + " report of " + tokens[1] + ": " + what;
    text += at < tokens.size() ? ", found \"" + tokens[at] + "\"" : " missing";
    throw std::out_of_range(text);
}

// 99LaLaLa and QcLoLoLoLo in tenths of a degree; the quadrant Qc is 1 (north,
// east), 3 (south, east), 5 (south, west) or 7 (north, west).
void read_position(const std::vector<std::string>& tokens, std::size_t at, ptree& tree) {
    const std::string_view la = at < tokens.size() ? std::string_view(tokens[at]) : std::string_view();
    if (la.size() != 5 || !la.starts_with("99") || !all_digits(la) || value_of(la.substr(2)) > 900)
        refuse(tokens, "latitude group 99LaLaLa", at);
    const std::string_view lo =
        at + 1 < tokens.size() ? std::string_view(tokens[at + 1]) : std::string_view();
    if (lo.size() != 5 || !all_digits(lo) || (lo[0] != '1' && lo[0] != '3' && lo[0] != '5' && lo[0] != '7') ||
        value_of(lo.substr(1)) > 1800)
        refuse(tokens, "longitude group QcLoLoLoLo", at + 1);
    const double latitude = value_of(la.substr(2)) / 10.0, longitude = value_of(lo.substr(1)) / 10.0;
    // No negative zero: it would write a station key of its own.
    const bool south = (lo[0] == '3' || lo[0] == '5') && latitude != 0;
    const bool west = (lo[0] == '5' || lo[0] == '7') && longitude != 0;
    put_text(tree, "latitude", double_text(south ? -latitude : latitude));
    put_text(tree, "longitude", double_text(west ? -longitude : longitude));
}

} // namespace

SynopParser::SynopParser(const std::vector<std::string>& tokens_in) : MessageParser(tokens_in) {
    put_text(tree, "type", "SYNOP");
    const bool moving = is_moving_station(tokens);
    const std::size_t day_at = moving ? 2 : 1;
    if (tokens.size() <= day_at) return;
    const std::string& day_hour = tokens[day_at];
    if (!day_hour.empty() && day_hour.size() < 4)
        throw std::out_of_range("SYNOP day-hour group too short: \"" + day_hour + "\"");
    move_to_report_day(std::string_view(day_hour).substr(0, 2));
    std::string stamp = boost::gregorian::to_iso_string(date);
    if (day_hour.size() >= 2) stamp += std::string_view(day_hour).substr(2, 2);
    stamp += "00";
    put_text(tree, "yyyymmddhhmm", stamp);
    // Wind indicator iw: 0 and 1 are m/s, 3 and 4 knots.
    const unsigned iw =
        str2val<unsigned int>(day_hour.size() >= 4 ? std::string_view(day_hour).substr(4, 1) : "");
    const double wind_factor = iw < 2 ? 1 : ::zarn::common::kMetresPerSecondPerKnot;

    std::size_t first = day_at + 1;
    if (moving) {
        read_position(tokens, first, tree);
        // A mobile land station adds its Marsden square and its elevation.
        first += tokens[0] == "OOXX" ? 4 : 2;
    }
    GroupReader(tree, wind_factor, moving).read(tokens, first);
}

std::string SynopParser::source_id() const {
    const std::size_t at = is_moving_station(tokens) ? 1 : 2;
    return tokens.size() > at ? tokens[at] : std::string{};
}

std::string SynopParser::source_id_name() const {
    return "wmo_code";
}

SynopParser::~SynopParser() = default;

} // namespace tzk::zarn
