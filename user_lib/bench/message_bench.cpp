// Cost of attaching a modifier and of formatting a code with arguments and
// a modifier (neither allocates).
#include <benchmark/benchmark.h>

#include "message_codes.h"

namespace {

// The modifier is formatted anew from "%s" in each iteration; only the returned code is kept
// alive.
void BM_AttachModifier(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(iMessageMod_va(0x6b0021, 1, "%s", "/usr/local/zarn/config/setup_ant.conf"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AttachModifier);

// Variadic because message_to_text_r takes a pointer to a va_list. The first character is returned
// to give the caller a value to keep.
int format_with(char* buf, unsigned size, std::uint32_t code, unsigned count, ...) {
    va_list ap;
    va_start(ap, count);
    message_to_text_r(code, buf, size, count, &ap);
    va_end(ap);
    return buf[0];
}

void BM_FormatCode(benchmark::State& state) {
    user_lib_nls_init();
    // Attached once before the loop, so only the formatting is timed.
    const std::uint32_t code = iMessageMod_va(0x6b0014, 1, "%s", "antenna");
    char buf[160];
    for (auto _ : state) benchmark::DoNotOptimize(format_with(buf, sizeof buf, code, 2, 3, "ant_shm"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatCode);

} // namespace
