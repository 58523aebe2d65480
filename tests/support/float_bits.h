// The bits of a float, for tests that compare results exactly: +0 and -0
// differ, and a NaN is told apart by its payload.
#pragma once

#include <cstdint>
#include <string>

uint32_t Bits(float x);
float FromBits(uint32_t b);

// The exact value in C99 hexadecimal notation (%a), for failure messages.
std::string Hex(float x);
