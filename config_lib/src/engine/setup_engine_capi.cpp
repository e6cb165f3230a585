// The extern "C" entries of setup_engine.h: the dispatcher, the line table
// and the item operations.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>

#include "engine/item_ops.hpp"
#include "detail/messages.hpp"
#include "setup_engine.h"

using namespace zarn::config;

// The kernel gets structName as its prefix too, so the lines of a text must start with that name
// and a point. Ops outside the known range and LIM_ZERO are refused before the kernel runs.
extern "C" message_code lim_toplevel(const char* structName, void* record, int op, void* io,
                                     lim_kernel_fn kernel) noexcept {
    return detail::toplevel(structName, record, op, io, kernel);
}

extern "C" message_code lim_readBatch(lim_line_table* table, void* io, int op) noexcept {
    if (table == nullptr) return msg::kInternalError;
    // A null io counts as empty input; a count of 0 is also how toplevel sees the end of the text.
    if (io == nullptr) {
        table->count = 0;
        return MESSAGE_SUCCESS;
    }
    return detail::read_batch(table, io, op);
}

// The arguments point to elements of a char* array, hence the extra dereference. Equal names give
// 0, without the tie-break by slot that sort_batch uses.
extern "C" int ilim_cmpInText(const void* a, const void* b) noexcept {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

extern "C" char* slim_actual_item(const char* prefix, const char* itemName, int i, int j) noexcept {
    return detail::actual_item(prefix, itemName, i, j);
}

extern "C" double flim_opReadinScalar(const char* name, char** entry, message_code* status, int op, int flags,
                                      double old, double lo, double hi) noexcept {
    // read_scalar writes through status unchecked, so a null one is replaced by a local.
    message_code ignored = MESSAGE_SUCCESS;
    const auto value =
        detail::read_scalar(name, entry, status != nullptr ? status : &ignored, op, flags, lo, hi);
    // Returning old lets the caller assign the result even when no line was read or the value was
    // refused.
    return value ? *value : old;
}

extern "C" void lim_opTestScalar(const char* name, FILE* report, message_code* status, double value,
                                 double lo, double hi) noexcept {
    detail::test_scalar(name, report, status, value, lo, hi);
}

extern "C" double flim_opRepairScalar(const char* name, FILE* report, double value, double lo, double hi,
                                      double def) noexcept {
    // repair_scalar takes the length of name when it reports, so null becomes an empty text here.
    const auto replaced = detail::repair_scalar(name != nullptr ? name : "", report, value, lo, hi, def);
    return replaced ? *replaced : value;
}

extern "C" void lim_opReadinString(char* field, int size, char** entry, message_code* status, int op,
                                   int flags) noexcept {
    detail::read_string(field, size, entry, status, op, flags);
}

extern "C" void lim_opTestRepairString(char* field, int size, FILE* report, const char* name,
                                       int repair) noexcept {
    // The last argument is the hidden flag, which the kernel takes from the item. This entry has
    // no parameter for it and passes false.
    detail::test_repair_string(field, size, report, name, repair != 0, false);
}

extern "C" void lim_opTypeoutString(const char* field, int size, FILE* out, const char* name,
                                    int flags) noexcept {
    detail::typeout_string(field, size, out, name, flags);
}
