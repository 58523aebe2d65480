// The one process-wide pseudo-random stream: the minimal standard
// multiplicative congruential generator x <- 16807 x mod (2^31 - 1).
#pragma once

#include <cstdint>

namespace random_stream_detail {
extern int64_t state;  // 1 .. 2^31 - 2 once seeded
}

// Sets the state to `seed` (the program seeds once, with 12345).
void RandomSeed(int32_t seed);

// The current state, for tests that replay or count the stream.
int64_t RandomState();

// One step of the stream; returns the new state times 0x1.fffffep-32
// (2^-31 - 2^-55, the largest float below 2^-31) rounded to float, so the
// value lies strictly between 0 and 1.
inline float UniformDeviate() {
  using random_stream_detail::state;
  state = (16807 * state) % 2147483647;
  return static_cast<float>(static_cast<double>(state) * 0x1.fffffep-32);
}

// A standard normal deviate from exactly one step: ANORIN(UniformDeviate()).
float NormalDeviate();
