#include "sampler/gibbsampler.h"

#include <memory>
#include <vector>

#include "numeric/float_evaluation.h"
#include "numeric/linalg.h"
#include "numeric/normal.h"
#include "numeric/random.h"
#include "sampler/gibbsampler_detail.h"

// Every statement below is evaluated in double from its float operands and
// rounded to float once, where it is stored; sums are stored after every term
// and run in ascending index order. Both fix the bits of every estimate, so
// nothing here may be reassociated, fused or kept in double across a store.

namespace {

using gibbs_detail::ClampProbability;
using gibbs_detail::NextRunLength;
using gibbs_detail::RunLengths;

constexpr int32_t kBurnIn = 100;

// The initial upper bound of a coordinate in the dependent branch: finite and
// far beyond any draw, so that ANORDF of it is 1 for ordinary means and
// standard deviations. Exact in float.
constexpr float kNoUpperBound = 1661992960.0f;

// The conditional mean of coordinate i (0-based; Bi is row i of B). The sum
// runs over every j, j = i included, and the term for i is then taken off in
// the final statement: the two do not cancel exactly, because S is rounded
// after every term.
inline float ConditionalMean(const float* Bi, const float* BET, const float* x,
                             int32_t NRANK, int32_t i) {
  float S = 0.0f;
  for (int32_t j = 0; j < NRANK; ++j) {
    S = static_cast<float>(static_cast<double>(Bi[j]) *
                               (static_cast<double>(x[j]) - static_cast<double>(BET[j])) +
                           static_cast<double>(S));
  }
  return static_cast<float>(
      (static_cast<double>(BET[i]) + static_cast<double>(S)) -
      static_cast<double>(Bi[i]) * (static_cast<double>(x[i]) - static_cast<double>(BET[i])));
}

// The sum over l of row(l) * x(l), stored after every term.
inline float WeightedSum(const float* row, const float* x, int32_t NRANK) {
  float v = 0.0f;
  for (int32_t l = 0; l < NRANK; ++l) {
    v = static_cast<float>(static_cast<double>(row[l]) * static_cast<double>(x[l]) +
                           static_cast<double>(v));
  }
  return v;
}

// Inverse-distribution draw from N(m, s^2) restricted to x > 0: p is uniform
// between the distribution function at the bound and 1.
inline float DrawAboveZero(float m, float s) {
  const float zL = static_cast<float>((0.0 - static_cast<double>(m)) / static_cast<double>(s));
  const float u = UniformDeviate();
  const float P = ANORDF(zL);
  const float p = ClampProbability(static_cast<float>(
      static_cast<double>(u) * (1.0 - static_cast<double>(P)) + static_cast<double>(P)));
  const float w = ANORIN(p);
  return static_cast<float>(static_cast<double>(w) * static_cast<double>(s) +
                            static_cast<double>(m));
}

inline float FreeDraw(float m, float s) {
  const float z = NormalDeviate();
  return static_cast<float>(static_cast<double>(z) * static_cast<double>(s) +
                            static_cast<double>(m));
}

// What every run of one call shares.
struct Chain {
  int32_t NRANK;
  const float* BET;
  const float* B;
  const float* SD;    // conditional standard deviations, one per coordinate
  float* GIBBSAMPLE;  // the chain state
  float* CONMEANS;    // the conditional means of the latest updates
};

// One sweep of the independent branch: coordinates 1 .. ICON-1 truncated
// below at zero, the others free.
inline void IndependentSweep(const Chain& c, int32_t ICON) {
  float* x = c.GIBBSAMPLE;
  int32_t i = 0;
  for (; i < ICON - 1; ++i) {
    const float m = ConditionalMean(c.B + static_cast<ptrdiff_t>(i) * c.NRANK, c.BET, x, c.NRANK, i);
    c.CONMEANS[i] = m;
    x[i] = DrawAboveZero(m, c.SD[i]);
  }
  for (; i < c.NRANK; ++i) {
    const float m = ConditionalMean(c.B + static_cast<ptrdiff_t>(i) * c.NRANK, c.BET, x, c.NRANK, i);
    c.CONMEANS[i] = m;
    x[i] = FreeDraw(m, c.SD[i]);
  }
}

// One run of N counted sweeps; returns the Rao-Blackwell estimate of
// P(x(ICON) > 0): the float-accumulated average of ANORDF at the conditional
// mean of coordinate ICON over its conditional standard deviation.
float IndependentRun(const Chain& c, int32_t ICON, int32_t N) {
  for (int32_t l = 0; l < c.NRANK; ++l) c.GIBBSAMPLE[l] = 0.0f;
  for (int32_t t = 1; t <= kBurnIn; ++t) IndependentSweep(c, ICON);

  const double Nf = static_cast<float>(N);
  const double s = c.SD[ICON - 1];
  float F = 0.0f;
  for (int32_t t = kBurnIn + 1; t <= N + kBurnIn; ++t) {
    IndependentSweep(c, ICON);
    const float a = static_cast<float>(static_cast<double>(c.CONMEANS[ICON - 1]) / s);
    const float P = ANORDF(a);
    // The quotient stays in double; only the sum is rounded.
    F = static_cast<float>(static_cast<double>(P) / Nf + static_cast<double>(F));
  }
  return F;
}

// An earlier dependent constraint that bounds one coordinate: its row of
// TRANSR and its element of TRANSCON.
struct BoundRow {
  const float* row;
  float TRANSCON;
};

// Per coordinate i, the earlier dependent constraints j = NRANK+1 .. k-1 whose
// weight TRANSR(j,i) is negative (they raise the lower bound) and positive
// (they lower the upper bound), each list in ascending j. A zero or NaN
// weight bounds nothing. The weights are fixed for the call, so the sign tests
// are made once here and not at every update.
struct DependentBounds {
  std::vector<BoundRow> lower, upper;
  std::vector<int32_t> lowerStart, upperStart;  // NRANK+1 offsets each
};

void CollectBounds(int32_t k, int32_t NRANK, const float* TRANSCON,
                   const float* TRANSR, int32_t LDTRANSR, DependentBounds& bounds) {
  bounds.lowerStart.assign(static_cast<size_t>(NRANK) + 1, 0);
  bounds.upperStart.assign(static_cast<size_t>(NRANK) + 1, 0);
  for (int32_t i = 0; i < NRANK; ++i) {
    bounds.lowerStart[i] = static_cast<int32_t>(bounds.lower.size());
    bounds.upperStart[i] = static_cast<int32_t>(bounds.upper.size());
    for (int32_t j = NRANK; j < k - 1; ++j) {
      const float* row = TRANSR + static_cast<ptrdiff_t>(j) * LDTRANSR;
      const float a = row[i];
      if (a < 0.0f) bounds.lower.push_back({row, TRANSCON[j]});
      else if (a > 0.0f) bounds.upper.push_back({row, TRANSCON[j]});
    }
  }
  bounds.lowerStart[NRANK] = static_cast<int32_t>(bounds.lower.size());
  bounds.upperStart[NRANK] = static_cast<int32_t>(bounds.upper.size());
}

// The value y of coordinate i at which dependent constraint `b` turns, the
// other coordinates fixed: with v = the constraint's sum over the whole
// current state, a*y + (v - a*x(i)) + TRANSCON(j) = 0.
inline float Crossing(const BoundRow& b, const float* x, int32_t NRANK, int32_t i) {
  const double a = b.row[i];
  const float v = WeightedSum(b.row, x, NRANK);
  return static_cast<float>(
      ((a * static_cast<double>(x[i]) - static_cast<double>(v)) - static_cast<double>(b.TRANSCON)) / a);
}

// One sweep of the dependent branch: every coordinate drawn by inversion from
// its conditional normal truncated to [L, U], the interval on which the
// earlier constraints hold given the other coordinates.
inline void DependentSweep(const Chain& c, const DependentBounds& bounds) {
  float* x = c.GIBBSAMPLE;
  const int32_t NRANK = c.NRANK;
  for (int32_t i = 0; i < NRANK; ++i) {
    const float m = ConditionalMean(c.B + static_cast<ptrdiff_t>(i) * NRANK, c.BET, x, NRANK, i);
    c.CONMEANS[i] = m;

    // A candidate equal to the bound replaces it with the same value; a NaN
    // candidate passes neither test and replaces it.
    float L = 0.0f;
    for (int32_t r = bounds.lowerStart[i]; r < bounds.lowerStart[i + 1]; ++r) {
      const float A = Crossing(bounds.lower[r], x, NRANK, i);
      if (!(A < L)) L = A;
    }
    float U = kNoUpperBound;
    for (int32_t r = bounds.upperStart[i]; r < bounds.upperStart[i + 1]; ++r) {
      const float A = Crossing(bounds.upper[r], x, NRANK, i);
      if (!(A > U)) U = A;
    }

    const double s = c.SD[i];
    const float zL = static_cast<float>((static_cast<double>(L) - static_cast<double>(m)) / s);
    const float zU = static_cast<float>((static_cast<double>(U) - static_cast<double>(m)) / s);
    const float u = UniformDeviate();
    const float PL = ANORDF(zL);
    const float PU = ANORDF(zU);
    const float p = ClampProbability(static_cast<float>(
        static_cast<double>(u) * (static_cast<double>(PU) - static_cast<double>(PL)) +
        static_cast<double>(PL)));
    const float w = ANORIN(p);
    x[i] = static_cast<float>(static_cast<double>(w) * s + static_cast<double>(m));
  }
}

// One run of N counted sweeps of the dependent branch; returns the float sum
// of 1/N over the counted sweeps after which constraint k holds (its weighted
// sum plus TRANSCON(k) negative).
float DependentRun(const Chain& c, const DependentBounds& bounds, const float* rowK,
                   float TRANSCONk, int32_t N) {
  for (int32_t l = 0; l < c.NRANK; ++l) c.GIBBSAMPLE[l] = 0.0f;
  for (int32_t t = 1; t <= kBurnIn; ++t) DependentSweep(c, bounds);

  // 1/N in double, not rounded before the addition.
  const double increment = 1.0 / static_cast<double>(static_cast<float>(N));
  float F = 0.0f;
  for (int32_t t = kBurnIn + 1; t <= N + kBurnIn; ++t) {
    DependentSweep(c, bounds);
    const float v = WeightedSum(rowK, c.GIBBSAMPLE, c.NRANK);
    if (TRANSCONk < -v) F = static_cast<float>(increment + static_cast<double>(F));
  }
  return F;
}

}  // namespace

namespace gibbs_detail {

void GibbsSampleWithSchedules(int32_t ICON, int32_t NRANK, const float* BET,
                              const float* TRANSCON, const float* B,
                              const float* INVBETACOV, const float* TRANSR,
                              int32_t LDTRANSR, float* F_OR_C, int32_t* NUM,
                              const RunLengths& independent,
                              const RunLengths& dependent) {
  std::unique_ptr<float[]> GIBBSAMPLE(new float[NRANK]);
  std::unique_ptr<float[]> CONMEANS(new float[NRANK]);

  // s(i) = sqrt(float(1/Q(i,i))): the same at every update, so made once.
  std::unique_ptr<float[]> SD(new float[NRANK]);
  for (int32_t i = 0; i < NRANK; ++i) {
    const double q = INVBETACOV[static_cast<ptrdiff_t>(i) * NRANK + i];
    SD[i] = SquareRoot(static_cast<float>(1.0 / q));
  }
  const Chain chain{NRANK, BET, B, SD.get(), GIBBSAMPLE.get(), CONMEANS.get()};

  // The chain restarts from zero for every run; the random stream goes on.
  float& F = F_OR_C[ICON - 1];
  if (ICON > NRANK) {
    const int32_t k = ICON;
    DependentBounds bounds;
    CollectBounds(k, NRANK, TRANSCON, TRANSR, LDTRANSR, bounds);
    const float* rowK = TRANSR + static_cast<ptrdiff_t>(k - 1) * LDTRANSR;
    int32_t N = dependent.N[0];
    for (;;) {
      F = DependentRun(chain, bounds, rowK, TRANSCON[k - 1], N);
      const int32_t next = NextRunLength(F, N, dependent);
      if (next == 0) break;
      N = next;
    }
    NUM[ICON - 1] = N;
  } else {
    int32_t N = independent.N[0];
    for (;;) {
      F = IndependentRun(chain, ICON, N);
      const int32_t next = NextRunLength(F, N, independent);
      if (next == 0) break;
      N = next;
    }
    NUM[ICON - 1] = N;
  }

  // Released in the order they were created, GIBBSAMPLE first, which the
  // end of the scope would reverse.
  GIBBSAMPLE.reset();
  CONMEANS.reset();
}

}  // namespace gibbs_detail

void GIBBSAMPLER(int32_t ICON, int32_t NRANK, const float* BET,
                 const float* TRANSCON, const float* B, const float* INVBETACOV,
                 const float* TRANSR, int32_t LDTRANSR, float* F_OR_C,
                 int32_t* NUM) {
  gibbs_detail::GibbsSampleWithSchedules(ICON, NRANK, BET, TRANSCON, B, INVBETACOV, TRANSR,
                                         LDTRANSR, F_OR_C, NUM,
                                         gibbs_detail::kIndependentRunLengths,
                                         gibbs_detail::kDependentRunLengths);
}
