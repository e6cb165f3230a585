// Export marker of libobz: the library is built with hidden visibility and
// exports only what carries OBZ_API.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#define OBZ_API __attribute__((visibility("default")))
