// Command lines as clients send them, applied to a private segment.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ant_cmd.h"
#include "string_bytes.h"

namespace {
int quiet(uint32_t, uint32_t, va_list*) {
    return 1;
}

// The keyword as AntSet takes it: the first token of the line's first 119
// characters (to its first NUL), blanks and quotes as qortok sees them.
bool is_chat(const std::string& line) {
    char buffer[120] = {};
    std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
    unsigned pos = 0;
    const char* keyword = qortok(buffer, &pos);
    return keyword != nullptr && std::strcmp(keyword, "CHAT") == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto segment = std::make_unique<ant_global>();
    qor_establish_opt(quiet, "command_line_fuzz", 0);
    std::memset(segment.get(), 0, sizeof(ant_global));
    segment->setup.fazvelmax = 30.0f;
    segment->setup.isiggen_max = 100;
    bfifo_init(segment->chat_tx_fifo, sizeof segment->chat_tx_fifo);
    antGlobal_c = segment.get();
    // One line a newline; a chat command on a full chat FIFO would wait for
    // a reader for ever, so none is given then.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!is_chat(line) || bfifo_free(segment->chat_tx_fifo) > 0) AntSet(line.c_str());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    antGlobal_c = nullptr;
    return 0;
}
