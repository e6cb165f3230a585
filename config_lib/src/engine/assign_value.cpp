// AssignValue, one overload per field type; the rounding of the item
// kernels that store through it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "assign_value.hpp"

#include "engine/field_values.hpp"

using zarn::config::Kind;
using zarn::config::Store;
using zarn::config::detail::store;

// Goes through 64 bits, so 3e9 is kept where a signed 32-bit step would saturate. Negative values
// wrap: -1 becomes 4294967295.
void AssignValue(unsigned int* field, double value) noexcept {
    if (field != nullptr) store(Kind::U32, Store::RoundHalfUp, field, value);
}
// Saturates only at the 32-bit limits, then keeps the low 16 bits: 70000 becomes 4464.
void AssignValue(unsigned short* field, double value) noexcept {
    if (field != nullptr) store(Kind::U16, Store::RoundHalfUp, field, value);
}
void AssignValue(unsigned char* field, double value) noexcept {
    if (field != nullptr) store(Kind::U8, Store::RoundHalfUp, field, value);
}
// Saturates at the field's own limits: 3e9 becomes 2147483647.
void AssignValue(int* field, double value) noexcept {
    if (field != nullptr) store(Kind::S32, Store::RoundHalfUp, field, value);
}
void AssignValue(short* field, double value) noexcept {
    if (field != nullptr) store(Kind::S16, Store::RoundHalfUp, field, value);
}
void AssignValue(signed char* field, double value) noexcept {
    if (field != nullptr) store(Kind::S8, Store::RoundHalfUp, field, value);
}
// No rounding here: 0.4 gives true, and so does NaN, which compares unequal to 0.
void AssignValue(bool* field, double value) noexcept {
    if (field != nullptr) *field = value != 0;
}
void AssignValue(double* field, double value) noexcept {
    if (field != nullptr) *field = value;
}
// Uses to_float because a plain cast of a double beyond the float range is undefined; such values
// become infinities.
void AssignValue(float* field, double value) noexcept {
    if (field != nullptr) *field = zarn::config::detail::to_float(value);
}
