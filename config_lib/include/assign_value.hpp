// AssignValue: stores a value that the engine computed as a double (read
// from setup text, or repaired) into a field of the field's own type. The
// integer overloads round half up (the floor of value + 0.5: 2.5 -> 3,
// -2.5 -> -2) and keep the low bits of the result, so 255 stored into a
// signed char reads back as -1; bool is true for every value but 0 (NaN
// included); float rounds to the nearest float; double stores as is.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "config_lib_export.h"

CONFIG_LIB_API void AssignValue(unsigned int* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(unsigned short* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(unsigned char* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(int* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(short* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(signed char* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(bool* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(double* field, double value) noexcept;
CONFIG_LIB_API void AssignValue(float* field, double value) noexcept;
