// The queue protocol of the audio server and the readers of what arrives
// from outside: a received message ([code][argument][NUL], at most 508
// bytes), the arguments of the remote target and of the bell, and the word
// table "sayas.dat".
//
//   "\x03hello"+NUL      -> code 3, argument "hello"
//   "\x04" "7000 speaker" -> port 7000, host "speaker"
//   "\x08" "200"          -> volume 200;  "\x08loud" -> volume kept
//   bytes without a NUL inside the received length -> dropped
//
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::audio::detail {

enum Command : unsigned char {
    kRegister = 1,
    kUnregister = 2,
    kSayLocal = 3,
    kRemoteTarget = 4,
    kSayRemote = 5,
    kAlarmSound = 6,
    kMessageSound = 7,
    kBell = 8,
};

inline constexpr char kQueueName[] = "ZARN_AUDIO";
// What one message carries: the code, 506 characters, the NUL.
constexpr std::size_t kMaxMessage = 508;
constexpr std::size_t kMaxArgument = kMaxMessage - 2;
constexpr std::size_t kHostChars = 31;

struct Request {
    unsigned char code;
    std::string_view argument; // points into the received bytes
};

// The request in the first `got` bytes; nothing when no NUL lies among them.
std::optional<Request> decode_request(const char* bytes, std::size_t got) noexcept;

// "%d %s": the port, then the host (31 characters kept); what does not parse
// keeps its value.
void parse_target(std::string_view argument, int* port, std::string* host);

// "%d" at the start; false (volume kept) when no number is there.
bool parse_volume(std::string_view argument, int* volume) noexcept;

// The speech word table: words replaced in texts before they are spoken.
class WordTable {
public:
    // Reads the table; faulty lines are skipped with "Error in sayas file,
    // line N" on standard output. Throws std::bad_alloc.
    static WordTable read(std::FILE* in);
    // The first 159 characters of the text, word by word, each replaced by
    // the first matching entry, a trailing '.' kept, every word followed by
    // one blank; at most 159 characters.
    std::string rewrite(std::string_view text) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string word, replacement;
    };
    std::vector<Entry> entries_;
};

} // namespace zarn::audio::detail
