// A bounded text in a caller's char array: appends are cut at the capacity,
// the text stays NUL-terminated. Used where the message code path must not
// allocate.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zarn::user::detail {

class FixedText {
public:
    // cap counts the terminator; a cap of 0 holds nothing at all.
    FixedText(char* buf, std::size_t cap) noexcept : buf_(buf), cap_(cap) {
        if (cap_ > 0) buf_[0] = '\0';
    }

    void append(std::string_view s) noexcept {
        if (cap_ == 0) return;
        std::size_t room = cap_ - 1 - len_;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memcpy(buf_ + len_, s.data(), n);
        len_ += n;
        buf_[len_] = '\0';
    }
    void append(char c) noexcept { append(std::string_view(&c, 1)); }

    void cut(std::size_t n) noexcept {
        if (n < len_) {
            len_ = n;
            buf_[len_] = '\0';
        }
    }

    std::size_t size() const noexcept { return len_; }
    std::size_t room() const noexcept { return cap_ == 0 ? 0 : cap_ - 1 - len_; }
    std::string_view view() const noexcept { return {buf_, len_}; }
    const char* c_str() const noexcept { return cap_ ? buf_ : ""; }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

} // namespace zarn::user::detail
