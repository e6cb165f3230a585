// Test support of the classifier kernels: a cleared record on the heap, one
// op run through lim_toplevel with its text taken or given, and the item
// lines of a text.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "polclass_kernels.h"
#include "setup_engine.h"

namespace polclasstest {

struct Band {
    const char* name;
    lim_kernel_fn kernel;
};
inline const Band kBands[] = {{"C", polclass_kernel_C}, {"S", polclass_kernel_S}};

// A zeroed record (the caller's clearing before the first op).
std::unique_ptr<polclass_setup> cleared();

// One op of lim_toplevel; ops 6 and 7 hand back the text written.
message_code run(lim_kernel_fn kernel, const char* name, void* record, int op, std::string* text = nullptr);
// A read op (8, 9, 10 through a stream, 11 from memory) of text.
message_code read(lim_kernel_fn kernel, const char* name, void* record, int op, const std::string& text);
// One direct kernel call with a stream (NULL when text is NULL).
message_code direct(lim_kernel_fn kernel, const char* name, void* record, int op, const char* prefix,
                    std::string* text);

// The item lines of a text: full name -> value text.
std::map<std::string, std::string> item_lines(const std::string& text);
std::vector<std::string> lines(const std::string& text);

// The number and facility of a code, without its modifier slot.
inline std::uint32_t plain(message_code code) {
    return code & 0xFF07FFu;
}

} // namespace polclasstest
