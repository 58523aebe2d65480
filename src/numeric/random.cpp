/*
 * One shared state advances with every deviate, so the order of draws decides each later value.
 */
#include "numeric/random.h"

#include "numeric/float_evaluation.h"
#include "numeric/normal.h"

namespace random_stream_detail {
int64_t state = 1;
}

void RandomSeed(int32_t seed) { random_stream_detail::state = seed; }

int64_t RandomState() { return random_stream_detail::state; }

float NormalDeviate() { return ANORIN(UniformDeviate()); }
