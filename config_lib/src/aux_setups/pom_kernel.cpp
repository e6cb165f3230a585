// The kernel of the product-output menu headers. Empty sends (product type
// 0) and devices without outputs are not in use. The older flat names of a
// send's outputs are read after its devices.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <array>
#include <cstddef>

#include "aux_setups/pom_limits.hpp"
#include "pom_headers.h"
#include "setup_kernel.hpp"

namespace zarn::config {

namespace {

constexpr Item kDeviceItems[] = {
    ZC_NUM(pom_save_sends_device, iOutputMask, 0, 4294967295.0, 0),
    ZC_NUM(pom_save_sends_device, iHeadFlags, 0, 1, 0),
};
constexpr auto kDevice = ZC_RECORD(pom_save_sends_device, kDeviceItems).unused_when(+[](const void* r) {
    const auto* d = static_cast<const pom_save_sends_device*>(r);
    return d->iOutputMask[0] == 0 && d->iOutputMask[1] == 0 && d->iOutputMask[2] == 0 &&
           d->iOutputMask[3] == 0 && d->iHeadFlags == 0;
});

constexpr Item kSendItems[] = {
    ZC_NUM(pom_save_sends, iPType, 0, 40, 0),
    ZC_STR(pom_save_sends, sPName, ""),
    ZC_MEMBER(pom_save_sends, Device, kDevice),
    ZC_LEGACY(pom_save_sends, Device[0].iOutputMask, "iOutput[idim1]", 0, 4294967295.0)
        .entries(24, sizeof(pom_save_sends_device)),
    ZC_LEGACY(pom_save_sends, Device[0].iHeadFlags, "iHeadFlags[0]", 0, 1)
        .entries(24, sizeof(pom_save_sends_device)),
};
constexpr auto kSend = ZC_RECORD(pom_save_sends, kSendItems).unused_when(+[](const void* r) {
    return static_cast<const pom_save_sends*>(r)->iPType == 0;
});

constexpr Item kListItems[] = {ZC_MEMBER(pom_save_sends_list, Sends, kSend)};
constexpr auto kList = ZC_RECORD(pom_save_sends_list, kListItems);

constexpr std::array<const Record*, 3> kRecords{&kList, &kSend, &kDevice};

message_code pom_limits_kernel(const char* structName, void* record, int op, const char* prefix, void* io) {
    return run_kernel(kRecords, structName, record, op, prefix, io);
}

} // namespace

namespace detail {

message_code pom_limits(const char* structName, void* record, std::uint32_t op, void* io) noexcept {
    return lim_toplevel(structName, record, static_cast<int>(op), io, pom_limits_kernel);
}

} // namespace detail

} // namespace zarn::config
