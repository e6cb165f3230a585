// Section 0's properties and the header block kept in step: the header's
// fields as keys, and the keys found in a tree back into the header.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstdint>

#include "detail/block_fields.hpp"
#include "detail/tree_values.hpp"
#include "zarnproduct.hpp"

namespace tzk::zarn {

using namespace detail;

namespace {

// Translates between the header block and the keys of a property tree. One direction writes the
// common keys, then those fitting a scalar, raw or other product; the reverse applies the keys it
// finds and otherwise leaves most fields alone. In that reverse direction the product type goes in
// before the values that depend on it, because the header's setters check the stored type. The
// names here stand in the same order as the six elements of the header's time arrays, and both
// directions rely on that.
constexpr const char* kTimeKeys[6] = {"year", "mon", "day", "hour", "min", "sec"};

void put_time(ptree& tree, const char* group, const std::array<int, 6>& t) {
    for (int i = 0; i < 6; ++i) put_num(tree, std::string(group) + "." + kTimeKeys[i], t[i]);
}

// All six parts or none: one missing or non-numeric part discards the whole time, so a mixture of
// old and new parts never reaches the header.
boost::optional<std::array<int, 6>> get_time(const ptree& tree, const char* group) {
    std::array<int, 6> t{};
    for (int i = 0; i < 6; ++i) {
        const auto v = num<int>(tree, std::string(group) + "." + kTimeKeys[i]);
        if (!v) return boost::none;
        t[i] = *v;
    }
    return t;
}

// A tree with only x_size 100 describes a 100 x 1 x 1 grid; without x_size the grid is empty.
void set_dim(Header& header, const ptree& tree) {
    header.setDim(num<std::int32_t>(tree, "data.x_size").value_or(0),
                  num<std::int32_t>(tree, "data.y_size").value_or(1),
                  num<std::int32_t>(tree, "data.z_size").value_or(1));
}

} // namespace

// Existing values are overwritten, but keys that the chosen branch does not write stay in the
// tree.
void headerToProperties(ptree& tree, const Header& header) {
    tree.put("product_type", header.getProductType());
    tree.put("config_name", header.getProductConfigName());
    tree.put("radar.hardware_name", header.getIngestHardwareName());
    tree.put("radar.site_name", header.getSiteName());
    put_time(tree, "ingest_time", header.getIngestYMDHHMMSS());
    put_time(tree, "analysis_time", header.getAnalysisYMDHHMMSS());
    header.getGeoLocation(tree);

    if (header.isScalar()) {
        tree.put("category", "Scalar");
        const auto [storage, bits, code] = header.getStorage();
        const auto [name, units] = header.getDataType();
        tree.put("data.storage", storage);
        put_num(tree, "data.pack_bits", bits);
        tree.put("data.type", name);
        tree.put("data.units", units);
        put_num(tree, "data.zarn_code", code);
        // The size below is computed at the data type's stored width, not at the width the section
        // has in memory under data.bits.
        const auto dim = header.getDim();
        // In 64 bits: a large grid must not wrap into a wrong size.
        put_num(tree, "data.size", detail::grid_bytes(dim[0], dim[1], dim[2], bits));
        header.getGeoReference(tree);
        const double span = header.getPspTimeSpanMinutes();
        // NaN is the header's sign that this product type has no such value, so the key is left
        // out.
        if (!std::isnan(span)) put_num(tree, "psp.time_span_minutes", span);
        const double angle = header.getPspPpiAngle();
        if (!std::isnan(angle)) put_num(tree, "psp.ppi.constant_angle", angle);
    } else if (header.isRaw()) {
        tree.put("category", "Raw");
        put_num(tree, "data.size", 0u);
    } else {
        tree.put("category", "Other");
        header.getGeoReference(tree);
        put_num(tree, "data.size", 0u);
        if (const auto n = header.getPspUncompressedSize()) put_num(tree, "psp.uncompressed_size", n);
    }
}

void propertiesToHeader(Header& header, const ptree& tree) {
    const auto type = tree.get_optional<std::string>("data.type");
    // The stored width wins over data.bits, which may describe unpacked values: with pack_bits 8
    // and bits 32 the 8-bit row is chosen. data.bits counts only when pack_bits is absent.
    if (tree.get_child_optional("data.pack_bits")) {
        // Present but not a number: the data type stays.
        const auto pack = num<int>(tree, "data.pack_bits");
        if (type && pack) header.setZarnType(*type, *pack);
    } else if (const auto bits = num<int>(tree, "data.bits"); bits && type) {
        header.setZarnType(*type, *bits);
    }
    if (const auto nyquist = num<double>(tree, "radar.fixed_nyquist")) header.adjustPRF(*nyquist);
    const auto product_type = tree.get_optional<std::string>("product_type");
    // Has to precede the two psp setters below, which ignore their value unless the stored type
    // has that field.
    if (product_type) header.setProductType(*product_type);
    if (const auto v = tree.get_optional<std::string>("config_name")) header.setProductConfigName(*v);
    if (const auto v = num<double>(tree, "psp.ppi.constant_angle")) header.setPspPpiAngle(*v);
    if (const auto v = num<double>(tree, "psp.time_span_minutes")) header.setPspTimeSpanMinutes(*v);
    if (const auto v = tree.get_optional<std::string>("radar.site_name")) header.setSiteName(*v);
    if (const auto v = tree.get_optional<std::string>("radar.hardware_name"))
        header.setIngestHardwareName(*v);

    const auto ingest = get_time(tree, "ingest_time");
    if (ingest) {
        const auto& t = *ingest;
        header.setIngestYMDHHMMSS(t[0], t[1], t[2], t[3], t[4], t[5]);
    }
    const auto analysis = get_time(tree, "analysis_time");
    // Without a complete analysis time the ingest time is used for both. An analysis time alone
    // leaves the ingest time as it was.
    if (const auto& a = analysis ? analysis : ingest) {
        const auto& t = *a;
        header.setAnalysisYMDHHMMSS(t[0], t[1], t[2], t[3], t[4], t[5]);
    }

    // A missing category becomes empty text and matches neither branch, so the dimensions and
    // georeference stay untouched.
    const std::string category = tree.get<std::string>("category", "");
    if (category == "Scalar") {
        set_dim(header, tree);
        header.setGeoReference(tree);
    } else if (category == "Other" && product_type && *product_type == "OBZ") {
        // Reached only when the tree itself names the product type; a type already in the header
        // is not enough.
        set_dim(header, tree);
        header.setGeoReference(tree);
        if (const auto n = num<std::uint32_t>(tree, "psp.uncompressed_size"))
            header.setPspUncompressedSize(*n);
    }
}

} // namespace tzk::zarn
