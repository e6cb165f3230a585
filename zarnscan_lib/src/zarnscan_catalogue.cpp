// The catalogue of facility 0x76 and the library's initialisation.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "capi_messages.hpp"
#include "capi_nls.hpp"
#include "zarnscan.hpp"

namespace {

// The table needs only numbers and texts, so the name is dropped and a code without text expands
// to nothing.
#define ZARN_MESSAGE(number, name, text) {number, text},
#define ZARN_CODE(number, name)
constexpr zarn::capi::MessageRow kRows[] = {
#include "zarnscan_messages.def"
};
#undef ZARN_MESSAGE
#undef ZARN_CODE

constexpr zarn::capi::MessageTable kCatalogue(kRows, ZARNSCAN_FACILITY);
// The build stops here if the rows in the .def file stand out of the order that sorted() checks.
static_assert(kCatalogue.sorted());

const char* zarnscan_message_text(std::uint32_t code) noexcept {
    return kCatalogue.translate(code);
}

} // namespace

extern "C" int zarnscan_lib_nls_init(void) noexcept {
    return zarn::capi::nls_init(ZARNSCAN_FACILITY, zarnscan_message_text);
}
