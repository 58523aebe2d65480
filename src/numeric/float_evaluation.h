// Included by every file of the program that does floating-point arithmetic.
//
// Each arithmetic statement is written to be evaluated in double from float
// operands and rounded once to float when stored; the figures of the report
// are the same on every build only where the compiler evaluates float as
// float and double as double, without excess precision (FLT_EVAL_METHOD 0,
// as SSE does on x86-64). The x87 unit (g++ -mfpmath=387 or -mno-sse,
// FLT_EVAL_METHOD 2) keeps intermediates in 80-bit registers and moves the
// last digits of the report: BFic of tests/golden/correlated shows 258.2603
// instead of 258.2600. Such a build is refused here instead of giving
// other figures without a word.
#pragma once

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "floating point must be evaluated without excess precision (FLT_EVAL_METHOD 0): float and double statements evaluated in wider registers (x87, -mfpmath=387, -mno-sse) change the figures of the report; build for SSE2 (the x86-64 default)"
#endif
