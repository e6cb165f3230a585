// The line table and the dispatcher: setup text is read in batches of up
// to 150 item lines, sorted by name, and each batch is one pass of the
// kernel over every item of the record.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "detail/messages.hpp"
#include "engine/item_ops.hpp"

namespace zarn::config::detail {

namespace {

bool is_read(int op) noexcept {
    return op >= LIM_READ && op <= LIM_READ_MEMORY;
}

// Takes the next line of memory text into slot; false at the end of the
// text. *lost is set when more than the newline did not fit.
bool next_memory_line(lim_text_buffer* text, char* slot, std::size_t* length, bool* lost) noexcept {
    if (text == nullptr || text->text == nullptr || text->length <= 0) return false;
    const std::size_t left = static_cast<std::size_t>(text->length);
    const void* nl = std::memchr(text->text, '\n', left);
    const std::size_t full =
        nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text->text) + 1 : left;
    const std::size_t kept = std::min(full, std::size_t{LIM_LINE_CHARS});
    std::memcpy(slot, text->text, kept);
    *length = kept;
    *lost = full > kept && !(nl != nullptr && full == kept + 1);
    text->text += full;
    text->length -= static_cast<std::int32_t>(full);
    return true;
}

// Takes the next line of a stream into slot; false at its end or on a read
// error (ferror tells which). The part of a line past LIM_LINE_CHARS is
// read and dropped, so it never becomes a line of its own.
bool next_file_line(std::FILE* f, char* slot, std::size_t* length, bool* lost) noexcept {
    std::size_t n = 0;
    int c = EOF;
    while (n < LIM_LINE_CHARS && (c = getc_unlocked(f)) != EOF) {
        slot[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    *length = n;
    *lost = false;
    if (n == 0) return false;
    if (n == LIM_LINE_CHARS && c != '\n') {
        c = getc_unlocked(f);
        // A newline alone did not fit: nothing of the line is lost.
        if (c != '\n' && c != EOF) {
            *lost = true;
            while ((c = getc_unlocked(f)) != EOF && c != '\n') {}
        }
    }
    return true;
}

void sort_batch(lim_line_table* t) noexcept {
    const int n = t->count;
    for (int i = 0; i < n; ++i) t->sorted[i] = t->line[i];
    // Ties by slot, so that the last of several lines of one name is known.
    std::sort(t->sorted, t->sorted + n, [](const char* a, const char* b) {
        const int c = std::strcmp(a, b);
        return c < 0 || (c == 0 && a < b);
    });
    for (int i = n - 1; i > 0; --i) {
        if (std::strcmp(t->sorted[i - 1], t->sorted[i]) == 0) t->sorted[i - 1] = t->sorted[i];
    }
}

} // namespace

message_code read_batch(lim_line_table* t, void* io, int op) noexcept {
    t->count = 0;
    std::FILE* file = op == LIM_READ_MEMORY ? nullptr : static_cast<std::FILE*>(io);
    if (file != nullptr) flockfile(file);
    message_code rc = MESSAGE_SUCCESS;
    while (t->count < LIM_BATCH_LINES) {
        char* slot = t->line[t->count];
        slot[LIM_LINE_SIZE - 2] = '\0';
        slot[kUsedByte] = 0;
        std::size_t length = 0;
        bool lost = false;
        const bool got = file != nullptr
                             ? next_file_line(file, slot, &length, &lost)
                             : next_memory_line(static_cast<lim_text_buffer*>(io), slot, &length, &lost);
        if (!got) {
            if (file != nullptr && std::ferror(file))
                rc = errno_to_message_va(errno != 0 ? errno : EIO, 1, "%s", "setup_limits()");
            break;
        }
        // A second NUL: a line that is all name has an empty value text.
        slot[length] = '\0';
        slot[length + 1] = '\0';
        const unsigned char first = static_cast<unsigned char>(slot[0]);
        if (first == '#' || !is_graph(first)) continue;
        char* end = slot;
        while (*end != '\0' && *end != '=' && !is_space(static_cast<unsigned char>(*end))) ++end;
        *end = '\0';
        if (lost) qor_signal(msg::with_text(msg::kBadInputText, slot));
        ++t->count;
    }
    if (file != nullptr) funlockfile(file);
    if (rc == MESSAGE_SUCCESS) sort_batch(t);
    return rc;
}

message_code toplevel(const char* structName, void* record, int op, void* io, lim_kernel_fn kernel) noexcept {
    if (static_cast<unsigned>(op) > LIM_READ_MEMORY || op == LIM_ZERO)
        return iMessageMod_va(msg::kBadOperation, 1, "%d", op);
    if (kernel == nullptr) return msg::kInternalError;
    if (!is_read(op)) {
        const message_code rc = kernel(structName, record, op, structName, io);
        if (io != nullptr) std::fflush(static_cast<std::FILE*>(io));
        return rc;
    }
    const bool strict = op == LIM_READ_STRICT || op == LIM_CHANGE;
    lim_line_table table;
    message_code rc = io != nullptr ? read_batch(&table, io, op) : MESSAGE_SUCCESS;
    if (io == nullptr) table.count = 0;
    if (rc != MESSAGE_SUCCESS || table.count == 0) return strict ? msg::kNullInputFile : rc;
    for (;;) {
        rc = kernel(structName, record, op, structName, &table);
        if (rc != MESSAGE_SUCCESS) return rc;
        if (strict) {
            for (int i = 0; i < table.count; ++i) {
                if (table.line[i][kUsedByte] == 0) {
                    const message_code unknown = msg::with_text(msg::kUnknownElement, table.line[i]);
                    qor_signal(unknown);
                    return unknown;
                }
            }
        }
        rc = read_batch(&table, io, op);
        if (rc != MESSAGE_SUCCESS || table.count == 0) return rc;
    }
}

} // namespace zarn::config::detail
