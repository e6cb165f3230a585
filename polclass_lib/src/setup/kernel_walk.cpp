// The walker of the classifier setup kernels: one op over the step list of
// a structure, items through the setup engine's item operations, numbers
// stored as AssignValue stores them (rounded half up), nested structures
// under their prefixes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assign_value.hpp"
#include "config_lib_codes.h"
#include "setup/kernel_walk.hpp"
#include "setup_engine.h"
#include "user_lib_codes.h"
#include "zarn/common/c_numbers.hpp"
#include "zarn/layout_fields.hpp"

namespace zarn::polclass::detail {

namespace {

// Applies one operation, such as set default, test, repair, type out or read, to a record
// described by a list of steps. run_kernel finds the structure by name in the band's kernel and
// gives it to Walk, which takes the steps in order and calls itself for nested structures. Op and
// io stay the same for the whole walk; io is a line table for the read ops and a FILE for the
// others. Step order matters, since a step may depend on a flag byte or a value that an earlier
// one has just written.
constexpr message_code kUnknownStructure = CONFIG_LIB_MSG_UNKNOWN_STRUCTURE;

// A range test, so no code between LIM_READ and LIM_READ_MEMORY may belong to an op that does not
// read: the answer decides whether io is taken as a FILE.
bool is_read(int op) {
    return op >= LIM_READ && op <= LIM_READ_MEMORY;
}

using zarn::layout::get;
using zarn::layout::put;

// A double holds the values of these integer types and of float exactly, so one load and store
// pair serves all the numeric fields.
double load(Type t, const std::byte* p) {
    switch (t) {
    case Type::U8:
        return get<std::uint8_t>(p);
    case Type::S8:
        return get<std::int8_t>(p);
    case Type::U16:
        return get<std::uint16_t>(p);
    case Type::S32:
        return get<std::int32_t>(p);
    case Type::F32:
        return get<float>(p);
    case Type::F64:
        return get<double>(p);
    case Type::Str:
        break;
    }
    return 0;
}

template <class T>
void assign(std::byte* p, double v) {
    T field = get<T>(p);
    AssignValue(&field, v);
    put(p, 0, field);
}

void store(Type t, std::byte* p, double v) {
    switch (t) {
    case Type::U8:
        return assign<unsigned char>(p, v);
    case Type::S8:
        return assign<signed char>(p, v);
    case Type::U16:
        return assign<unsigned short>(p, v);
    case Type::S32:
        return assign<int>(p, v);
    case Type::F32:
        return assign<float>(p, v);
    case Type::F64:
        return assign<double>(p, v);
    case Type::Str:
        break;
    }
}

// "%s = %.10G\n" in the "C" notation, whatever the process locale is.
void write_number(std::FILE* out, const char* name, double v) {
    std::string text = name;
    text += " = ";
    // toupper turns 1e-05 into the 1E-05 of %G and is kept to the number, so the name stays as it
    // is. The cast keeps a negative char away from toupper, where it would be undefined.
    for (char c : common::number_text(v, 10))
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += '\n';
    std::fputs(text.c_str(), out);
}

// The entry of the batch whose name is name, or NULL.
char** find_line(void* io, const char* name) {
    auto* table = static_cast<lim_line_table*>(io);
    if (table == nullptr || table->count <= 0) return nullptr;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(table->count), LIM_BATCH_LINES);
    // The table must be sorted in the order of ilim_cmpInText, or names that are present may be
    // missed. The key is the address of name because the elements are char* themselves; the result
    // is the slot in the table, not the text.
    return static_cast<char**>(std::bsearch(&name, table->sorted, n, sizeof(char*), ilim_cmpInText));
}

class Walk {
public:
    Walk(const Kernel& k, int op, void* io) : k_(k), op_(op), io_(io) {}

    // A failure does not stop the walk, so the later items are still tested or read.
    message_code run(const Structure& st, std::byte* rec, const std::string& prefix) const {
        message_code status = MESSAGE_SUCCESS;
        for (const Step& s : st.steps) step(s, rec, prefix, &status);
        return status;
    }

private:
    std::FILE* file() const { return is_read(op_) ? nullptr : static_cast<std::FILE*>(io_); }

    void step(const Step& s, std::byte* rec, const std::string& prefix, message_code* status) const {
        // A negative flag means no condition. Otherwise the byte is read at this moment, so a step
        // that sets it has to come earlier in the list.
        if (s.flag >= 0 && get<std::uint8_t>(rec + s.flag) == 0) {
            // A structure that is switched off keeps its old contents, but its pointer becomes
            // NULL.
            if (s.kind == StepKind::Nested && s.link >= 0) put<void*>(rec + s.link, 0, nullptr);
            return;
        }
        switch (s.kind) {
        case StepKind::Item:
            if (s.type == Type::Str)
                text(s, rec + s.offset, prefix, status);
            else
                number(s, rec + s.offset, prefix, status);
            return;
        // Fixed, Copy, Link and RunFlags ignore the op and write during a test or type-out too, so
        // the record must be writable for every op.
        case StepKind::Fixed:
            store(s.type, rec + s.offset, s.value);
            return;
        case StepKind::Copy:
            put(rec + s.offset, 0, get<double>(rec + s.source) + s.value);
            return;
        case StepKind::Link:
            // The pointer leads into this same record. A byte copy of the record still points into
            // the old one until a walk over the copy sets it again.
            put<void*>(rec + s.offset, 0, rec + s.source);
            return;
        case StepKind::Comment:
            if (op_ == LIM_TYPEOUT && file() != nullptr) {
                std::fputs(s.name.c_str(), file());
                std::fputc('\n', file());
            }
            return;
        case StepKind::Nested: {
            // Offsets of the nested steps count from the nested structure, and the prefix grows by
            // one part: A and step B give A.B.
            const message_code rc = run(k_.structures[s.structure], rec + s.offset, prefix + "." + s.name);
            // Only a failure is copied, so a nested success does not wipe out an earlier error.
            if (rc != MESSAGE_SUCCESS) *status = rc;
            if (s.link >= 0) put<void*>(rec + s.link, 0, rec + s.offset);
            return;
        }
        case StepKind::RunFlags:
            run_flags(rec);
            return;
        }
    }

    void number(const Step& s, std::byte* field, const std::string& prefix, message_code* status) const {
        const auto name = [&] { return slim_actual_item(prefix.c_str(), s.name.c_str(), 0, 0); };
        switch (op_) {
        case LIM_SET_MIN:
            return store(s.type, field, s.lo);
        case LIM_SET_MAX:
            return store(s.type, field, s.hi);
        case LIM_SET_DEFAULT:
            return store(s.type, field, s.value);
        case LIM_TEST:
            return lim_opTestScalar(name(), file(), status, load(s.type, field), s.lo, s.hi);
        case LIM_REPAIR:
            return store(s.type, field,
                         flim_opRepairScalar(name(), file(), load(s.type, field), s.lo, s.hi, s.value));
        case LIM_ZERO:
            field[0] = std::byte{1};
            return;
        case LIM_TYPEOUT:
        case LIM_TYPEOUT_ALL:
            if (file() != nullptr) write_number(file(), name(), load(s.type, field));
            return;
        case LIM_READ:
        case LIM_READ_STRICT:
        case LIM_CHANGE:
        case LIM_READ_MEMORY: {
            const char* n = name();
            // An item that the batch does not mention keeps its value and leaves the status alone.
            char** line = find_line(io_, n);
            if (line != nullptr)
                store(s.type, field,
                      flim_opReadinScalar(n, line, status, op_, LIM_FLAG_CHANGEABLE, load(s.type, field),
                                          s.lo, s.hi));
            return;
        }
        default:
            return; // an op of no kernel: only fixed values
        }
    }

    void text(const Step& s, std::byte* at, const std::string& prefix, message_code* status) const {
        char* field = reinterpret_cast<char*>(at);
        const int size = static_cast<int>(s.size);
        const auto name = [&] { return slim_actual_item(prefix.c_str(), s.name.c_str(), 0, 0); };
        switch (op_) {
        case LIM_SET_DEFAULT:
            // A text of 3 characters in a field of 8 copies 4 bytes, terminator included, and
            // leaves the rest. The text must be shorter than s.size for its terminator to fit.
            std::memcpy(field, s.text.c_str(), std::min<std::size_t>(s.text.size() + 1, s.size));
            return;
        case LIM_TEST:
        case LIM_REPAIR:
            return lim_opTestRepairString(field, size, file(), name(), op_ == LIM_REPAIR);
        case LIM_ZERO:
            field[0] = '\0';
            return;
        case LIM_TYPEOUT:
        case LIM_TYPEOUT_ALL:
            return lim_opTypeoutString(field, size, file(), name(), 0);
        case LIM_READ:
        case LIM_READ_STRICT:
        case LIM_CHANGE:
        case LIM_READ_MEMORY: {
            char** line = find_line(io_, name());
            if (line != nullptr) lim_opReadinString(field, size, line, status, op_, 0);
            return;
        }
        default:
            return;
        }
    }

    // The run flags follow the method code m just set, tested or read:
    // preclassifier for every m but 0, meteo when m mod 10 > 1, rain when m
    // (less 200 from 200 on) > 20, cell above 200, melting layer when
    // m mod 20 > 10.
    static void run_flags(std::byte* rec) {
        // Needs rec to be a polclass_setup. With m = 213, meteo is on (213 % 10 = 3), rain off
        // (213 - 200 = 13), cell on and melting layer on (213 % 20 = 13); with m = 200 only the
        // preclassifier runs.
        const int m = get<std::uint8_t>(rec + offsetof(polclass_setup, usClassificationMethods));
        const bool on = m != 0;
        const auto set = [&](std::size_t at, bool v) { put<std::uint8_t>(rec + at, 0, on && v ? 1 : 0); };
        set(offsetof(polclass_setup, bRunPreclassifier), true);
        set(offsetof(polclass_setup, bRunMeteoClassifiers), m % 10 > 1);
        set(offsetof(polclass_setup, bRunPrecipClassifier), (m >= 200 ? m - 200 : m) > 20);
        set(offsetof(polclass_setup, bRunCellClassifier), m > 200);
        set(offsetof(polclass_setup, bRunMeltClassifier), m % 20 > 10);
    }

    const Kernel& k_;
    int op_;
    void* io_;
};

} // namespace

// The name is looked up before the record is tested, so an unknown name is reported as such even
// when record is NULL.
message_code run_kernel(Band band, const char* structName, void* record, int op, const char* prefix,
                        void* io) {
    const Kernel& k = kernel(band);
    if (structName == nullptr) return iMessageMod_va(kUnknownStructure, 1, "%s", "");
    for (const auto& [name, index] : k.names) {
        if (name != structName) continue;
        if (record == nullptr) return iMessageMod_va(USER_LIB_MSG_INTERNAL_ERROR, 1, "%s", structName);
        return Walk(k, op, io).run(k.structures[index], static_cast<std::byte*>(record),
                                   prefix != nullptr ? prefix : structName);
    }
    return iMessageMod_va(kUnknownStructure, 1, "%s", structName);
}

} // namespace zarn::polclass::detail
