// seeded_ineqbf SEED: the program with another seed of the random stream, for
// the tests only (the program itself always seeds with 12345). It runs the
// driver's own sequence, so its runs differ from the program's in the draws
// alone; tests/golden/spreads uses it to measure how much every figure of a
// golden run moves from seed to seed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/evaluation.h"
#include "textio/textio.h"

int main(int argc, char** argv) {
  // The generator x <- 16807 x mod (2^31 - 1) needs 0 < x < 2^31 - 1: 0 is a
  // fixed point, and its deviate 0 has no normal quantile.
  char* end = nullptr;
  errno = 0;
  const long seed = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc != 2 || *end != '\0' || errno != 0 || seed < 1 || seed > 2147483646) {
    std::fprintf(stderr, "usage: seeded_ineqbf SEED (1 .. 2147483646)\n");
    return 64;
  }
  RunOptions options;
  options.seed = static_cast<int32_t>(seed);
  try {
    RunEvaluation(options);
  } catch (const std::bad_alloc&) {
    FatalStop("out of memory");
  }
}
