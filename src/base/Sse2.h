#pragma once

// Where the processor has SSE2 (every x86-64), DRAVO_SSE2 is 1 and its intrinsics are in reach;
// elsewhere it is 0 and callers take their one-at-a-time path, which gives the same bits.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define DRAVO_SSE2 1
 #include <emmintrin.h>
#else
 #define DRAVO_SSE2 0
#endif
