// Pieces of the overlay text format that the readers share: lines read in
// pieces of at most 159 characters, numbers read from the start of a token
// in the "C" notation, and the base-name rules of the file names.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

namespace zarn::maps::detail {

inline constexpr int kLineRead = 159;  // one read takes at most 159 characters
inline constexpr int kLineBytes = 161; // and its line end and NUL

// The lines of a file, read in blocks instead of a character at a time.
class LineReader {
public:
    explicit LineReader(std::FILE* in) noexcept : in_(in) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads the next line into buf (kLineBytes): at most limit (159) characters
    // up to and including its line end, NUL-terminated; a line that does not
    // end within them is given a line end and the rest of it is skipped.
    // Returns the characters stored (an embedded NUL ends the text there), or
    // -1 at the end of the file. A read error ends the file; ferror tells it.
    int next(char* buf, int limit = kLineRead) noexcept;

private:
    bool fill() noexcept;
    void skip_rest() noexcept;

    std::FILE* in_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool done_ = false;
    bool block_has_nul_ = false; // most files have none: no search per line
    char block_[16384];
};

// Splits text into at most kMaxWords blank-separated words as qortok does
// (quotes included), ending each word with a NUL; returns their count.
inline constexpr int kMaxWords = 6;
int split_words(char* text, char* (&words)[kMaxWords]) noexcept;

// The number at the start of the token ("C" notation, decimal or exponent
// form; what follows it is ignored); none for a missing token or one that
// does not begin with a number.
std::optional<double> leading_double(const char* token) noexcept;
// The same for a token inside a buffer that ends at limit: the token's NUL
// ends the number, so its length need not be measured.
std::optional<double> leading_double(const char* token, const char* limit) noexcept;
// The integer at the start of the token (a fraction or exponent after it is
// ignored); none as above or when it does not fit 64 bits.
std::optional<long long> leading_integer(const char* token) noexcept;

// Degrees to radians with the factor of the overlay format (slightly below
// pi / 180; the writer turns radians back with 57.29577951308238).
inline constexpr double kRadiansPerDegree = 0.017453292519943278;

// Upper case of the ASCII letters, at most size - 1 characters.
void upper_copy(char* dst, const char* src, std::size_t size) noexcept;

} // namespace zarn::maps::detail
