// INFO text of the state file, read and written byte for byte.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "state_text.hpp"

#include <vector>

namespace pt = boost::property_tree;

namespace cfr2 {

namespace {

// The state holds entries of plain keys: deeper children are damage, and a
// limit keeps a text of nothing but braces from nesting without end.
constexpr std::size_t kMaxDepth = 8;

// The blanks of the INFO text (ASCII only, whatever the locale).
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct syntax_error {
    std::string what;
};

// The text of a word or of the inside of a quoted string, its escapes expanded.
std::string expand_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        if (++i == s.size()) throw syntax_error{"character expected after backslash"};
        switch (s[i]) {
        case '0':
            out.push_back('\0');
            break;
        case 'a':
            out.push_back('\a');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'v':
            out.push_back('\v');
            break;
        case '"':
            out.push_back('"');
            break;
        case '\'':
            out.push_back('\'');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            const int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) throw syntax_error{"two hex digits expected after \\x"};
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            throw syntax_error{"unknown escape sequence"};
        }
    }
    return out;
}

// One line of text, read as the INFO reader reads it.
class line_reader {
public:
    explicit line_reader(std::string_view line) : line_(line) {}

    void skip_blanks() {
        while (at_ < line_.size() && is_blank(line_[at_])) ++at_;
    }
    // The end of the line or a comment.
    bool at_end() const { return at_ == line_.size() || line_[at_] == ';'; }
    char peek() const { return line_[at_]; }
    void take() { ++at_; }

    std::string word() {
        const std::size_t start = at_;
        while (at_ < line_.size() && !is_blank(line_[at_]) && line_[at_] != ';') ++at_;
        return expand_escapes(line_.substr(start, at_ - start));
    }

    // A quoted string at the reader; with `more`, a value that may go on
    // on the next line after a "\", which sets *more.
    std::string quoted(bool* more) {
        ++at_; // the opening quote
        const std::size_t start = at_;
        bool escaped = false;
        while (at_ < line_.size() && (escaped || line_[at_] != '"')) {
            escaped = !escaped && line_[at_] == '\\';
            ++at_;
        }
        if (at_ == line_.size()) throw syntax_error{"unexpected end of line"};
        std::string text = expand_escapes(line_.substr(start, at_ - start));
        ++at_; // the closing quote
        skip_blanks();
        if (at_ < line_.size() && line_[at_] == '\\') {
            if (more == nullptr) throw syntax_error{"unexpected \\"};
            ++at_;
            skip_blanks();
            if (!at_end()) throw syntax_error{"expected end of line after \\"};
            *more = true;
        } else if (more != nullptr) {
            *more = false;
        }
        return text;
    }

    std::string key() { return peek() == '"' ? quoted(nullptr) : word(); }
    std::string data(bool* more) {
        if (peek() == '"') return quoted(more);
        *more = false;
        return word();
    }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// A key or value with the bytes the reader takes as syntax, or refuses,
// written as escapes.
std::string escaped(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\0':
            out += "\\0";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out.push_back(c);
            break; // quoted instead, as the library writes it
        default:
            if (is_control(static_cast<unsigned char>(c))) {
                out += "\\x";
                out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
                out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

// A word of the text, or one that must be quoted.
bool is_simple(const std::string& escaped_text) {
    return !escaped_text.empty() && escaped_text.find_first_of(" \t{};\n\"") == std::string::npos;
}

// `quoted_key`: the node's key was written quoted, after which a "\" reads
// as the continuation of a value.
void write_node(std::string& out, const pt::ptree& node, int level, bool quoted_key) {
    const auto indent = [&](int n) { out.append(static_cast<std::size_t>(n) * 4, ' '); };
    if (level >= 0) {
        if (!node.data().empty()) {
            const std::string data = escaped(node.data());
            const bool simple = is_simple(data) && !(quoted_key && data.front() == '\\');
            out += simple ? " " + data + "\n" : " \"" + data + "\"\n";
        } else if (node.empty()) {
            out += " \"\"\n";
        } else {
            out += "\n";
        }
    }
    if (node.empty()) return;
    if (level >= 0) {
        indent(level);
        out += "{\n";
    }
    for (const auto& [name, child] : node) {
        const std::string key = escaped(name);
        indent(level + 1);
        // A key begins its line: one that begins with "#" would read as a directive.
        const bool quoted = !is_simple(key) || key.front() == '#';
        out += quoted ? "\"" + key + "\"" : key;
        write_node(out, child, level + 1, quoted);
    }
    if (level >= 0) {
        indent(level);
        out += "}\n";
    }
}

} // namespace

std::string read_info_text(std::string_view text, pt::ptree& tree) {
    tree.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_control(c) && c != '\n' && c != '\t' && c != '\r')
            return "byte " + std::to_string(i) + " is a control character";
    }
    enum class expecting { key, data, more_data };
    expecting state = expecting::key;
    pt::ptree* last = nullptr;
    std::vector<pt::ptree*> stack{&tree};
    std::size_t line_no = 0;
    std::size_t from = 0;
    try {
        while (from <= text.size()) {
            ++line_no;
            std::size_t to = text.find('\n', from);
            if (to == std::string_view::npos) to = text.size();
            line_reader line(text.substr(from, to - from));
            from = to + 1;
            line.skip_blanks();
            if (!line.at_end() && line.peek() == '#') throw syntax_error{"a directive"};
            bool key_on_line = false;
            for (;;) {
                line.skip_blanks();
                if (line.at_end()) {
                    if (state == expecting::data) state = expecting::key;
                    break;
                }
                const char c = line.peek();
                if (state == expecting::more_data) {
                    if (c != '"') throw syntax_error{"expected \" after \\ in previous line"};
                    bool more = false;
                    last->data() += line.data(&more);
                    state = more ? expecting::more_data : expecting::key;
                } else if (c == '{') {
                    if (last == nullptr) throw syntax_error{"unexpected {"};
                    if (stack.size() >= kMaxDepth) throw syntax_error{"keys nested too deep"};
                    stack.push_back(last);
                    last = nullptr;
                    line.take();
                    state = expecting::key;
                } else if (c == '}') {
                    if (stack.size() <= 1) throw syntax_error{"unmatched }"};
                    stack.pop_back();
                    last = nullptr;
                    line.take();
                    state = expecting::key;
                } else if (state == expecting::key) {
                    // One key a line, as written: two are what a lost line end leaves.
                    if (key_on_line) throw syntax_error{"two keys on one line"};
                    key_on_line = true;
                    std::string key = line.key();
                    last =
                        &stack.back()->push_back(pt::ptree::value_type(std::move(key), pt::ptree()))->second;
                    state = expecting::data;
                } else {
                    bool more = false;
                    last->data() = line.data(&more);
                    state = more ? expecting::more_data : expecting::key;
                }
            }
        }
        if (stack.size() != 1) throw syntax_error{"unmatched {"};
    } catch (const syntax_error& e) {
        tree.clear();
        if (e.what == "a directive") return "line " + std::to_string(line_no) + " holds a directive";
        return "line " + std::to_string(line_no) + ": " + e.what;
    }
    return {};
}

std::string write_info_text(const pt::ptree& tree) {
    std::string out;
    write_node(out, tree, -1, false);
    return out;
}

} // namespace cfr2
