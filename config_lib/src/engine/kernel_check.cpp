// Checks of record descriptions, for the tests of generated kernels: what
// the compiler cannot see in a table (fields past the record's end,
// conditions on fields outside it, names too long for the name buffer).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <string>
#include <string_view>

#include "setup_kernel.hpp"
#include "setup_kernel_checks.hpp"

namespace zarn::config {

namespace {

constexpr std::size_t kSnapshotMax = 4096;

// The bytes of one entry, without its stride. A member with no record counts as 0, so that
// check_record can report it without following the null pointer; comments and hooks have no field
// and also give 0.
std::size_t width(const Item& i) {
    switch (i.kind) {
    case Kind::U8:
    case Kind::S8:
        return 1;
    case Kind::U16:
    case Kind::S16:
        return 2;
    case Kind::U32:
    case Kind::S32:
    case Kind::F32:
        return 4;
    case Kind::S64:
    case Kind::F64:
        return 8;
    case Kind::Str:
        return i.size;
    case Kind::Member:
        return i.member != nullptr ? i.member->size : 0;
    default:
        return 0;
    }
}

// Conditions and counters carry a kind but no Item, so a blank one is made to reuse width().
// Callers test is_number first, as a text's width would need its size.
std::size_t field_width(Kind k) {
    Item i;
    i.kind = k;
    return width(i);
}

// Relies on the order of the enumeration: number kinds must come no later than F64, and all others
// after it.
bool is_number(Kind k) {
    return k <= Kind::F64;
}

} // namespace

// Returns one line for each fault, as "record.item: what", and an empty string when there is none.
// One item can give several lines, because a fault does not end its checks.
std::string check_record(const Record& r) {
    std::string faults;
    auto fault = [&](const Item& i, const char* what) {
        faults += r.name;
        faults += '.';
        faults += (i.name != nullptr && *i.name != '\0') ? i.name : "(row)";
        faults += ": ";
        faults += what;
        faults += '\n';
    };
    if (r.snapshot && r.size > kSnapshotMax)
        faults += std::string(r.name) + ": too large for conditions seen at entry\n";
    for (std::uint32_t n = 0; n < r.item_count; ++n) {
        const Item& i = r.items[n];
        // A comment or hook describes no field, so the checks of name, size and offset below are
        // skipped for it.
        if (i.kind == Kind::Comment) {
            if (i.text == nullptr) fault(i, "comment without text");
            continue;
        }
        if (i.kind == Kind::Hook) {
            if (i.hook == nullptr) fault(i, "hook without function");
            continue;
        }
        if (i.name == nullptr || i.key_length == 0) fault(i, "no name");
        if (i.count == 0) fault(i, "no entries");
        if (i.kind == Kind::Member && i.member == nullptr) fault(i, "member without record");
        if (i.kind == Kind::Member && std::string_view(i.name).ends_with("[idim1]"))
            fault(i, "member names carry no [idim1]");
        if (i.kind == Kind::Str && i.size == 0) fault(i, "text of no bytes");
        if ((i.flags & flag::Hidden) != 0 && i.kind != Kind::Str) fault(i, "only text can be hidden");
        if ((i.flags & flag::Legacy) != 0 && i.kind == Kind::Member)
            fault(i, "a member cannot be a legacy name");
        if (i.count > 1 && i.stride < width(i)) fault(i, "entries overlap");
        // The end of the last entry. With offset 8, 3 entries, stride 4 and width 2 it is 8 + 2 *
        // 4 + 2 = 18, so the record needs at least 18 bytes. Subtracting (i.count > 0) keeps a
        // count of 0 from wrapping round.
        const std::size_t last = i.offset + std::size_t{i.count - (i.count > 0)} * i.stride + width(i);
        if (last > r.size) fault(i, "field runs past the record");
        // The kind is tested before the width, so a text or member is refused at once; a number
        // must end within the record.
        if (i.conditional && (!is_number(i.condition.field.kind) ||
                              i.condition.field.offset + field_width(i.condition.field.kind) > r.size))
            fault(i, "condition on a field outside the record");
        if (i.counted &&
            (!is_number(i.counter.kind) || i.counter.offset + field_width(i.counter.kind) > r.size))
            fault(i, "count in a field outside the record");
        // The longest full name at the top level must fit the name buffer.
        const std::size_t name_length = std::strlen(r.name) + 1 + std::strlen(i.name) + 12;
        // Equality is a fault too, since the terminating NUL needs a byte. actual_item() would cut
        // a longer name without any message.
        if (name_length >= LIM_NAME_SIZE) fault(i, "full name too long");
    }
    return faults;
}

} // namespace zarn::config
