// The walker of item tables: one op over one record description, items in
// table order, member records under their prefixes.
//
// The reads take a shortcut with the same result as visiting every item: an
// item whose full name has no line in the batch is left as it is, so a read
// visits only the items that the batch's lines name (parsed from the names,
// in table order) and skips a member whose prefix no line starts with. A
// record with hook rows is visited whole, since its hooks run in every op.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "detail/messages.hpp"
#include "engine/field_values.hpp"
#include "engine/item_ops.hpp"
#include "setup_kernel.hpp"

namespace zarn::config {

namespace {

constexpr std::size_t kPrefixSize = 376;   // a member's prefix
constexpr std::size_t kSnapshotMax = 4096; // records whose selectors are kept as at entry
constexpr std::size_t kVisitsMax = 1024;   // items a batch names in one record

bool is_read(int op) {
    return op >= LIM_READ && op <= LIM_READ_MEMORY;
}
// Ops in which conditions see the value just repaired or read.
bool sees_now(int op) {
    return op == LIM_REPAIR || is_read(op);
}
// Ops in which count bounds and unused records apply.
bool in_use_only(int op) {
    return op == LIM_TEST || op == LIM_REPAIR || op == LIM_TYPEOUT;
}

// A count as the count bounds take it: a 32-bit unsigned count as signed,
// so that -1 read into one counts no entry.
std::int64_t count_value(Kind kind, const std::byte* field) {
    if (kind == Kind::U32) return detail::get<std::int32_t>(field);
    return detail::load_integer(kind, field);
}

// Entries of a batch's sorted lines, all under one prefix.
struct Lines {
    char** begin = nullptr;
    char** end = nullptr;
    bool empty() const { return begin == end; }
};

// The lines whose names start with prefix (they lie together in the order).
Lines under(Lines all, std::string_view prefix) {
    char** lo = std::lower_bound(all.begin, all.end, prefix, [](const char* line, std::string_view p) {
        return std::string_view(line) < p;
    });
    char** hi = lo;
    while (hi != all.end && std::string_view(*hi).starts_with(prefix)) ++hi;
    return {lo, hi};
}

char** find(Lines lines, const char* name) {
    char** lo = lines.begin;
    char** hi = lines.end;
    while (lo < hi) {
        char** mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(name, *mid);
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            return mid;
    }
    return nullptr;
}

// Text in a fixed buffer: a prefix kept, and a tail rewritten per item. What
// does not fit is dropped (such a name can match no line).
class Name {
public:
    Name(char* buf, std::size_t size) : buf_(buf), cap_(size - 1) { buf_[0] = '\0'; }
    void add(std::string_view s) {
        const std::size_t n = std::min(s.size(), cap_ - len_);
        std::memcpy(buf_ + len_, s.data(), n);
        len_ += n;
        buf_[len_] = '\0';
    }
    void add_index(std::uint32_t i) {
        char digits[16];
        digits[0] = '[';
        char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, i).ptr;
        *end++ = ']';
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void mark() { base_ = len_; }
    void reset() {
        len_ = base_;
        buf_[len_] = '\0';
    }
    const char* c_str() const { return buf_; }
    std::string_view view() const { return {buf_, len_}; }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    std::size_t base_ = 0;
};

struct Walk {
    int op;
    std::FILE* file;       // ops 0-7
    lim_line_table* table; // ops 8-11
};

message_code walk(const Walk& w, const Record& r, std::byte* rec, const char* prefix, Lines lines);

// One record being walked.
class Pass {
public:
    Pass(const Walk& w, const Record& r, std::byte* rec, const std::byte* seen, const char* prefix,
         Lines lines)
        : w_(w), r_(r), rec_(rec), seen_(seen), prefix_(prefix), lines_(lines),
          name_(name_buf_, sizeof name_buf_) {
        name_.add(prefix);
        name_.add(".");
        name_.mark();
    }

    message_code status() const { return status_; }

    void all_items() {
        for (std::uint32_t i = 0; i < r_.item_count; ++i) item(r_.items[i]);
    }

    // The reads: the items that the lines name, in table order.
    void named_items() {
        struct Visit {
            std::uint32_t item;
            std::uint32_t entry;
            bool operator<(const Visit& v) const {
                return item < v.item || (item == v.item && entry < v.entry);
            }
            bool operator==(const Visit&) const = default;
        };
        Visit visits[kVisitsMax];
        std::size_t n = 0;
        bool overflow = false;
        const std::size_t skip = name_.view().size();
        auto add = [&](std::uint32_t item, std::uint32_t entry) {
            if (n == kVisitsMax)
                overflow = true;
            else
                visits[n++] = {item, entry};
        };
        for (char** e = lines_.begin; e != lines_.end && !overflow; ++e) {
            if (e != lines_.begin && *e == e[-1]) continue;
            const char* s = *e + skip;
            for (std::size_t k = 0;; ++k) {
                const char c = s[k];
                if (c == '.' || c == '[' || c == '\0') named_by(std::string_view(s, k), s + k, add);
                if (c == '\0') break;
            }
        }
        if (overflow) {
            all_items();
            return;
        }
        std::sort(visits, visits + n);
        n = static_cast<std::size_t>(std::unique(visits, visits + n) - visits);
        for (std::size_t v = 0; v < n; ++v) {
            const Item& it = r_.items[visits[v].item];
            if (!condition_holds(it)) continue;
            entry(it, visits[v].entry);
        }
    }

private:
    // The items whose key is key, and which entries of them the rest of a
    // line's name (after the key) can address.
    template <class Add>
    void named_by(std::string_view key, const char* rest, Add& add) {
        const std::uint16_t* lo = r_.index;
        const std::uint16_t* hi = r_.index + r_.index_count;
        const auto key_of = [&](std::uint16_t i) {
            return std::string_view(r_.items[i].name, r_.items[i].key_length);
        };
        lo =
            std::lower_bound(lo, hi, key, [&](std::uint16_t i, std::string_view k) { return key_of(i) < k; });
        for (; lo != hi && key_of(*lo) == key; ++lo) {
            const Item& it = r_.items[*lo];
            const bool indexed = (it.flags & flag::Indexed) != 0;
            if (indexed) {
                std::uint32_t i = 0;
                if (*rest != '[') continue;
                const auto [p, ec] = std::from_chars(rest + 1, rest + std::strlen(rest), i);
                if (ec != std::errc() || *p != ']' || i >= it.count) continue;
                add(*lo, i);
            } else if (it.kind == Kind::Member) {
                if (*rest == '.') add(*lo, 0);
            } else if (*rest == '\0') {
                for (std::uint32_t i = 0; i < it.count; ++i) add(*lo, i);
            }
        }
    }

    bool condition_holds(const Item& it) const {
        if (!it.conditional) return true;
        const Condition& c = it.condition;
        const std::byte* base = (c.live || sees_now(w_.op)) ? rec_ : seen_;
        const std::int64_t v = detail::load_integer(c.field.kind, base + c.field.offset);
        if (v >= 0 && v <= 63) return ((c.values.bits >> v) & 1) != 0;
        return c.values.others;
    }

    void item(const Item& it) {
        switch (it.kind) {
        case Kind::Comment:
            if (w_.op == LIM_TYPEOUT && w_.file != nullptr && condition_holds(it)) {
                std::fputs(it.text, w_.file);
                std::fputc('\n', w_.file);
            }
            return;
        case Kind::Hook:
            if (condition_holds(it)) it.hook(HookArgs{rec_, w_.op, prefix_, io(), &status_});
            return;
        default:
            break;
        }
        if ((it.flags & flag::Legacy) != 0 && !is_read(w_.op)) return;
        if (!condition_holds(it)) return;
        std::uint32_t n = it.count;
        if (in_use_only(w_.op)) {
            if (r_.unused != nullptr && (it.flags & flag::Keep) == 0 && r_.unused(rec_)) return;
            if (it.counted) {
                const std::int64_t bound = count_value(it.counter.kind, rec_ + it.counter.offset);
                n = bound <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(bound, n));
            }
        }
        for (std::uint32_t i = 0; i < n; ++i) entry(it, i);
    }

    void* io() const { return is_read(w_.op) ? static_cast<void*>(w_.table) : static_cast<void*>(w_.file); }

    void entry(const Item& it, std::uint32_t i) {
        std::byte* field = rec_ + it.offset + static_cast<std::size_t>(i) * it.stride;
        if (it.kind == Kind::Member)
            member(it, i, field);
        else if (it.kind == Kind::Str)
            text(it, i, reinterpret_cast<char*>(field));
        else
            number(it, i, field);
    }

    const char* full_name(const Item& it, std::uint32_t i) {
        name_.reset();
        name_.add(std::string_view(it.name, it.key_length));
        if ((it.flags & flag::Indexed) != 0) name_.add_index(i);
        return name_.c_str();
    }

    void number(const Item& it, std::uint32_t i, std::byte* field) {
        switch (w_.op) {
        case LIM_SET_MIN:
            detail::store(it.kind, r_.store, field, it.lo);
            return;
        case LIM_SET_MAX:
            detail::store(it.kind, r_.store, field, it.hi);
            return;
        case LIM_SET_DEFAULT:
            detail::store(it.kind, r_.store, field, it.def);
            return;
        case LIM_ZERO:
            // Only a direct call of a kernel gets here (lim_toplevel refuses it).
            *field = std::byte{0};
            return;
        case LIM_TEST:
            detail::test_scalar(full_name(it, i), w_.file, &status_, detail::load(it.kind, field), it.lo,
                                it.hi);
            return;
        case LIM_REPAIR: {
            const double value = detail::load(it.kind, field);
            double replacement = it.def;
            if ((it.flags & flag::ClampRepair) != 0) {
                const double count = static_cast<double>(count_value(it.kind, field));
                replacement = count < it.lo ? it.lo : (count > it.hi ? it.hi : count);
            }
            if (auto v = detail::repair_scalar(full_name(it, i), w_.file, value, it.lo, it.hi, replacement))
                detail::store(it.kind, r_.store, field, *v);
            return;
        }
        case LIM_TYPEOUT:
        case LIM_TYPEOUT_ALL:
            if (w_.file != nullptr)
                detail::write_number_line(w_.file, full_name(it, i), detail::load(it.kind, field));
            return;
        default: {
            const char* name = full_name(it, i);
            char** line = find(lines_, name);
            if (line == nullptr) return;
            if (auto v = detail::read_scalar(name, line, &status_, w_.op, it.flags & flag::Changeable, it.lo,
                                             it.hi))
                detail::store(it.kind, r_.store, field, *v);
        }
        }
    }

    void text(const Item& it, std::uint32_t i, char* field) {
        const int size = static_cast<int>(it.size);
        const int flags = it.flags & (flag::Changeable | flag::Hidden);
        switch (w_.op) {
        case LIM_SET_MIN:
        case LIM_SET_MAX:
        case LIM_ZERO:
            return;
        case LIM_SET_DEFAULT: {
            const char* def = it.text != nullptr ? it.text : "";
            std::memcpy(field, def, std::min(std::strlen(def) + 1, std::size_t{it.size}));
            return;
        }
        case LIM_TEST:
        case LIM_REPAIR:
            detail::test_repair_string(field, size, w_.file, full_name(it, i), w_.op == LIM_REPAIR,
                                       (flags & flag::Hidden) != 0);
            return;
        case LIM_TYPEOUT:
        case LIM_TYPEOUT_ALL:
            detail::typeout_string(field, size, w_.file, full_name(it, i), flags);
            return;
        default: {
            char** line = find(lines_, full_name(it, i));
            if (line != nullptr) detail::read_string(field, size, line, &status_, w_.op, flags);
        }
        }
    }

    void member(const Item& it, std::uint32_t i, std::byte* field) {
        char buf[kPrefixSize];
        Name child(buf, sizeof buf);
        child.add(prefix_);
        child.add(".");
        child.add(std::string_view(it.name, it.key_length));
        if ((it.flags & flag::Indexed) != 0) child.add_index(i);
        Lines sub = lines_;
        if (is_read(w_.op)) {
            child.mark();
            child.add(".");
            sub = under(lines_, child.view());
            child.reset();
            if (sub.empty() && !it.member->tree_hooks) return;
        }
        const message_code rc = walk(w_, *it.member, field, child.c_str(), sub);
        if (rc != MESSAGE_SUCCESS) status_ = rc;
    }

    const Walk& w_;
    const Record& r_;
    std::byte* rec_;
    const std::byte* seen_;
    const char* prefix_;
    Lines lines_;
    char name_buf_[LIM_NAME_SIZE];
    Name name_;
    message_code status_ = MESSAGE_SUCCESS;
};

message_code walk(const Walk& w, const Record& r, std::byte* rec, const char* prefix, Lines lines) {
    // Selectors as the record held them when this op began on it.
    alignas(std::max_align_t) std::byte snapshot[kSnapshotMax];
    const std::byte* seen = rec;
    if (r.snapshot && !sees_now(w.op) && r.size <= kSnapshotMax) {
        std::memcpy(snapshot, rec, r.size);
        seen = snapshot;
    }
    Pass pass(w, r, rec, seen, prefix, lines);
    if (is_read(w.op) && !r.own_hooks)
        pass.named_items();
    else
        pass.all_items();
    return pass.status();
}

} // namespace

message_code run_record(const Record& r, void* record, int op, const char* prefix, void* io) noexcept {
    if (record == nullptr || prefix == nullptr) return msg::kInternalError;
    Walk w{op, nullptr, nullptr};
    Lines lines;
    if (is_read(op)) {
        w.table = static_cast<lim_line_table*>(io);
        if (w.table == nullptr) return MESSAGE_SUCCESS;
        char buf[kPrefixSize];
        Name top(buf, sizeof buf);
        top.add(prefix);
        top.add(".");
        lines = under(Lines{w.table->sorted, w.table->sorted + w.table->count}, top.view());
        if (lines.empty() && !r.tree_hooks) return MESSAGE_SUCCESS;
    } else {
        w.file = static_cast<std::FILE*>(io);
    }
    return walk(w, r, static_cast<std::byte*>(record), prefix, lines);
}

message_code run_kernel(std::span<const Record* const> records, const char* structName, void* record, int op,
                        const char* prefix, void* io) noexcept {
    if (structName == nullptr) return msg::with_text(msg::kUnknownStructure, "");
    for (const Record* r : records) {
        if (std::strcmp(r->name, structName) == 0) return run_record(*r, record, op, prefix, io);
    }
    return msg::with_text(msg::kUnknownStructure, structName);
}

} // namespace zarn::config
