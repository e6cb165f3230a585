// Full item names: prefix, ".", the item name with "[idim1]" and "[idim2]"
// replaced by the indices.
//   ("rtdisp_setup", "Channel[idim1]", 3, 0)  ->  "rtdisp_setup.Channel[3]"
//   ("p", "x[idim1][idim2]", 2, 5)            ->  "p.x[2][5]"
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <charconv>
#include <cstring>
#include <string_view>

#include "engine/item_ops.hpp"

namespace {

constexpr std::size_t kItemNameSize = 376;

// Appends to a fixed buffer; what does not fit is dropped, the text stays
// terminated.
class Text {
public:
    Text(char* buf, std::size_t size) noexcept : buf_(buf), cap_(size - 1) { buf_[0] = '\0'; }
    void add(std::string_view s) noexcept {
        const std::size_t n = std::min(s.size(), cap_ - len_);
        std::memcpy(buf_ + len_, s.data(), n);
        len_ += n;
        buf_[len_] = '\0';
    }
    void index(int i) noexcept {
        char digits[16];
        digits[0] = '[';
        char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, i).ptr;
        *end++ = ']';
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

} // namespace

namespace zarn::config::detail {

char* actual_item(const char* prefix, const char* itemName, int i, int j) noexcept {
    static char name[LIM_NAME_SIZE];
    char item[kItemNameSize];
    Text local(item, sizeof item);
    local.add(itemName != nullptr ? itemName : "");
    Text out(name, sizeof name);
    out.add(prefix != nullptr ? prefix : "");
    out.add(".");
    const std::string_view pattern(item);
    const std::size_t at = pattern.find("[idim1]");
    if (at == std::string_view::npos) {
        out.add(pattern);
        return name;
    }
    out.add(pattern.substr(0, at));
    out.index(i);
    if (pattern.find("[idim2]", at + 1) != std::string_view::npos) out.index(j);
    return name;
}

} // namespace zarn::config::detail
