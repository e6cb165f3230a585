// The field engine: every structure is converted entry by entry from its
// offsets in the two generations, with the few selector rules that decide
// a layout from the structure's own content.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detail/messages.hpp"
#include "detail/struct_convert.hpp"
#include "qor_files.h"
#include "structure_convert.h"
#include "zarn/layout.hpp"

namespace zarn::misc::vcv {

// Converts structures between generation 1 and generation 2 and between byte orders, driven by the
// entries of the structure table. convert_structure() clears each destination element and passes
// it to convert_element(), which sends plain runs to convert_field() and members back through
// convert_by_name(), so nested structures recurse. Where a selector rule decides the layout, the
// selector is read from the source first. version() and native_form() work out the form of data
// from its raw header bytes, and the extern "C" functions wrap all this for callers. Code 1 means
// success; g_last_sizes keeps the element sizes of the last completed conversion and is cleared
// when an element fails.
LastSizes g_last_sizes;

namespace {

// The address of a field for a generation nibble, null when the field does
// not exist in that generation.
byte* place(byte* base, std::uint32_t generation, int offset1, int offset2) noexcept {
    if (generation == 1) return offset1 < 0 ? nullptr : base + offset1;
    if (generation == 2) return offset2 < 0 ? nullptr : base + offset2;
    // Any other nibble means a lone value in memory: the offsets are ignored and the base itself
    // is the field. read_value() and write_value() depend on this for their host side.
    return base;
}

// Goes through memcpy because a field can lie at any byte offset, where reading through a T
// pointer could be misaligned.
template <typename T>
T load(const byte* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(byte* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// A source field into a host value, and a host value into a destination
// field, through the derived forms.
template <typename T>
T read_value(const byte* source, int offset1, int offset2, const Forms& f) noexcept {
    // Stays zero when the field is absent from the source's generation, since convert_field() then
    // succeeds without writing.
    T v{};
    // Bits 4 to 7 of a form name the destination's generation. kHostNibble there makes place()
    // write to v itself; a 1 or 2 would add the field's offset to the address of v and write
    // outside it.
    convert_field(sizeof(T), source, reinterpret_cast<byte*>(&v), offset1, offset2,
                  (f.read & ~0xF0u) | (kHostNibble << 4), 1);
    return v;
}

template <typename T>
void write_value(T v, byte* destination, int offset1, int offset2, const Forms& f) noexcept {
    // The mirror of read_value(): bits 8 to 11 name the source's generation, so the host nibble
    // goes there and the offsets apply to the destination alone.
    convert_field(sizeof(T), reinterpret_cast<const byte*>(&v), destination, offset1, offset2,
                  (f.write & ~0xF00u) | (kHostNibble << 8), 1);
}

// Linear search that gives the first entry of that name, or null; callers must handle null.
const table::Entry* field_named(const table::Structure& s, std::string_view field) noexcept {
    for (const table::Entry& e : s.entries)
        if (e.field == field) return &e;
    return nullptr;
}

enum class Special { None, Header, ProductConfiguration, ProductEnd, ProtectSetup };

// Looked up once per convert_structure() call, so the names are not compared again for every
// element.
Special special_of(const table::Structure& s) noexcept {
    if (s.name == "structure_header") return Special::Header;
    if (s.name == "product_configuration") return Special::ProductConfiguration;
    if (s.name == "product_end") return Special::ProductEnd;
    if (s.name == "protect_setup") return Special::ProtectSetup;
    return Special::None;
}

// Picks the member's structure from a selector field of the same element. The selector is read
// from the source, in host order, so the result does not depend on which entries have already been
// written to the destination.
message_code convert_chosen(const table::Structure& s, const table::Entry& e, const byte* src, byte* dst,
                            const Forms& f) noexcept {
    std::string_view member;
    if (e.rule == ZARN_SEL_DSP_MODE) {
        const table::Entry* mode = field_named(s, "major_mode");
        // A structure without the selector field is treated as having selector 0.
        const int major = mode ? read_value<std::uint16_t>(src, mode->gen1, mode->gen2, f) : 0;
        member = table::dsp_mode_member(major);
    } else if (e.rule == ZARN_SEL_SCAN_MEMBER) {
        const table::Entry* mode = field_named(s, "scan_mode");
        const int scan = mode ? read_value<std::uint16_t>(src, mode->gen1, mode->gen2, f) : 0;
        const table::ScanMember m = table::scan_member(scan);
        if (!m.valid) return msg::kBadScanCode;
        // Success without writing is enough here, because convert_structure() cleared the whole
        // element before its entries were converted.
        if (m.member.empty()) return 1; // no member: left zero
        member = m.member;
    } else if (e.rule == ZARN_SEL_PRODUCT) {
        const table::Entry* type = field_named(s, "product_type");
        const int product = type ? read_value<std::uint16_t>(src, type->gen1, type->gen2, f) : 0;
        const table::ProductMember m = table::product_member(product);
        if (m.member.empty()) return msg::kBadProductType;
        member = m.member;
    } else {
        return msg::kConversionInternal;
    }
    // src and dst are the start of the enclosing element, so the entry's offsets for the two
    // generations place the member inside it.
    return convert_by_name(member, src, dst, e.gen1, e.gen2, f, 1);
}

// What generation 2 keeps outside the product-specific member or in the
// colour scale, and the generation-1 words and bytes that held it.
void product_configuration_rules(const byte* src, byte* dst, const Forms& f) noexcept {
    const std::uint32_t g = source_generation(f.form);
    const std::uint32_t h = destination_generation(f.form);
    // Within one generation nothing has moved, so the table's entries have done all the work
    // already.
    if (g == h) return;
    // The product type lies at offset 12 in both generations, so it can be read whichever way the
    // conversion goes.
    const table::ProductMember m = table::product_member(read_value<std::uint16_t>(src, 12, 12, f));
    // A zero x_scale_from means this product has no such word. Otherwise generation 1 has it at
    // that offset and generation 2 at 88, and convert_field() picks source and destination from
    // the form, so one call serves both directions.
    if (m.x_scale_from) convert_field(4, src, dst, m.x_scale_from, 88, f.form, 1);
    if (m.y_scale_from) convert_field(4, src, dst, m.y_scale_from, 92, f.form, 1);
    for (const table::WidenedByte& w : table::kColorScaleBytes) {
        // Generation 1 holds each of these values in one byte, which needs no reversal when read;
        // only the widened value is written in the destination's order.
        if (g == 1) {
            const std::uint32_t v = src[w.gen1];
            if (w.gen2_width == 2)
                write_value<std::uint16_t>(static_cast<std::uint16_t>(v), dst, w.gen1, w.gen2, f);
            else
                write_value<std::uint32_t>(v, dst, w.gen1, w.gen2, f);
        } else {
            const std::uint32_t v = w.gen2_width == 2 ? read_value<std::uint16_t>(src, w.gen1, w.gen2, f)
                                                      : read_value<std::uint32_t>(src, w.gen1, w.gen2, f);
            // Only the low byte fits in generation 1: 200 comes back as 200, but 300 (0x12C)
            // becomes 0x2C, which is 44.
            dst[w.gen1] = static_cast<byte>(v & 0xFF);
        }
    }
}

// Converts one element whose destination has already been cleared. It stops at the first entry
// that fails, leaving the earlier entries written.
message_code convert_element(const table::Structure& s, Special special, const byte* src, byte* dst,
                             const Forms& f) noexcept {
    const std::uint32_t g = source_generation(f.form);
    const std::uint32_t h = destination_generation(f.form);
    for (const table::Entry& e : s.entries) {
        message_code code = 1;
        switch (e.kind) {
        case table::Kind::Run:
            // The id itself differs between generations, so it is brought into host order, shifted
            // by the offset when the generation changes, and written back. Shifting it while still
            // byte-reversed would give a wrong id.
            if (special == Special::Header && e.field == "structure_id") {
                std::uint16_t id = read_value<std::uint16_t>(src, e.gen1, e.gen2, f);
                if (g == 1 && h == 2) id = static_cast<std::uint16_t>(id + ZARN_GEN1_ID_OFFSET);
                if (g == 2 && h == 1) id = static_cast<std::uint16_t>(id - ZARN_GEN1_ID_OFFSET);
                write_value(id, dst, e.gen1, e.gen2, f);
            } else {
                code = convert_field(e.width, src, dst, e.gen1, e.gen2, f.form, e.count);
            }
            break;
        case table::Kind::Member: {
            std::int64_t count = e.count;
            // The number of regions depends on both generations, so it replaces the count in the
            // entry.
            if (special == Special::ProtectSetup) count = table::protected_region_count(g, h);
            code = convert_by_name(e.type, src, dst, e.gen1, e.gen2, f, count);
            break;
        }
        case table::Kind::Chosen:
            code = convert_chosen(s, e, src, dst, f);
            break;
        }
        if (code != 1) return code;
    }
    // Must follow the loop: converting the product-specific member clears its area in the
    // destination, which would wipe words these rules had placed there.
    if (special == Special::ProductConfiguration) product_configuration_rules(src, dst, f);
    // Product files keep the upper bytes of their extension offset here.
    if (special == Special::ProductEnd && g == 2 && h == 2) {
        // These three bytes are copied as they stand, also when the form reverses words.
        constexpr std::size_t kUpper = zarn::layout::product_end.extended_header.end();
        std::memcpy(dst + kUpper, src + kUpper, 3);
    }
    return 1;
}

} // namespace

// Reduced to exactly 0 or 1, because native_form() compares it for equality with the flag from
// version().
int host_big_endian() noexcept {
    return qor_os_byteswap() ? 1 : 0;
}

message_code convert_field(int width, const byte* source, byte* destination, int offset1, int offset2,
                           std::uint32_t form, std::int64_t count) noexcept {
    // The const is cast away only to share place(); nothing is written through from.
    const byte* from = place(const_cast<byte*>(source), source_generation(form), offset1, offset2);
    byte* to = place(destination, destination_generation(form), offset1, offset2);
    // Checked before the missing-field test, so a bad width is reported even for a field that one
    // generation lacks.
    if (width != 1 && width != 2 && width != 4) return msg::kBadOperation;
    // A field that either side lacks is no error: the destination keeps what it held, which is
    // zero inside convert_structure().
    if (from == nullptr || to == nullptr || count <= 0) return 1;
    const auto n = static_cast<std::size_t>(count);
    // Single bytes have no order, so they are copied under every byte action. Action 1 copies
    // wider values too, and any other action reverses each one, as 0x1234 to 0x3412.
    if (width == 1 || byte_action(form) == 1) {
        std::memmove(to, from, n * static_cast<std::size_t>(width));
    } else if (width == 2) {
        for (std::size_t i = 0; i < n; ++i)
            store<std::uint16_t>(to + 2 * i, __builtin_bswap16(load<std::uint16_t>(from + 2 * i)));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            store<std::uint32_t>(to + 4 * i, __builtin_bswap32(load<std::uint32_t>(from + 4 * i)));
    }
    return 1;
}

message_code convert_structure(const table::Structure& s, const byte* source, byte* destination, int offset1,
                               int offset2, const Forms& f, std::int64_t count) noexcept {
    const std::uint32_t g = source_generation(f.form);
    const std::uint32_t h = destination_generation(f.form);
    const int source_offset = g == 1 ? offset1 : offset2;
    const int destination_offset = h == 1 ? offset1 : offset2;
    const std::int64_t step_in = element_size(s, g);
    const std::int64_t step_out = element_size(s, h);
    const Special special = special_of(s);
    // A source generation without this member has a negative offset; its elements then come out as
    // zeros, and the call still succeeds.
    const byte* src = source_offset < 0 ? nullptr : source + source_offset;
    byte* dst = destination + destination_offset;
    for (std::int64_t i = 0; i < count; ++i) {
        // Clearing first gives zero to whatever no entry writes, such as fields new in the
        // destination's generation. It also means that source and destination must not overlap, or
        // unread input would be lost.
        std::memset(dst, 0, static_cast<std::size_t>(step_out));
        if (src != nullptr) {
            const message_code code = convert_element(s, special, src, dst, f);
            if (code != 1) {
                g_last_sizes = {};
                return code;
            }
            src += step_in;
        }
        dst += step_out;
    }
    // Set after the loop, so the sizes of nested structures, which pass through here too, are
    // replaced by those of the outermost one.
    g_last_sizes = {static_cast<std::int32_t>(step_in), static_cast<std::int32_t>(step_out)};
    return 1;
}

message_code convert_by_name(std::string_view name, const byte* source, byte* destination, int offset1,
                             int offset2, const Forms& f, std::int64_t count) noexcept {
    const std::uint32_t g = source_generation(f.form);
    const std::uint32_t h = destination_generation(f.form);
    if ((g != 1 && g != 2) || (h != 1 && h != 2)) return msg::kBadOperation;
    // convert_structure() adds the destination offset without a check, so a member that the
    // destination's generation lacks is refused here.
    if ((h == 1 ? offset1 : offset2) < 0) return msg::kBadOperation;
    const table::Structure* s = table::find(name);
    if (s == nullptr) {
        g_last_sizes = {};
        // An unknown name matters only when there is something to convert.
        return count == 0 ? 1 : msg::kUnknownStructure;
    }
    return convert_structure(*s, source, destination, offset1, offset2, f, count);
}

message_code version(const byte* p, std::int32_t* generation, std::int16_t* big_endian) noexcept {
    // Read before anything is converted: the id's two bytes, the reserved
    // word and the flags lie alike in both generations, the version not.
    constexpr int kId = table::offset_of("structure_header", "structure_id", 2);
    constexpr int kReserved = table::offset_of("structure_header", "reserved", 2);
    constexpr int kFlags = table::offset_of("structure_header", "flags", 2);
    // The generation is not known until the id is read, so these offsets must be equal in both;
    // the build stops if the table ever changes that.
    static_assert(kId == table::offset_of("structure_header", "structure_id", 1) &&
                  kReserved == table::offset_of("structure_header", "reserved", 1) &&
                  kFlags == table::offset_of("structure_header", "flags", 1));
    int id = 0;
    unsigned flags = 0;
    bool big = false;
    // Valid ids fit in one byte, so the position of the nonzero byte gives the order: 1B 00 is 27
    // in little-endian data, 00 1B is 27 in big-endian. Two nonzero bytes fit neither, and two
    // zeros give id 0, which the range test below rejects.
    if (p[kId] != 0) {
        if (p[kId + 1] != 0) return msg::kBadStructureHeader;
        id = p[kId];
        flags = p[kFlags] + 256u * p[kFlags + 1];
    } else {
        big = true;
        id = p[kId + 1];
        flags = 256u * p[kFlags] + p[kFlags + 1];
    }
    *big_endian = big ? 1 : 0;
    int gen = 0;
    // The id ranges of the two generations do not overlap, so the id alone tells them apart: 27 is
    // generation 2, 7 is generation 1.
    if (id >= 22 && id <= 28)
        gen = 2;
    else if (id >= 2 && id <= 8)
        gen = 1;
    else
        return msg::kBadStructureHeader;
    *generation = gen;
    constexpr int kVersion1 = table::offset_of("structure_header", "format_version", 1);
    constexpr int kVersion2 = table::offset_of("structure_header", "format_version", 2);
    const int version_at = gen == 2 ? kVersion2 : kVersion1;
    const byte version_high = big ? p[version_at] : p[version_at + 1];
    // These checks make it less likely that other data passes as a header. By now both outputs are
    // set, so a caller must go by the code and not by them.
    if (flags > 1 || version_high != 0 || p[kReserved] != 0 || p[kReserved + 1] != 0)
        return msg::kBadStructureHeader;
    return 1;
}

message_code native_form(const byte* p, std::uint32_t* form, std::int16_t* native) noexcept {
    std::int32_t generation = 0;
    std::int16_t big = 0;
    const message_code code = version(p, &generation, &big);
    if (code != 1) {
        *form = 0;
        *native = 0;
        return code;
    }
    // The form built here leads to generation 2 in host order. Generation 1 data in the other
    // order gives 0x100 + 0x20 + 2 = 0x122; native data gives 0x221.
    const bool host_order = big == host_big_endian();
    *form = (static_cast<std::uint32_t>(generation) << 8) | 0x20 | (host_order ? 1u : 2u);
    *native = generation == 2 && host_order ? 1 : 0;
    return 1;
}

} // namespace zarn::misc::vcv

namespace vcv = zarn::misc::vcv;
namespace msg = zarn::misc::msg;

extern "C" message_code vcv_version(const void* buffer, std::int32_t* generation,
                                    std::int16_t* big_endian) noexcept {
    std::int32_t g = 0;
    std::int16_t b = 0;
    // With a null buffer the outputs are left untouched; with a bad header they are still written
    // below.
    if (buffer == nullptr) return msg::kBadStructureHeader;
    const message_code code = vcv::version(static_cast<const vcv::byte*>(buffer), &g, &b);
    if (generation) *generation = g;
    if (big_endian) *big_endian = b;
    return code;
}

extern "C" message_code vcv_nativeform(const void* buffer, std::uint32_t* form,
                                       std::int16_t* native) noexcept {
    std::uint32_t f = 0;
    std::int16_t n = 0;
    const message_code code = buffer == nullptr
                                  ? msg::kBadStructureHeader
                                  : vcv::native_form(static_cast<const vcv::byte*>(buffer), &f, &n);
    // Unlike vcv_version(), this writes its outputs on every path, as zeros when the call fails.
    if (form) *form = f;
    if (native) *native = n;
    return code;
}

extern "C" message_code vcv_struct_size(const char* name, std::int32_t generation,
                                        std::int32_t* size) noexcept {
    std::int32_t n = 0;
    const zarn::misc::table::Structure* s = name ? zarn::misc::table::find(name) : nullptr;
    // A null or unknown name, or another generation, gives size 0 and still returns 1, so callers
    // must test the size.
    if (s != nullptr && (generation == 1 || generation == 2))
        n = static_cast<std::int32_t>(vcv::element_size(*s, static_cast<std::uint32_t>(generation)));
    if (size) *size = n;
    return 1;
}

extern "C" message_code vcv_struct(const char* name, void* buffer, void* destination, std::uint32_t form,
                                   std::int32_t count) noexcept {
    if (name == nullptr || buffer == nullptr || count < 0) return msg::kBadOperation;
    auto* src = static_cast<vcv::byte*>(buffer);
    // Form 0 asks for the form to be found from the data, so the buffer must then begin with a
    // structure header.
    if (form == 0) {
        std::int16_t native = 0;
        const message_code code = vcv::native_form(src, &form, &native);
        if (code != 1) return code;
    } else if (!vcv::valid_form(form)) {
        return msg::kBadOperation;
    }
    const vcv::Forms forms = vcv::derive(form);
    const zarn::misc::table::Structure* s = zarn::misc::table::find(name);
    // A form that changes nothing copies count elements of the name's size,
    // and an unknown name has size 0: nothing is copied and that succeeds.
    if (vcv::changes_nothing(form)) {
        // memmove allows destination and buffer to overlap; without a destination the data already
        // stands where it should.
        if (s != nullptr && destination != nullptr)
            std::memmove(destination, buffer,
                         static_cast<std::size_t>(count) *
                             static_cast<std::size_t>(vcv::element_size(*s, vcv::source_generation(form))));
        return 1;
    }
    if (s == nullptr) return count == 0 ? 1 : msg::kUnknownStructure;
    const std::uint32_t h = vcv::destination_generation(form);
    if (destination != nullptr)
        return vcv::convert_structure(*s, src, static_cast<vcv::byte*>(destination), 0, 0, forms, count);
    // Multiplied in 64 bits, since qor_malloc() takes a 32-bit size: 2,000,000 elements of 2612
    // bytes need 5,224,000,000 bytes, which would wrap in 32 bits.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(vcv::element_size(*s, h));
    if (bytes > UINT32_MAX) return errno_to_message_va(ENOMEM, 1, "%s", "vcv_struct()");
    void* work = nullptr;
    // A count of 0 needs no bytes, but one is requested so that the allocator is never asked for
    // zero.
    const message_code got = qor_malloc(static_cast<std::uint32_t>(bytes ? bytes : 1), &work);
    if (got != 1) return got;
    const message_code code =
        vcv::convert_structure(*s, src, static_cast<vcv::byte*>(work), 0, 0, forms, count);
    // Conversion in place goes through the work area because elements may change size and are
    // cleared before they are read. The buffer is overwritten only on success, and must have room
    // for count elements of the destination's size.
    if (code == 1) std::memcpy(buffer, work, static_cast<std::size_t>(bytes));
    qor_free(work);
    return code;
}
