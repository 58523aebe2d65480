/*
 * Copies bits by memcpy, as pointer casts would break aliasing rules.
 */
#include "float_bits.h"

#include <cstdio>
#include <cstring>

uint32_t Bits(float x) {
  uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x = 0.0f;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

std::string Hex(float x) {
  char buf[64];
  // Widening to double is exact, so %a loses nothing.
  std::snprintf(buf, sizeof buf, "%a", static_cast<double>(x));
  return buf;
}
