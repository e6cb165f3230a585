// Whole product files: the header into a host-order copy, the body by
// product type (placed by the counts of that copy, all checked against the
// byte count before anything is converted), the header written last.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "data_types.h"
#include "detail/messages.hpp"
#include "detail/struct_convert.hpp"
#include "detail/raw_walk.hpp"
#include "qor_files.h"
#include "structure_convert.h"
#include "zarn/layout.hpp"

namespace zarn::misc::vcv {

namespace {

// Converts a complete product between byte orders and structure generations. The entry point
// checks its arguments, and product settles the form and the byte count; plan_product then reads
// the header into host order and lays out the body as a Plan of segments with separate input and
// output offsets. Only when the whole plan holds does product_body convert the segments, and it
// writes the header at the end with the new byte count. Conversion in place goes through a work
// buffer, so a failure leaves the caller's data as it was. A result of 1 means success throughout.
constexpr std::int64_t kHeaderBytes = sizeof(product_hdr);

// The types listed here have an image as their body. The same list decides which products get the
// z size test and which ones plan_body lays out as plain values.
bool z_test_applies(int type) noexcept {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 10:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
    case 23:
    case 32:
    case 33:
    case 34:
    case 36:
    case 37:
    case 38:
        return true;
    default:
        return false;
    }
}

using wide = unsigned __int128;

// Planes and values of an image: x above 0, y and z above 1, else 1.
struct Extent {
    wide plane;
    wide values;
};

// The sizes are multiplied in 128 bits because three 32-bit factors, and later the bits per value,
// can exceed 64 bits.
Extent image_extent(const product_configuration& c) noexcept {
    const auto x = static_cast<std::int32_t>(c.x_size);
    const auto y = static_cast<std::int32_t>(c.y_size);
    const auto z = static_cast<std::int32_t>(c.z_size);
    const wide plane = static_cast<wide>(x > 0 ? x : 1) * static_cast<wide>(y > 1 ? y : 1);
    return {plane, plane * static_cast<wide>(z > 1 ? z : 1)};
}

// True when the byte count fits exactly one plane but not the stated number of planes. For 100 by
// 100 values of 8 bits and z = 5, a body of 50000 bytes is valid and one of 10000 is invalid;
// other sizes are left for the planner to refuse. The header must already be in host order.
bool z_size_invalid(const product_hdr& h) noexcept {
    const product_configuration& c = h.product_configuration;
    if (!z_test_applies(c.product_type)) return false;
    const Extent e = image_extent(c);
    const wide bits =
        static_cast<wide>(idata_resolution(c.data_type) > 0 ? idata_resolution(c.data_type) : 0);
    const wide bytes = h.structure_header.byte_count;
    // This test comes first so that an image with z of 0 or 1, where both sizes agree, is not
    // reported.
    if (bytes == kHeaderBytes + e.values * bits / 8) return false;
    return bytes == kHeaderBytes + e.plane * bits / 8;
}

// The signal must come before the assignments, as it reports the old z size. With z set to 1, the
// image extent matches the byte count again.
void repair_z_size(product_hdr& h, bool warn) noexcept {
    product_configuration& c = h.product_configuration;
    if (warn) qor_signal_va(msg::kBadProductZSize, 1, static_cast<int>(c.z_size));
    c.z_scale = 0;
    c.z_size = 1;
    c.z_radar = 0;
}

// One body of the product: records of a structure, values of an image, or
// bytes copied as they are.
struct Segment {
    enum class Kind { Records, Values, Copy } kind = Kind::Copy;
    const table::Structure* s = nullptr;
    // Bytes per value, used for Values only; Records take their sizes from s and the form.
    int width = 1;
    std::int64_t count = 0;
    // Both offsets count from the start of the product, header included. They drift apart once a
    // record has different sizes in the two generations.
    std::int64_t in = 0;
    std::int64_t out = 0;
};

// The ends mark where the next body starts on each side. Type 29 fills all four segments and the
// planner does not check n, so a type with a fifth body needs a larger array. For raw products the
// segments stay empty.
struct Plan {
    Segment segments[4];
    int n = 0;
    std::int64_t in_end = kHeaderBytes;
    std::int64_t out_end = kHeaderBytes;
    bool raw = false;
};

// Appends bodies one behind the other, so the order of the calls is the order of the bodies in the
// file. g_ is the generation of the source and h_ that of the destination.
class Planner {
public:
    Planner(Plan& plan, std::uint32_t g, std::uint32_t h, std::int64_t bytes)
        : p_(plan), g_(g), h_(h), bytes_(bytes) {}

    message_code records(std::string_view name, std::int64_t count) noexcept {
        const table::Structure* s = table::find(name);
        if (s == nullptr) return msg::kUnknownStructure;
        // Bounding the count by the byte count before it is multiplied keeps the sizes below
        // small. It also refuses negative counts from the header.
        if (count < 0 || count > bytes_) return msg::kInconsistentProduct;
        const std::int64_t in = count * element_size(*s, g_);
        const std::int64_t out = count * element_size(*s, h_);
        // Only an overrun is refused; bytes left over behind the records are allowed and are
        // carried along by product_body.
        if (p_.in_end + in > bytes_) return msg::kInconsistentProduct;
        p_.segments[p_.n++] = {Segment::Kind::Records, s, 1, count, p_.in_end, p_.out_end};
        p_.in_end += in;
        p_.out_end += out;
        return 1;
    }

    // The whole rest of the file: count values of width bytes.
    message_code values(int width, wide count) noexcept {
        // Unlike records, an image must fill the body exactly. That equality also bounds the
        // 128-bit count, so narrowing it below loses nothing.
        if (static_cast<wide>(bytes_ - kHeaderBytes) != count * static_cast<wide>(width))
            return msg::kInconsistentProduct;
        p_.segments[p_.n++] = {
            Segment::Kind::Values, nullptr, width, static_cast<std::int64_t>(count), p_.in_end, p_.out_end};
        // Values keep their width in either generation, so both ends are the byte count.
        p_.in_end = p_.out_end = bytes_;
        return 1;
    }

    void copy_rest() noexcept {
        p_.segments[p_.n++] = {Segment::Kind::Copy, nullptr, 1, bytes_ - kHeaderBytes, p_.in_end, p_.out_end};
        p_.in_end = p_.out_end = bytes_;
    }

private:
    Plan& p_;
    std::uint32_t g_;
    std::uint32_t h_;
    std::int64_t bytes_;
};

// Chains planner steps, stopping at the first failure.
#define PLAN_STEP(call)                                                                                      \
    do {                                                                                                     \
        const message_code step_code = (call);                                                               \
        if (step_code != 1) return step_code;                                                                \
    } while (0)

// Turns the header's counts into segments, or returns the message for the first body that does not
// fit. It needs the header after the z size repair, because image sizes are computed from it.
message_code plan_body(const product_hdr& h, std::uint32_t g, std::uint32_t dst, Plan& plan) noexcept {
    const std::int64_t bytes = h.structure_header.byte_count;
    if (bytes < kHeaderBytes) return msg::kInconsistentProduct;
    Planner p(plan, g, dst, bytes);
    const product_configuration& c = h.product_configuration;
    const int type = c.product_type;
    // Read as signed 16 bits, so a count with its top bit set turns negative and is refused
    // instead of becoming a large one.
    const std::int64_t n = static_cast<std::int16_t>(h.product_end.result_count);
    switch (type) {
    case 6:
        PLAN_STEP(p.records("protect_setup", 1));
        return p.records("track_results", n);
    case 9:
        return p.records("vvp_results", static_cast<std::int16_t>(
                                            h.product_configuration.product_specific.vvp.vvp_result_count));
    case 12:
        PLAN_STEP(p.records("protect_setup", 1));
        return p.records("warning_results", n);
    case 13:
        return p.records("catch_results", n);
    case 15:
        plan.raw = true;
        // Raw products have no segments: raw_walk converts them, and at least three raw records
        // must be there for it.
        return bytes < static_cast<std::int64_t>(3 * zarn::layout::kRawRecordBytes) ? kRayOverread : 1;
    case 20:
        if (n < 0) return msg::kInconsistentProduct;
        PLAN_STEP(p.records("status_results", 1));
        // The first result is the status_results record itself, so n = 4 plans one of those and 3
        // messages. Counts of 0 and 1 both plan the single record alone.
        return p.records("status_one_message", n > 1 ? n - 1 : 0);
    case 21:
        PLAN_STEP(p.records("protect_setup", 1));
        return p.records("sline_results", n);
    case 22: {
        const std::int64_t rings =
            static_cast<std::int32_t>(h.product_configuration.product_specific.wind.ring_count);
        const std::int64_t sectors =
            static_cast<std::int32_t>(h.product_configuration.product_specific.wind.sector_count);
        // Both signs are checked here because two negative counts would multiply to a positive
        // one. Two 32-bit counts cannot overflow the 64-bit product.
        if (rings < 0 || sectors < 0) return msg::kInconsistentProduct;
        PLAN_STEP(p.records("vvp_results", 1));
        return p.records("wind_results", rings * sectors);
    }
    case 25:
    case 26: {
        const table::Structure* s = table::find("ndop_results");
        const wide count = image_extent(c).values;
        // The body must match the image size exactly, which also makes the narrowing of the count
        // below lossless.
        if (static_cast<wide>(bytes - kHeaderBytes) != count * static_cast<wide>(element_size(*s, 2)))
            return msg::kInconsistentProduct;
        return p.records("ndop_results", static_cast<std::int64_t>(count));
    }
    case 27:
        // This type's body is copied without any conversion; with an empty body there is no
        // segment at all.
        if (bytes > kHeaderBytes) p.copy_rest();
        return 1;
    case 29: {
        const tdwr_psi_struct& tdwr = h.product_configuration.product_specific.tdwr;
        PLAN_STEP(p.records("protect_setup", 1));
        PLAN_STEP(p.records("tdwr_results", n));
        PLAN_STEP(p.records("warning_results", static_cast<std::int32_t>(tdwr.warning_count)));
        return p.records("sline_results", static_cast<std::int32_t>(tdwr.sline_count));
    }
    case 30:
        return p.records("gage_results", n);
    case 35:
        return p.records("vad_results", n);
    default:
        break;
    }
    if (z_test_applies(type)) {
        const int bits = idata_resolution(c.data_type);
        if (bits != 8 && bits != 16 && bits != 32) return msg::kInconsistentProduct;
        return p.values(bits / 8, image_extent(c).values);
    }
    return msg::kBadProductType;
}

#undef PLAN_STEP

// The header of buffer as host-order generation 2, repaired; the checks of
// the product configuration.
message_code read_header(const byte* buffer, const Forms& f, product_hdr& h, bool warn) noexcept {
    const table::Structure* s = table::find("product_hdr");
    const message_code code =
        convert_structure(*s, buffer, reinterpret_cast<byte*>(&h), 0, 0, derive(f.read), 1);
    if (code != 1) return code;
    // The repair must come before the planning, which would otherwise refuse the product for its
    // wrong size.
    if (z_size_invalid(h)) repair_z_size(h, warn);
    const structure_header& c = h.product_configuration.structure_header;
    if (c.structure_id != ZARN_ID_PRODUCT_CONFIGURATION || c.byte_count != sizeof(product_configuration))
        return msg::kInconsistentProduct;
    // Only numbers past the last type are refused here; gaps below it reach the end of plan_body.
    if (h.product_configuration.product_type > 38) return msg::kBadProductType;
    return 1;
}

message_code plan_product(const byte* buffer, const Forms& f, product_hdr& h, Plan& plan,
                          bool warn) noexcept {
    const message_code code = read_header(buffer, f, h, warn);
    if (code != 1) return code;
    return plan_body(h, source_generation(f.form), destination_generation(f.form), plan);
}

// Everything behind the planned bodies keeps its length. With 1000 bytes, an input end of 900 and
// an output end of 960, the result is 1060. Raw products keep their byte count.
std::int64_t destination_bytes(const product_hdr& h, const Plan& plan) noexcept {
    const std::int64_t bytes = h.structure_header.byte_count;
    return plan.raw ? bytes : bytes - plan.in_end + plan.out_end;
}

// Plans and converts in one go, with dst needing room for destination_bytes. A failure part way
// leaves dst partly written, which is why product never passes the caller's buffer as its own
// destination for a conversion in place.
message_code product_body(const byte* buffer, byte* dst, const Forms& f) noexcept {
    product_hdr h;
    Plan plan;
    message_code code = plan_product(buffer, f, h, plan, true);
    if (code != 1) return code;
    const std::int64_t bytes = h.structure_header.byte_count;
    if (plan.raw) {
        code = raw_walk(buffer, dst, f, h, bytes);
        if (code != 1) return code;
    } else {
        for (int i = 0; i < plan.n && code == 1; ++i) {
            const Segment& s = plan.segments[i];
            switch (s.kind) {
            case Segment::Kind::Records:
                code = convert_structure(*s.s, buffer + s.in, dst + s.out, 0, 0, f, s.count);
                break;
            case Segment::Kind::Values:
                code = convert_field(s.width, buffer + s.in, dst + s.out, 0, 0, f.form, s.count);
                break;
            case Segment::Kind::Copy:
                std::memmove(dst + s.out, buffer + s.in, static_cast<std::size_t>(s.count));
                break;
            }
        }
        if (code != 1) return code;
        // Bytes behind the last body are carried as they are.
        if (bytes > plan.in_end)
            std::memmove(dst + plan.out_end, buffer + plan.in_end,
                         static_cast<std::size_t>(bytes - plan.in_end));
    }
    // h still holds the source's byte count up to this point, and destination_bytes depends on it,
    // so the count is replaced only once.
    h.structure_header.byte_count = static_cast<std::uint32_t>(destination_bytes(h, plan));
    const table::Structure* s = table::find("product_hdr");
    // h is in host order, so the header is converted with the write half of the form alone.
    return convert_structure(*s, reinterpret_cast<const byte*>(&h), dst, 0, 0, derive(f.write), 1);
}

message_code product(byte* buffer, byte* destination, std::uint32_t length, std::uint32_t form) noexcept {
    std::uint32_t native = 0;
    std::int16_t is_native = 0;
    if (form != 0 && !valid_form(form)) return msg::kBadOperation;
    message_code code = native_form(buffer, &native, &is_native);
    if (code != 1) return code;
    // A form of 0 means the form found in the buffer. Otherwise the low 12 bits of the request are
    // kept, and kSourceHost is added if its byte action differs from the one found.
    if (form == 0) {
        form = native;
    } else {
        form &= 0xFFF;
        if (byte_action(form) != byte_action(native)) form |= kSourceHost;
    }
    const Forms f = derive(form);
    structure_header sh;
    // The short leading header is read by itself first, so the byte count can be held against
    // length before the rest is touched. A length of 0 means that the caller states none.
    code = convert_structure(*table::find("structure_header"), buffer, reinterpret_cast<byte*>(&sh), 0, 0,
                             derive(f.read), 1);
    if (code != 1) return code;
    if (sh.structure_id != ZARN_ID_PRODUCT_HDR || sh.byte_count < kHeaderBytes)
        return msg::kInconsistentProduct;
    if (length != 0 && length < sh.byte_count) return msg::kBadFileSize;
    // Even when nothing is to be converted, the header is read, because a wrong z size still has
    // to be repaired. Such a product goes on to the full conversion below.
    if (changes_nothing(form)) {
        product_hdr h;
        code = convert_structure(*table::find("product_hdr"), buffer, reinterpret_cast<byte*>(&h), 0, 0,
                                 derive(f.read), 1);
        if (code != 1) return code;
        if (!z_size_invalid(h)) {
            if (destination != nullptr) std::memmove(destination, buffer, sh.byte_count);
            return 1;
        }
    }
    if (destination != nullptr) return product_body(buffer, destination, f);
    // In place: the result must fit where the caller says there is room.
    product_hdr h;
    Plan plan;
    // No warning is asked for here, since product_body plans again and would signal the same z
    // size twice.
    code = plan_product(buffer, f, h, plan, false);
    if (code != 1) return code;
    const std::int64_t out = destination_bytes(h, plan);
    // A result that grows needs a stated length that covers it. Going from 1000 to 1060 bytes is
    // refused with length 0 and allowed with length 1100.
    if (out > static_cast<std::int64_t>(sh.byte_count) && (length == 0 || out > length))
        return msg::kBadFileSize;
    if (out > static_cast<std::int64_t>(UINT32_MAX))
        return errno_to_message_va(ENOMEM, 1, "%s", "vcv_product()");
    void* work = nullptr;
    code = qor_malloc(static_cast<std::uint32_t>(out), &work);
    if (code != 1) return code;
    // Bytes that the conversion does not write come out as zero instead of leftover heap contents.
    std::memset(work, 0, static_cast<std::size_t>(out));
    code = product_body(buffer, static_cast<byte*>(work), f);
    // Copied back only on success. If the result is shorter than the source, the bytes behind it
    // in the buffer keep their old contents.
    if (code == 1) std::memcpy(buffer, work, static_cast<std::size_t>(out));
    qor_free(work);
    return code;
}

} // namespace

bool z_size_check(const product_hdr& h) noexcept {
    return z_size_invalid(h);
}

} // namespace zarn::misc::vcv

namespace vcv = zarn::misc::vcv;
namespace msg = zarn::misc::msg;

extern "C" message_code vcv_nativeform_phdr(const void* product, std::int16_t* native,
                                            std::int16_t* z_invalid) noexcept {
    std::uint32_t form = 0;
    std::int16_t n = 0;
    std::int16_t z = 0;
    const message_code code = vcv_nativeform(product, &form, &n);
    // The z size is tested only for a native product, because the header is read here directly as
    // a host structure. Otherwise z_invalid reports 0. Either output pointer may be null.
    if (code == 1 && n) z = vcv::z_size_check(*static_cast<const product_hdr*>(product)) ? 1 : 0;
    if (native) *native = n;
    if (z_invalid) *z_invalid = z;
    return code;
}

extern "C" message_code vcv_product(void* buffer, void* destination, std::uint32_t length,
                                    std::uint32_t form) noexcept {
    if (buffer == nullptr) return msg::kBadStructureHeader;
    // A stated length too short for the leading header is refused before anything is read from the
    // buffer.
    if (length != 0 && length < 12) return msg::kBadFileSize;
    return vcv::product(static_cast<vcv::byte*>(buffer), static_cast<vcv::byte*>(destination), length, form);
}
