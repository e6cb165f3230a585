// Test support of the classifier kernels.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "polclass_test_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace polclasstest {

namespace {

// A memory stream whose text is taken once done.
class Out {
public:
    Out() : f_(open_memstream(&buf_, &size_)) {
        if (f_ == nullptr) throw std::runtime_error("open_memstream");
    }
    // Closes the stream only where text() has not done so. The buffer comes from open_memstream
    // and is the caller's to free, after the close.
    ~Out() {
        if (f_ != nullptr) std::fclose(f_);
        std::free(buf_);
    }
    std::FILE* get() const { return f_; }
    // Closing flushes the stream and settles buf_ and size_, so it comes before the copy. Call it
    // once, with no writing through get() afterwards.
    std::string text() {
        std::fclose(f_);
        f_ = nullptr;
        return std::string(buf_, size_);
    }

private:
    // Declared before f_ on purpose: members are initialised in this order, so these defaults
    // cannot overwrite what open_memstream stores.
    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* f_;
};

} // namespace

std::unique_ptr<polclass_setup> cleared() {
    auto p = std::make_unique<polclass_setup>();
    std::memset(p.get(), 0, sizeof *p);
    return p;
}

// Without text the kernel gets no stream. With it, *text is replaced whatever code comes back.
message_code run(lim_kernel_fn kernel, const char* name, void* record, int op, std::string* text) {
    if (text == nullptr) return lim_toplevel(name, record, op, nullptr, kernel);
    Out out;
    const message_code rc = lim_toplevel(name, record, op, out.get(), kernel);
    *text = out.text();
    return rc;
}

message_code read(lim_kernel_fn kernel, const char* name, void* record, int op, const std::string& text) {
    if (op == LIM_READ_MEMORY) {
        // The buffer descriptor points into text itself and lives only for this call.
        lim_text_buffer buf{text.data(), static_cast<std::int32_t>(text.size())};
        return lim_toplevel(name, record, op, &buf, kernel);
    }
    // fmemopen takes a writable pointer, hence the copy, which must outlive the stream.
    std::string copy = text;
    std::FILE* in = fmemopen(copy.data(), copy.size(), "r");
    if (in == nullptr) throw std::runtime_error("fmemopen");
    const message_code rc = lim_toplevel(name, record, op, in, kernel);
    std::fclose(in);
    return rc;
}

// Bypasses lim_toplevel, so that a test can choose the prefix itself.
message_code direct(lim_kernel_fn kernel, const char* name, void* record, int op, const char* prefix,
                    std::string* text) {
    if (text == nullptr) return kernel(name, record, op, prefix, nullptr);
    Out out;
    const message_code rc = kernel(name, record, op, prefix, out.get());
    *text = out.text();
    return rc;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Splits at the first " = ": "a = 1 = 2" gives "a" and "1 = 2". Empty lines, lines starting with
// '#' and lines without the separator are dropped; of duplicate names the last wins.
std::map<std::string, std::string> item_lines(const std::string& text) {
    std::map<std::string, std::string> out;
    for (const std::string& l : lines(text)) {
        if (l.empty() || l[0] == '#') continue;
        const auto eq = l.find(" = ");
        if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 3);
    }
    return out;
}

} // namespace polclasstest
