// Prints a readable summary of a serialized Volume message: radar, sweeps,
// rays and moments with their scales, and the range of the decoded values.
// Uses only the generated message classes and liblz4.
//
//   volume_summary OUT.pb
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <ostrane/volmsg/volume.pb.h>

#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace pb = tzk::pb::input;

namespace {

// Reads a serialized Volume message whole, parses it and prints it from the outside in: volume and
// radar, then the sweeps with their geometry and pulse settings, then the moments of a sweep. For
// a moment, print_moment gets the 16-bit codes from codes_of, sorts them into data and the two
// marker codes, and converts the extremes with the linear scale. Nothing is kept between sweeps. A
// moment whose buffer cannot be decoded still gets its lines, with zero bins.
std::string time_text(const pb::Time& t) {
    const std::time_t s = static_cast<std::time_t>(t.esec());
    std::tm tm{};
    char buf[40] = "?";
    if (gmtime_r(&s, &tm) != nullptr) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf) + (t.usec() != 0 ? "." + std::to_string(t.usec()) : "") + " UTC";
}

// Codes of a moment's data buffer; empty when it cannot be decoded.
std::vector<std::uint16_t> codes_of(const pb::DataBuffer& data) {
    // A negative size has to be refused before the cast to size_t below, which would turn it into
    // a huge allocation.
    if (data.type() != pb::DataBuffer_StorageType_UINT16 || data.uncompressed_size() < 0) return {};
    std::string raw(static_cast<std::size_t>(data.uncompressed_size()), '\0');
    if (data.compression() == pb::DataBuffer_CompressionType_LZ4) {
        const int n = LZ4_decompress_safe(data.data().data(), raw.data(),
                                          static_cast<int>(data.data().size()), static_cast<int>(raw.size()));
        // LZ4_decompress_safe returns the number of bytes written, or a negative value on
        // malformed input. Anything but the announced size yields no codes, so a partly filled
        // buffer is never counted.
        if (n != static_cast<int>(raw.size())) return {};
    } else {
        raw = data.data();
    }
    // Two bytes make one code; an odd last byte is ignored.
    std::vector<std::uint16_t> codes(raw.size() / 2);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // lo and hi name the first and second byte in memory, not their weight. Bytes 01 02 give
        // 0x0102 = 258 in big-endian order and 0x0201 = 513 otherwise. The unsigned char cast
        // keeps bytes above 0x7F from being sign-extended into the upper half.
        const auto lo = static_cast<unsigned char>(raw[2 * i]);
        const auto hi = static_cast<unsigned char>(raw[2 * i + 1]);
        codes[i] = data.endian() == pb::DataBuffer_Endianness_BIG ? static_cast<std::uint16_t>(lo << 8 | hi)
                                                                  : static_cast<std::uint16_t>(hi << 8 | lo);
    }
    return codes;
}

void print_moment(const pb::SweepMoment& m) {
    const pb::DataDescriptor& d = m.moment_descriptor().data_descriptor();
    const pb::LinearDataScale& s = d.scale().linear_scale();
    std::string type = pb::DataDescriptor_DataType_Name(d.data_type());
    std::string unit = pb::DataDescriptor_DataUnit_Name(d.data_unit());
    if (d.has_custom_data_type()) type += " " + d.custom_data_type();
    if (d.has_custom_data_unit()) unit += " [" + d.custom_data_unit() + "]";
    std::printf("    %-6s %-22s %-26s value = code x %.9g %+.9g%s\n", d.label().c_str(), type.c_str(),
                unit.c_str(), s.step(), s.offset(), s.cyclic() ? " (cyclic)" : "");

    const auto codes = codes_of(m.data());
    std::size_t data_bins = 0, below = 0, missing = 0;
    // Starting at the opposite ends of the range lets the first data code replace both. They mean
    // nothing while data_bins is 0, so the range is printed only when there is data.
    std::uint16_t lo = 0xFFFF, hi = 0;
    for (const std::uint16_t c : codes) {
        // The marker codes are taken out before the extremes are formed, as they stand for no
        // measured value. If both markers were equal, the bins would count as not scanned, since
        // that test comes first.
        if (static_cast<std::int32_t>(c) == s.not_scanned()) {
            ++missing;
        } else if (static_cast<std::int32_t>(c) == s.under_threshold()) {
            ++below;
        } else {
            ++data_bins;
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
    }
    std::printf("           %zu bytes LZ4 -> %d bytes, %zu bins: %zu with data", m.data().data().size(),
                m.data().uncompressed_size(), codes.size(), data_bins);
    // With a step of 0.5 and an offset of -32, codes 10 to 200 print as -27 to 68.
    if (data_bins != 0)
        std::printf(" (%.6g to %.6g)", lo * s.step() + s.offset(), hi * s.step() + s.offset());
    std::printf(", %zu below threshold, %zu not scanned\n", below, missing);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: volume_summary VOLUME.pb\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    pb::Volume v;
    // A file that could not be opened leaves the stream in a failed state, so it ends here with
    // the same message as one that does not parse.
    if (!in || !v.ParseFromString(bytes.str())) {
        std::fprintf(stderr, "volume_summary: %s is not a Volume message\n", argv[1]);
        return 1;
    }
    const pb::Radar& r = v.radar();
    std::printf("Volume \"%s\": %s to %s, %zu bytes\n", v.name().c_str(), time_text(v.start_time()).c_str(),
                time_text(v.end_time()).c_str(), bytes.str().size());
    std::printf("Radar \"%s\"", r.name().c_str());
    for (const auto& id : r.radar_id()) std::printf(" [%s %s]", id.type().c_str(), id.id().c_str());
    std::printf(" at %.5f N %.5f E, location altitude %.1f m, tower height %.1f m\n", r.location().latitude(),
                r.location().longitude(), r.location().altitude(), r.tower_height());
    std::printf("%d sweeps\n", v.sweep_size());
    for (const pb::Sweep& s : v.sweep()) {
        const pb::SweepConfig& c = s.sweep_config();
        const pb::RayConfig& rc = c.ray_config();
        std::printf("  sweep %d: %s at %.1f deg, %s to %s", s.index(),
                    pb::SweepConfig_SweepType_Name(c.type()).c_str(), c.fixed_angle(),
                    time_text(s.start_time()).c_str(), time_text(s.end_time()).c_str());
        if (s.has_minor_task_id())
            std::printf(", position %d of %d", s.minor_task_id(), s.minor_task_cardinality());
        std::printf("\n    sector from %.2f deg, %d rays of %.2f deg; %d rays written\n", c.sector().start(),
                    c.sector().count(), c.sector().step(), s.ray_size());
        // The gate geometry printed for the sweep is that of the first moment's first range. The
        // size checks come first because element 0 of an empty repeated field must not be read.
        if (rc.moment_descriptor_size() > 0 && rc.moment_descriptor(0).range_mask().range_size() > 0) {
            const pb::StepScale& g = rc.moment_descriptor(0).range_mask().range(0);
            std::printf("    %d gates of %.2f m from %.2f m; unambiguous range %.0f m, velocity %.2f m/s\n",
                        g.count(), g.step(), g.start(), rc.unamb_range(), rc.unamb_velocity());
        }
        // pulse_definition(0) needs this check, while a missing PRF list is handled separately and
        // prints as 0.
        if (rc.pulse_definition_size() > 0)
            std::printf("    PRF %.2f Hz, %u pulses, pulse width %g, frequency %.4g Hz\n",
                        rc.pulse_sequence().prf_size() > 0 ? rc.pulse_sequence().prf(0) : 0.0,
                        rc.pulse_count(), rc.pulse_definition(0).pulse_width(),
                        rc.pulse_definition(0).rf_frequency());
        // The span runs from the start of the first ray to the stop of the last in stored order;
        // with a single ray, both ends come from that ray.
        if (s.ray_size() > 0) {
            const pb::Ray& first = s.ray(0);
            const pb::Ray& last = s.ray(s.ray_size() - 1);
            std::printf("    rays %d..%d: azimuth %.2f..%.2f, elevation %.2f..%.2f\n", first.index(),
                        last.index(), first.az_range().start(), last.az_range().stop(),
                        first.el_range().between(), last.el_range().between());
        }
        std::printf("    %d moments:\n", s.sweep_moment_size());
        for (const auto& m : s.sweep_moment()) print_moment(m);
    }
    return 0;
}
