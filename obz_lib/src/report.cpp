// Report, Weather and Clouds from an observation tree, and the report dump.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "obz/report.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include "detail/tree_values.hpp"
#include "obz/utc_clock.hpp"

namespace tzk::zarn::obz {

using boost::property_tree::ptree;
using namespace detail;

// Turns an observation tree into typed Report, Weather and Clouds values and writes them as an
// indented text dump. The Report constructor reads its numbers through the typed tree readers, so
// a missing or unconvertible number leaves its field empty, and it builds one Weather or Clouds
// per child of that key, in tree order. On output the code tables turn the stored values back into
// words. The indentation travels in the stream's own word at indent_idx, which the station dump
// raises around each nested report.
const int indent_idx = std::ios_base::xalloc();

namespace {

// An absent key and a code without a row both give nullopt, so the caller cannot tell them apart.
template <class T>
std::optional<T> exact_code(const ptree& tree, const std::string& key) {
    const std::string* text = text_of(tree, key);
    if (!text) return std::nullopt;
    const MapElement<T>* row = find_exact(code_table<T>(), *text);
    return row ? std::optional<T>(row->value) : std::nullopt;
}

// Null when no row has the value. Both dump functions test for that, since streaming a null char
// pointer is undefined.
template <class T>
const char* description(T value) {
    const MapElement<T>* row = find_value(code_table<T>(), value);
    return row ? row->description : nullptr;
}

// A type of its own, so that a width is streamed as blanks and not as digits.
struct Indent {
    long blanks;
};

std::ostream& operator<<(std::ostream& os, Indent indent) {
    for (long i = 0; i < indent.blanks; ++i) os.put(' ');
    return os;
}

// An optional number: one blank, then the number in the stream's notation.
template <class T>
void optional_line(std::ostream& os, Indent ind, const char* label, const std::optional<T>& value,
                   const char* unit) {
    if (value) os << ind << label << ' ' << *value << unit << std::endl;
}

const char* type_name(ReportType type) {
    switch (type) {
    case ReportType::metar:
        return "METAR";
    case ReportType::synop:
        return "SYNOP";
    default:
        return "UNKNOWN";
    }
}

// Words are joined by single blanks with none in front of the first: light intensity, SH and RA
// give "Weather: light shower rain".
void dump_weather(std::ostream& os, const Weather& w) {
    os << "Weather: ";
    bool first = true;
    auto word = [&](const char* text) {
        if (!text) return;
        if (!first) os << ' ';
        os << text;
        first = false;
    };
    // Moderate has a description in the table but is left unsaid: moderate rain reads "Weather:
    // rain".
    if (w.intensity != WIntensity::moderate) word(description(w.intensity));
    if (w.descriptor) word(description(*w.descriptor));
    if (w.precipitation) word(description(*w.precipitation));
    if (w.obscuration) word(description(*w.obscuration));
    if (w.phenomena) word(description(*w.phenomena));
}

void dump_clouds(std::ostream& os, const Clouds& c) {
    os << "Clouds: ";
    const MapElement<CloudCover>* cover = c.coverage ? get_element(cloud_cover_table, *c.coverage) : nullptr;
    bool wrote = false;
    auto height = [&] { os << "at " << ' ' << *c.height_m << " meters"; };
    // 9 is the value of the VV row and 10 the constructor's mark for no okta value. Neither is a
    // number of eighths, so these layers fall through to the coverage word: VV at 30.48 m gives
    // "(sky is obscured) at  30.48 meters". The table lookup sends other values without a row,
    // such as 12, the same way.
    if (c.coverage_okt != 9 && c.coverage_okt != 10 &&
        find_value(cloud_cover_table, static_cast<CloudCover>(c.coverage_okt))) {
        os << "cover: " << c.coverage_okt << " okt";
        wrote = true;
        if (cover) os << " (" << cover->description << ")";
        if (c.height_m) {
            os << ' ';
            height();
        }
    } else if (cover) {
        os << "(" << cover->description << ")";
        wrote = true;
        if (c.height_m) {
            os << ' ';
            height();
        }
    } else if (c.height_m) {
        height();
        wrote = true;
    }
    if (c.type) {
        if (const char* genus = description(*c.type)) {
            // The blank lands in front of the comma: 6 okt of BKN at 457.2 m with CB ends in "at
            // 457.2 meters , type: cumulonumbus".
            if (wrote) os << ' ';
            os << ", type: " << genus;
        }
    }
}

} // namespace

Weather::Weather(const ptree& tree) {
    // Without the key or a matching row, `intensity` keeps its default; the other members become
    // empty instead.
    if (const std::string* text = text_of(tree, "intensity")) {
        if (const auto* row = get_element(intensity_table, *text)) intensity = row->value;
    }
    descriptor = exact_code<WDescriptor>(tree, "descriptor");
    precipitation = exact_code<WPrecipitation>(tree, "precipitation");
    obscuration = exact_code<WObscuration>(tree, "obscuration");
    phenomena = exact_code<WPhenomena>(tree, "phenomena");
}

Clouds::Clouds(const ptree& tree) {
    // 10 lies outside the table's values 0 to 9 and marks an absent or unconvertible number, which
    // dump_clouds checks for. A default of 0 would read as a clear sky.
    coverage_okt = int32_of(tree, "coverage_okt").value_or(10);
    if (const std::string* text = text_of(tree, "coverage")) coverage = *text;
    height_m = double_of(tree, "height_m");
    type = exact_code<CloudType>(tree, "type");
}

Report::Report(const ptree& tree) : time(utc_now()) {
    // Only a stamp of exactly 12 characters replaces the current time: "202403011250" is parsed as
    // "20240301T1250". A shorter one, as from a day-time group without minutes, leaves the clock's
    // time in place.
    if (const std::string* stamp = text_of(tree, "yyyymmddhhmm"); stamp && stamp->size() == 12)
        time = boost::posix_time::from_iso_string(stamp->substr(0, 8) + "T" + stamp->substr(8));
    if (const std::string* text = text_of(tree, "type")) {
        if (*text == "METAR")
            type = ReportType::metar;
        else if (*text == "SYNOP")
            type = ReportType::synop;
    }
    if (const std::string* text = text_of(tree, "message")) message = *text;
    wind_direction = double_of(tree, "wind_direction");
    wind_speed = double_of(tree, "wind_speed");
    temperature = double_of(tree, "temperature");
    dewpoint = double_of(tree, "dewpoint");
    station_pressure = double_of(tree, "station_pressure_mb");
    sea_level_pressure = double_of(tree, "sea_level_pressure_mb");
    pressure_3h_change = double_of(tree, "pressure_3h_change_mb");
    if (auto tendency = int32_of(tree, "pressure_tendency"))
        pressure_tendency = static_cast<pressure_change>(*tendency);
    precipitation = double_of(tree, "precipitation_mm");
    precipitation_time = uint32_of(tree, "precipitation_time_h");
    // With several visibility keys present, the exact value wins over a bound, and "less than"
    // over "more than".
    if (auto km = double_of(tree, "visibility_km"))
        visibility = Visibility{Visibility::exact, *km};
    else if (auto less = double_of(tree, "visibility_less_km"))
        visibility = Visibility{Visibility::less_than, *less};
    else if (auto more = double_of(tree, "visibility_more_km"))
        visibility = Visibility{Visibility::more_than, *more};
    // These keys may occur many times, and text_of reaches just one child per key, so all children
    // are walked.
    for (const auto& [key, child] : tree) {
        if (key == "weather")
            weather.emplace_back(child);
        else if (key == "clouds")
            clouds.emplace_back(child);
    }
}

std::ostream& operator<<(std::ostream& os, const Report& r) {
    const Indent ind{os.iword(indent_idx)};
    os << ind << "Type: " << type_name(r.type) << std::endl;
    os << ind << "Time: " << boost::posix_time::to_simple_string(r.time) << std::endl;
    os << ind << "Message: " << r.message << std::endl;
    // Labels ending in a blank show two before the number, as in "Wind speed:  5 m/s"; "Pressure
    // 3h change" shows one.
    optional_line(os, ind, "Wind direction: ", r.wind_direction, " deg");
    optional_line(os, ind, "Wind speed: ", r.wind_speed, " m/s");
    optional_line(os, ind, "Temperature: ", r.temperature, " C");
    optional_line(os, ind, "Dewpoint ", r.dewpoint, " C");
    optional_line(os, ind, "Station Pressure ", r.station_pressure, " mbar");
    optional_line(os, ind, "Sea Level Pressure ", r.sea_level_pressure, " mbar");
    optional_line(os, ind, "Pressure 3h change", r.pressure_3h_change, " mbar");
    if (r.pressure_tendency)
        os << ind << "Pressure change tendency" << ' ' << static_cast<std::int32_t>(*r.pressure_tendency)
           << std::endl;
    // The period is printed only along with an amount; a period alone leaves no trace in the dump.
    if (r.precipitation) {
        os << ind << "Precipitation " << ' ' << *r.precipitation << " mm";
        if (r.precipitation_time) os << " in " << ' ' << *r.precipitation_time << " hours";
        os << std::endl;
    }
    if (r.visibility) {
        os << ind << "Visibility ";
        if (r.visibility->kind == Visibility::less_than)
            os << "less than ";
        else if (r.visibility->kind == Visibility::more_than)
            os << "more than ";
        // Stored in km, shown in metres: 0.8 becomes "800 meters".
        os << r.visibility->km * 1000 << " meters" << std::endl;
    }
    for (const Weather& w : r.weather) {
        os << ind;
        dump_weather(os, w);
        os << std::endl;
    }
    for (const Clouds& c : r.clouds) {
        os << ind;
        dump_clouds(os, c);
        os << std::endl;
    }
    return os;
}

} // namespace tzk::zarn::obz
