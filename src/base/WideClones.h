#pragma once

// DRAVO_WIDE_CLONES before a hot function's definition compiles it twice, for processors with
// AVX2 and for every other, and picks one when the code loads. Both clones run the same
// operations in the same order (AVX2 brings no fused multiply-adds), so they give the same
// bits: the AVX2 clone only runs the loops the compiler vectorises eight floats wide and
// needs fewer register copies. Elsewhere, and under the address and thread sanitizers, it is
// one plain function.
//
// A helper that such a function calls per sample, bin or run is declared inline: two clones
// make two call sites, and GCC stops inlining a helper it inlined into one whatever its size
// (-fopt-info-inline-missed names any a clone misses).
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define DRAVO_WIDE_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define DRAVO_WIDE_CLONES
#endif
