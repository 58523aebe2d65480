// Cost of one coordinate update of GIBBSAMPLER, against a floor: a loop that
// does only what one truncated update must.
//
//   Independent/n   ICON = n: coordinates 1 .. n-1 truncated below at zero,
//                   coordinate n free, one Rao-Blackwell term per counted
//                   sweep (n = 1: the single coordinate is free).
//   AllFree/n       ICON = 1: every update free.
//   Dependent/n     ICON = n+1, no earlier dependent constraint: every
//                   coordinate truncated to [0, 1661992960], two ANORDF each.
//   DependentBound/n  ICON = n+2: one earlier dependent constraint bounds
//                   every coordinate (one more weighted sum per update).
//   FloorTruncated/n  the floor: n coordinates, each update the conditional
//                   mean's n-term sum, UniformDeviate, ANORDF, the clamp,
//                   ANORIN and the new value, each depending on the one before.
//   FloorSweep/n    the floor of one sweep of Independent/n: n-1 truncated
//                   floor updates, one free update and the Rao-Blackwell term.
//
// Every figure is nanoseconds per coordinate update (burn-in sweeps
// included), from a counter inverted over the updates of an iteration. After
// the runs a table gives, for each n >= 2, the truncated update of the
// sampler charged with everything that Independent/n costs beyond FloorSweep/n
// (an upper bound: the free update and the Rao-Blackwell term are charged at
// their floor cost), and its ratio to FloorTruncated/n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/distributions.h"
#include "numeric/linalg.h"
#include "numeric/normal.h"
#include "numeric/random.h"
#include "sampler/gibbsampler.h"
#include "sampler/gibbsampler_detail.h"

namespace {

constexpr int32_t kSweepsIndependent = 4000 + 100;  // one run, no escalation
constexpr int32_t kSweepsDependent = 3000 + 100;

// Zero means, unit variances, correlation 0.5 between every pair; B formed by
// the driver's own FormConditionalCoefficients.
struct Distribution {
  int32_t n;
  std::vector<float> BET, B, Q, SD;
};

Distribution Equicorrelated(int32_t n) {
  std::vector<float> cov(n * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) cov[i * n + j] = i == j ? 1.0f : 0.5f;
  Distribution d{n, std::vector<float>(n, 0.0f), std::vector<float>(n * n),
                 std::vector<float>(n * n), std::vector<float>(n)};
  LINRG(n, cov.data(), n, d.Q.data(), n);
  FormConditionalCoefficients(n, d.Q.data(), d.B.data());
  for (int32_t i = 0; i < n; ++i)
    d.SD[i] = SquareRoot(static_cast<float>(1.0 / static_cast<double>(d.Q[i * n + i])));
  return d;
}

void SetUpdateCounter(benchmark::State& state, int64_t updatesPerIteration) {
  state.counters["per_update"] = benchmark::Counter(
      static_cast<double>(updatesPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunSampler(benchmark::State& state, int32_t ICON, int32_t NCON, const Distribution& d,
                const std::vector<float>& TRANSR, const std::vector<float>& TRANSCON,
                int32_t expectedNUM, int32_t sweeps) {
  std::vector<float> F(NCON);
  std::vector<int32_t> NUM(NCON);
  RandomSeed(12345);
  for (auto _ : state) {
    GIBBSAMPLER(ICON, d.n, d.BET.data(), TRANSCON.data(), d.B.data(), d.Q.data(), TRANSR.data(),
                NCON, F.data(), NUM.data());
    benchmark::DoNotOptimize(F.data());
    if (NUM[ICON - 1] != expectedNUM) {
      state.SkipWithError("the schedule escalated: the update count is not the one assumed");
      break;
    }
  }
  SetUpdateCounter(state, static_cast<int64_t>(d.n) * sweeps);
}

void BM_Independent(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  RunSampler(state, n, n, d, std::vector<float>(n * n), std::vector<float>(n), 4000,
             kSweepsIndependent);
}

void BM_AllFree(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  RunSampler(state, 1, n, d, std::vector<float>(n * n), std::vector<float>(n), 4000,
             kSweepsIndependent);
}

// The counted constraint: -(x(1) + ... + x(n)) < 0, which holds for every
// state with x > 0, so the first run of 3000 is the only one.
void BM_Dependent(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  const int32_t NCON = n + 1;
  std::vector<float> TRANSR(NCON * NCON, 0.0f), TRANSCON(NCON, 0.0f);
  for (int32_t l = 0; l < n; ++l) TRANSR[n * NCON + l] = -1.0f;
  RunSampler(state, n + 1, NCON, d, TRANSR, TRANSCON, 3000, kSweepsDependent);
}

// Earlier dependent constraint x(1) > (x(2) + ... + x(n)) / 2 (for n = 1,
// x(1) > 0): a lower bound on coordinate 1, an upper bound on the others.
void BM_DependentBound(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  const int32_t NCON = n + 2;
  std::vector<float> TRANSR(NCON * NCON, 0.0f), TRANSCON(NCON, 0.0f);
  TRANSR[n * NCON] = -1.0f;
  for (int32_t l = 1; l < n; ++l) TRANSR[n * NCON + l] = 0.5f;
  for (int32_t l = 0; l < n; ++l) TRANSR[(n + 1) * NCON + l] = -1.0f;
  RunSampler(state, n + 2, NCON, d, TRANSR, TRANSCON, 3000, kSweepsDependent);
}

// ---------------------------------------------------------------- floors

inline float MeanOf(const Distribution& d, const float* x, int32_t i) {
  const float* Bi = d.B.data() + i * d.n;
  const float* BET = d.BET.data();
  float S = 0.0f;
  for (int32_t j = 0; j < d.n; ++j)
    S = static_cast<float>(static_cast<double>(Bi[j]) *
                               (static_cast<double>(x[j]) - static_cast<double>(BET[j])) +
                           static_cast<double>(S));
  return static_cast<float>((static_cast<double>(BET[i]) + static_cast<double>(S)) -
                            static_cast<double>(Bi[i]) *
                                (static_cast<double>(x[i]) - static_cast<double>(BET[i])));
}

inline float FloorTruncatedUpdate(const Distribution& d, const float* x, int32_t i) {
  const float m = MeanOf(d, x, i);
  const double s = d.SD[i];
  const float zL = static_cast<float>((0.0 - static_cast<double>(m)) / s);
  const float u = UniformDeviate();
  const float P = ANORDF(zL);
  const float p = gibbs_detail::ClampProbability(static_cast<float>(
      static_cast<double>(u) * (1.0 - static_cast<double>(P)) + static_cast<double>(P)));
  const float w = ANORIN(p);
  return static_cast<float>(static_cast<double>(w) * s + static_cast<double>(m));
}

void BM_FloorTruncated(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  std::vector<float> x(n);
  RandomSeed(12345);
  for (auto _ : state) {
    for (int32_t l = 0; l < n; ++l) x[l] = 0.0f;
    for (int32_t t = 0; t < kSweepsIndependent; ++t)
      for (int32_t i = 0; i < n; ++i) x[i] = FloorTruncatedUpdate(d, x.data(), i);
    benchmark::DoNotOptimize(x.data());
  }
  SetUpdateCounter(state, static_cast<int64_t>(n) * kSweepsIndependent);
}

void BM_FloorSweep(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const Distribution d = Equicorrelated(n);
  std::vector<float> x(n);
  RandomSeed(12345);
  const double Nf = 4000.0f;
  for (auto _ : state) {
    for (int32_t l = 0; l < n; ++l) x[l] = 0.0f;
    float F = 0.0f;
    for (int32_t t = 1; t <= kSweepsIndependent; ++t) {
      for (int32_t i = 0; i < n - 1; ++i) x[i] = FloorTruncatedUpdate(d, x.data(), i);
      const float m = MeanOf(d, x.data(), n - 1);
      const double s = d.SD[n - 1];
      const float z = NormalDeviate();
      x[n - 1] = static_cast<float>(static_cast<double>(z) * s + static_cast<double>(m));
      if (t > 100) {
        const float P = ANORDF(static_cast<float>(static_cast<double>(m) / s));
        F = static_cast<float>(static_cast<double>(P) / Nf + static_cast<double>(F));
      }
    }
    benchmark::DoNotOptimize(F);
    benchmark::DoNotOptimize(x.data());
  }
  SetUpdateCounter(state, static_cast<int64_t>(n) * kSweepsIndependent);
}

#define RANKS Arg(1)->Arg(2)->Arg(4)->Arg(8)
BENCHMARK(BM_FloorTruncated)->RANKS;
BENCHMARK(BM_FloorSweep)->RANKS;
BENCHMARK(BM_Independent)->RANKS;
BENCHMARK(BM_AllFree)->RANKS;
BENCHMARK(BM_Dependent)->RANKS;
BENCHMARK(BM_DependentBound)->RANKS;

// Keeps ns per update of every run (the median when repetitions are asked
// for) for the summary table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, double> nsPerUpdate;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      const auto it = run.counters.find("per_update");
      if (it != run.counters.end()) nsPerUpdate[run.run_name.str()] = it->second.value * 1e9;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, as the library's own reporter does by default.
  SummaryReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto get = [&](const char* name, int n) {
    const auto it = reporter.nsPerUpdate.find(std::string(name) + "/" + std::to_string(n));
    return it == reporter.nsPerUpdate.end() ? -1.0 : it->second;
  };
  std::printf("\nns per update        floor  sampler   sampler    ratio  dependent  dependent\n");
  std::printf("NRANK            truncated  ICON=n  truncated  (<=1.2)  no bound   one bound\n");
  for (int n : {1, 2, 4, 8}) {
    const double floor = get("BM_FloorTruncated", n), sweepFloor = get("BM_FloorSweep", n);
    const double sampler = get("BM_Independent", n);
    std::printf("%5d            %9.1f  %7.1f", n, floor, sampler);
    if (n >= 2 && floor > 0 && sweepFloor > 0 && sampler > 0) {
      // Per sweep: n * sampler = (n-1) * truncated + (free + RB at floor cost).
      const double truncated = (n * sampler - (n * sweepFloor - (n - 1) * floor)) / (n - 1);
      std::printf("  %9.1f  %7.3f", truncated, truncated / floor);
    } else {
      std::printf("  %9s  %7s", "-", "-");
    }
    std::printf("  %9.1f  %9.1f\n", get("BM_Dependent", n), get("BM_DependentBound", n));
  }
  return 0;
}
