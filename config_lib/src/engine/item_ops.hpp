// The item operations as the kernels of this library call them: the same
// work as the exported lim_ and flim_ functions, with results that say
// whether a value was taken, so that a field is written only when its
// value really changes (a 64-bit integer would not survive the round trip
// through a double).
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "setup_engine.h"

namespace zarn::config::detail {

inline constexpr std::size_t kUsedByte = 200; // the used flag of a line slot

// Bytes of the "C" classification, whatever the process locale is.
inline bool is_space(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool is_graph(unsigned char c) noexcept {
    return c > ' ' && c < 0x7F;
}
inline bool is_print(unsigned char c) noexcept {
    return c >= ' ' && c < 0x7F;
}

// The value text of a line slot: past the name's NUL and any run of '='
// and white space.
const char* value_text(const char* line) noexcept;

// The value of the item's line, or nothing when there is no line or it was
// refused (the failure is in *status).
std::optional<double> read_scalar(const char* name, char** entry, message_code* status, int op, int flags,
                                  double lo, double hi) noexcept;

// The replacement of an out-of-range value (reported), or nothing.
std::optional<double> repair_scalar(const char* name, std::FILE* report, double value, double lo, double hi,
                                    double def) noexcept;

// Writes "<name> = <value %.10G>\n".
void write_number_line(std::FILE* out, const char* name, double value) noexcept;

// lim_opTestRepairString; a hidden item's report shows no characters.
void test_repair_string(char* field, int size, std::FILE* report, const char* name, bool repair,
                        bool hidden) noexcept;

// The work of lim_opTestScalar, lim_opReadinString, lim_opTypeoutString
// and slim_actual_item.
void test_scalar(const char* name, std::FILE* report, message_code* status, double value, double lo,
                 double hi) noexcept;
void read_string(char* field, int size, char** entry, message_code* status, int op, int flags) noexcept;
void typeout_string(const char* field, int size, std::FILE* out, const char* name, int flags) noexcept;
char* actual_item(const char* prefix, const char* itemName, int i, int j) noexcept;

// A batch read (lim_readBatch) and one op over a kernel (lim_toplevel).
message_code read_batch(lim_line_table* table, void* io, int op) noexcept;
message_code toplevel(const char* structName, void* record, int op, void* io, lim_kernel_fn kernel) noexcept;

// Hidden lines written so far in the process (the engine is not
// reentrant): a save that wrote one keeps its file private.
std::uint64_t hidden_lines_written() noexcept;

// The offset of the hidden-string scrambler for an 8-bit state.
unsigned char scramble_step(unsigned char state) noexcept;
inline constexpr unsigned char kScrambleSeed = 0x5B;

} // namespace zarn::config::detail
