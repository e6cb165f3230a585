// METAR groups recognised, with their units converted to m/s, km, m and hPa:
//   24010KT, 24010G20KT, 240100KT, VRB03KT, 05MPS   wind (first group only)
//   CAVOK                                          visibility >10 km, clear sky
//   0800, 9999                                     visibility in metres
//   +TSRA, -SHRASN, FG, VCFG                       present weather
//   FEW020, BKN015CB, VV001, NSC                   cloud layers
//   12/08, M05/M12, 05/M02, 12/, M58///            temperature and dew point
//   Q1013, A2992                                   QNH (altimeter setting)
// Every other group is ignored. Remarks (RMK) and trends (BECMG, TEMPO,
// NOSIG) describe no observed condition: the report ends there.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/metar_parser.hpp"

#include <optional>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "detail/number_text.hpp"
#include "detail/tree_values.hpp"
#include "obz/conversion.hpp"
#include "zarn/common/c_numbers.hpp"
#include "zarn/common/units.hpp"
#include "obz/report_codes.hpp"

namespace tzk::zarn {

using obz::detail::append_child;
using obz::detail::double_text;
using obz::detail::integer_text;
using obz::detail::put_text;

namespace {

using ::zarn::common::all_digits;

constexpr double kFootHundredsInM = 30.48;
constexpr double kInHgHundredthsPerHpa = 2.953;

// The index of the station: a correction word may stand in front of it
// ("METAR COR LOWW 101250Z ...").
std::size_t station_index(const std::vector<std::string>& tokens) {
    return tokens.size() > 2 && tokens[1] == "COR" ? 2 : 1;
}

bool ends_observation(const std::string& token) {
    return token == "RMK" || token == "BECMG" || token == "TEMPO" || token == "NOSIG";
}

std::string_view piece(std::string_view text, std::size_t pos, std::size_t count = std::string_view::npos) {
    return pos <= text.size() ? text.substr(pos, count) : std::string_view{};
}

} // namespace

MetarParser::MetarParser(const std::vector<std::string>& tokens_in) : MessageParser(tokens_in) {
    put_text(tree, "type", "METAR");
    const std::size_t first_group = station_index(tokens) + 2;
    if (tokens.size() < first_group) return;
    read_day_time(tokens[first_group - 1]);

    bool wind = false, cavok = false, visibility = false, weather = false, clouds = false;
    bool temperature = false, pressure = false;
    for (std::size_t i = first_group; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (ends_observation(token)) break;
        if (!wind && wind_group(token)) {
            wind = true;
            continue;
        }
        if (!cavok) {
            if (!visibility && !weather && token == "CAVOK") {
                cavok = true;
                continue;
            }
            if (!visibility && visibility_group(token)) {
                visibility = true;
                continue;
            }
            if (weather_group(token)) {
                weather = true;
                continue;
            }
            if (cloud_group(token)) {
                clouds = true;
                continue;
            }
        }
        if (!temperature && temperature_group(token)) {
            temperature = true;
            continue;
        }
        if (!pressure && pressure_group(token)) pressure = true;
    }

    if (cavok) {
        if (tree.find("visibility_km") == tree.not_found() &&
            tree.find("visibility_more_km") == tree.not_found())
            put_text(tree, "visibility_more_km", double_text(10));
        if (!clouds) {
            boost::property_tree::ptree& layer = append_child(tree, "clouds");
            put_text(layer, "coverage", "clear sky");
            put_text(layer, "coverage_okt", integer_text(0));
        }
    }
}

std::string MetarParser::source_id() const {
    const std::size_t i = station_index(tokens);
    return i < tokens.size() ? tokens[i] : std::string{};
}

std::string MetarParser::source_id_name() const {
    return "icao_station";
}

MetarParser::~MetarParser() = default;

void MetarParser::read_day_time(const std::string& token) {
    if (!token.empty() && token.size() < 4)
        throw std::out_of_range("METAR day-time group too short: \"" + token + "\"");
    move_to_report_day(piece(token, 0, 2));
    std::string stamp = boost::gregorian::to_iso_string(date);
    stamp += piece(token, 2, 2);
    stamp += piece(token, 4, 2);
    put_text(tree, "yyyymmddhhmm", stamp);
}

// dddff[f][Gff[f]]KT or MPS. A group with its unit but too few digits to
// hold a speed is still the wind group; it is marked as undecoded instead of
// failing the whole report.
bool MetarParser::wind_group(const std::string& token) {
    std::string_view body = token;
    double factor = 1;
    if (body.ends_with("KT")) {
        factor = ::zarn::common::kMetresPerSecondPerKnot;
        body.remove_suffix(2);
    } else if (body.ends_with("MPS")) {
        body.remove_suffix(3);
    } else {
        return false;
    }
    if (body.size() >= 3 && all_digits(body.substr(0, 3)))
        put_text(tree, "wind_direction", integer_text(str2val<unsigned int>(body.substr(0, 3))));
    std::string_view speed = piece(body, 3);
    speed = speed.substr(0, speed.find('G'));
    if ((speed.size() == 2 || speed.size() == 3) && all_digits(speed)) {
        put_text(tree, "wind_speed", double_text(str2val<double>(speed) * factor));
    } else if (speed.empty() || speed.find_first_not_of('/') != std::string_view::npos) {
        // "//" is a speed not reported; anything else could not be read.
        tree.push_back({"undecoded", boost::property_tree::ptree(token)});
    }
    return true;
}

bool MetarParser::visibility_group(const std::string& token) {
    if (token.ends_with("SM") || token.ends_with("KM")) return false;
    if (token.size() != 4 || !all_digits(token)) return false;
    if (token == "9999") {
        put_text(tree, "visibility_more_km", double_text(10));
    } else {
        put_text(tree, "visibility_km", double_text(str2val<double>(token) / 1000));
    }
    return true;
}

bool MetarParser::weather_group(const std::string& token) {
    using namespace obz;
    std::string_view rest = token;
    const auto* intensity = get_element(intensity_table, rest);
    if (intensity) rest.remove_prefix(std::char_traits<char>::length(intensity->code));
    const auto* descriptor = get_element(descriptor_table, rest);
    if (descriptor) rest.remove_prefix(std::char_traits<char>::length(descriptor->code));
    const MapElement<WPrecipitation>* precipitation = nullptr;
    const MapElement<WObscuration>* obscuration = nullptr;
    const MapElement<WPhenomena>* phenomena = nullptr;
    if (!rest.empty() && (precipitation = get_element(precipitation_table, rest)))
        rest.remove_prefix(std::char_traits<char>::length(precipitation->code));
    if (!rest.empty() && (obscuration = get_element(obscuration_table, rest)))
        rest.remove_prefix(std::char_traits<char>::length(obscuration->code));
    if (!rest.empty()) phenomena = get_element(phenomena_table, rest);

    const bool thunderstorm = descriptor && descriptor->value == WDescriptor::thunderstorm;
    if (!(precipitation || obscuration || phenomena || thunderstorm)) return false;

    boost::property_tree::ptree& group = append_child(tree, "weather");
    if (intensity) put_text(group, "intensity", intensity->code);
    if (descriptor) put_text(group, "descriptor", descriptor->code);
    if (precipitation) put_text(group, "precipitation", precipitation->code);
    if (obscuration) put_text(group, "obscuration", obscuration->code);
    if (phenomena) put_text(group, "phenomena", phenomena->code);
    return true;
}

bool MetarParser::cloud_group(const std::string& token) {
    using namespace obz;
    const auto* cover = get_element(cloud_cover_table, token);
    if (!cover) return false;
    std::string_view rest = token;
    rest.remove_prefix(std::char_traits<char>::length(cover->code));

    boost::property_tree::ptree& layer = append_child(tree, "clouds");
    put_text(layer, "coverage", cover->code);
    put_text(layer, "coverage_okt", integer_text(static_cast<std::int32_t>(cover->value)));
    if (rest.size() >= 3 && all_digits(rest.substr(0, 3))) {
        put_text(layer, "height_m", double_text(str2val<double>(rest.substr(0, 3)) * kFootHundredsInM));
        rest.remove_prefix(3);
    }
    if (!rest.empty()) {
        if (const auto* genus = get_element(cloud_type_table, rest)) put_text(layer, "type", genus->code);
    }
    return true;
}

// TT/DD, MTT/MDD, TT/MDD or MTT/DD, M marking a negative value. A missing
// dew point (TT/, MTT/, or solidi as in TT///) keeps the temperature.
bool MetarParser::temperature_group(const std::string& token) {
    const std::string_view text = token;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    // One value: an optional M and two digits, the whole piece.
    auto value_of = [](std::string_view v) -> std::optional<double> {
        const bool negative = v.starts_with('M');
        if (negative) v.remove_prefix(1);
        if (v.size() != 2 || !all_digits(v)) return std::nullopt;
        const double value = str2val<double>(v);
        return negative ? -value : value;
    };
    const auto temperature = value_of(text.substr(0, slash));
    if (!temperature) return false;
    const std::string_view dew = text.substr(slash + 1);
    const bool dew_missing = dew.empty() || dew == "//";
    const auto dewpoint = dew_missing ? std::nullopt : value_of(dew);
    if (!dew_missing && !dewpoint) return false;
    put_text(tree, "temperature", double_text(*temperature));
    if (dewpoint) put_text(tree, "dewpoint", double_text(*dewpoint));
    return true;
}

// Q1013 is the QNH in hPa, A2992 the same altimeter setting in hundredths of
// an inch of mercury; both are stored as the QNH in hPa.
bool MetarParser::pressure_group(const std::string& token) {
    if (token.size() != 5 || !(token[0] == 'Q' || token[0] == 'A')) return false;
    const std::string_view value = std::string_view(token).substr(1);
    if (!all_digits(value)) return false;
    const double number = str2val<double>(value);
    put_text(tree, "sea_level_pressure_mb",
             double_text(token[0] == 'Q' ? number : number / kInHgHundredthsPerHpa));
    return true;
}

} // namespace tzk::zarn
