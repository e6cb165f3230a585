/* The floor of any entry a caller takes gate by gate: a function of a
 * shared library that only converts its argument, called as fdata_to_user
 * is (through the procedure linkage table). */
#include <stdint.h>

__attribute__((visibility("default"))) double bench_call_floor(uint16_t stored, int code,
                                                               const void* record) {
    (void)code;
    (void)record;
    return stored;
}
