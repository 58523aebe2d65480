// Allocation of the driver's arrays, with the limit that keeps every run
// within memory: an array of more elements than kMaxArrayElements, or one
// whose size overflows, ends the program with the fatal stop instead of a
// crash or an unbounded allocation.
#pragma once

#include <cstdint>
#include <vector>

// 2^26 elements (256 MiB of floats): far beyond any model this program can
// sample in reasonable time (8192 parameters give a covariance of 2^26).
constexpr int64_t kMaxArrayElements = int64_t{1} << 26;

// rows * columns zero-initialised floats; `name` names the array in the
// fatal stop's message.
std::vector<float> AllocateReals(const char* name, int64_t rows, int64_t columns = 1);
std::vector<int32_t> AllocateIntegers(const char* name, int64_t count);
