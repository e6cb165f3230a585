// CFR_ADDRESS_SANITIZER: defined in a build with AddressSanitizer, whose
// leak check runs at exit, so that the run's processes end through exit
// there instead of _exit.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CFR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CFR_ADDRESS_SANITIZER 1
#endif
#endif
