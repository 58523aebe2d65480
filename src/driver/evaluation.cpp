/*
 * Runs the evaluation from the model header to the end of the process. RunEvaluation reads and
 * evaluates one hypothesis at a time; for each, PrepareHypothesis transforms the constraints and
 * forms the distributions, EvaluateHypothesis samples three estimates per constraint, and
 * FormBayesFactors combines them. RunState carries the input, the error code and the Bayes factors
 * between these steps. Failures are reported through run.ERRCODE, which is tested after each step
 * that can set it, and the random stream runs on across hypotheses.
 */
#include "driver/evaluation.h"

#include "driver/distributions.h"
#include "driver/endofrun.h"
#include "driver/reader.h"
#include "driver/report.h"
#include "driver/storage.h"
#include "driver/warning_codes.h"
#include "numeric/float_evaluation.h"
#include "numeric/random.h"
#include "sampler/gibbsampler.h"
#include "transform/mrank.h"

BayesFactors FormBayesFactors(int32_t NCON, const float* FF, const float* CC1,
                              const float* CC2) {
  // Products start at 1, so the first constraint enters unchanged; the two complement factors are
  // placeholders until the loop is done.
  BayesFactors r{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < NCON; ++i) {
    r.TOTALFIT = static_cast<float>(static_cast<double>(r.TOTALFIT) * FF[i]);
    r.TOTALCOMP1 = static_cast<float>(static_cast<double>(r.TOTALCOMP1) * CC1[i]);
    r.TOTALCOMP2 = static_cast<float>(static_cast<double>(r.TOTALCOMP2) * CC2[i]);
    // With FF = 0.5, 0.5 and CC1 = 0.25, 0.25 the quotients are 2 and 2, so BF1 goes 1, 2, 4.
    r.BF1 = static_cast<float>(r.BF1 * (static_cast<double>(FF[i]) / CC1[i]));
    r.BF2 = static_cast<float>(r.BF2 * (static_cast<double>(FF[i]) / CC2[i]));
  }
  // Share of the fit distribution outside the hypothesis. For one constraint with FF = 0.8 and CC1
  // = 0.5, BF1 is 1.6, the complement's own factor is 0.2 / 0.5 = 0.4, and BFC1 is 1.6 / 0.4 = 4.
  // A TOTALFIT of exactly 1 makes this 0, and BFC1 is then infinite if TOTALCOMP1 is below 1.
  const double complement_fit = 1.0 - static_cast<double>(r.TOTALFIT);
  r.BFC1 = static_cast<float>(r.BF1 / (complement_fit / (1.0 - static_cast<double>(r.TOTALCOMP1))));
  r.BFC2 = static_cast<float>(r.BF2 / (complement_fit / (1.0 - static_cast<double>(r.TOTALCOMP2))));
  return r;
}

namespace {

// The three kinds of sampler call per constraint, in the order they are made.
enum class CallKind { Fit, Prior1, Prior2 };

void ProgressLineWrite(CallKind kind, int32_t ICON, int32_t IHYP) {
  const char* text = kind == CallKind::Fit      ? " for fit in hypothesis"
                     : kind == CallKind::Prior1 ? " for complexity (prior 1) in hypothesis"
                                                : " for complexity (prior 2) in hypothesis";
  FormattedWrite(Console(), {Lit("Constraint"), I(4, ICON), Lit(text), I(3, IHYP),
                             Lit(" has been evaluated")});
}

// The steps of hypothesis run.IHYP, read into run.hypothesis, that come
// before sampling: MRANK and its status test, then the working arrays of the
// distributions and their forming. Returns false, with run.ERRCODE
// kHypothesisRejected, when MRANK rejects the hypothesis; then nothing is
// allocated.
bool PrepareHypothesis(RunState& run, int32_t& NRANK, DistributionArrays& d) {
  const int32_t NPAR = run.model.NPAR;
  HypothesisInput& h = run.hypothesis;
  // Has to come first: it sets NRANK, which sizes the arrays below, and FormDistributions takes
  // the leading NRANK rows of RR as the independent constraints.
  MRANK(h.NCON, NPAR, NRANK, h.RR.data(), h.TRANSR.data(), h.CONSTANT.data(), h.TRANSCON.data(),
        run.ERRCODE);
  if (run.ERRCODE == kHypothesisRejected) return false;

  d.BETAHAT = AllocateReals("BETAHAT", NRANK);
  d.BETAZERO = AllocateReals("BETAZERO", NRANK);
  d.BETACOV = AllocateReals("BETACOV", NRANK, NRANK);
  d.BETAPRIOR1 = AllocateReals("BETAPRIOR1", NRANK, NRANK);
  d.BETAPRIOR2 = AllocateReals("BETAPRIOR2", NRANK, NRANK);
  d.RTHETACOV = AllocateReals("RTHETACOV", NRANK, NPAR);
  for (std::vector<float>* m : {&d.INVBETACOV, &d.INVBETAPRIOR1, &d.INVBETAPRIOR2, &d.INVDIAG,
                                &d.INVDIAGPRIOR1, &d.INVDIAGPRIOR2, &d.IE, &d.B, &d.PRIORB1,
                                &d.PRIORB2}) {
    *m = AllocateReals("a precision or coefficient matrix", NRANK, NRANK);
  }
  FormDistributions(NPAR, NRANK, run.model.THETA.data(), run.model.THETACOV.data(), h.RR.data(), d);
  return true;
}

// Samples, forms and writes hypothesis run.IHYP, whose block has been read
// into run.hypothesis; returns with run.ERRCODE kHypothesisRejected when
// MRANK rejects it.
void EvaluateHypothesis(RunState& run, const RunOptions& options) {
  const int32_t IHYP = run.IHYP;
  HypothesisInput& h = run.hypothesis;
  const int32_t NCON = h.NCON;
  int32_t NRANK = 0;
  DistributionArrays d;
  // A rejection leaves ERRCODE set, and the caller ends the run on it.
  if (!PrepareHypothesis(run, NRANK, d)) return;
  if (options.stop_before_sampling) {
    // Assigning an empty value drops this block's input, as the normal path does at its end.
    h = HypothesisInput{};
    return;
  }

  // Indexed by constraint: the call for ICON fills element ICON - 1, and the whole arrays are read
  // once the loop is done.
  std::vector<float> FF = AllocateReals("FF", NCON);
  std::vector<float> CC1 = AllocateReals("CC1", NCON);
  std::vector<float> CC2 = AllocateReals("CC2", NCON);
  std::vector<int32_t> NUMF = AllocateIntegers("NUMF", NCON);
  std::vector<int32_t> NUMC1 = AllocateIntegers("NUMC1", NCON);
  std::vector<int32_t> NUMC2 = AllocateIntegers("NUMC2", NCON);

  // These are bare pointers into d, so its vectors must not be resized or reassigned while
  // sampling runs. Both priors share BETAZERO as their mean.
  const BetaNormal fit{d.BETAHAT.data(), d.B.data(), d.INVBETACOV.data()};
  const BetaNormal prior1{d.BETAZERO.data(), d.PRIORB1.data(), d.INVBETAPRIOR1.data()};
  const BetaNormal prior2{d.BETAZERO.data(), d.PRIORB2.data(), d.INVBETAPRIOR2.data()};
  // Every call draws from the one random stream, so this order (constraints
  // ascending; fit, prior 1, prior 2) fixes every estimate.
  for (int32_t ICON = 1; ICON <= NCON; ++ICON) {
    GIBBSAMPLER(ICON, NRANK, fit.BET, h.TRANSCON.data(), fit.B, fit.INVBETACOV,
                h.TRANSR.data(), NCON, FF.data(), NUMF.data());
    ProgressLineWrite(CallKind::Fit, ICON, IHYP);
    // FormDistributions leaves BETAZERO alone, so the zero mean is set here, before the prior 1
    // call; the prior 2 call below relies on it too.
    std::fill(d.BETAZERO.begin(), d.BETAZERO.end(), 0.0f);
    GIBBSAMPLER(ICON, NRANK, prior1.BET, h.TRANSCON.data(), prior1.B, prior1.INVBETACOV,
                h.TRANSR.data(), NCON, CC1.data(), NUMC1.data());
    ProgressLineWrite(CallKind::Prior1, ICON, IHYP);
    GIBBSAMPLER(ICON, NRANK, prior2.BET, h.TRANSCON.data(), prior2.B, prior2.INVBETACOV,
                h.TRANSR.data(), NCON, CC2.data(), NUMC2.data());
    ProgressLineWrite(CallKind::Prior2, ICON, IHYP);
  }

  const BayesFactors r = FormBayesFactors(NCON, FF.data(), CC1.data(), CC2.data());
  // IHYP counts from 1 and the vectors from 0, so hypothesis 1 is stored in element 0.
  run.BF1[IHYP - 1] = r.BF1;
  run.BF2[IHYP - 1] = r.BF2;
  run.BFC1[IHYP - 1] = r.BFC1;
  run.BFC2[IHYP - 1] = r.BFC2;
  // Filled by position, and it points into the local vectors, so the block has to be written
  // before this function returns.
  const HypothesisResult result{FF.data(),    NUMF.data(),  CC1.data(),   NUMC1.data(),
                                CC2.data(),   NUMC2.data(), r.TOTALFIT,   r.TOTALCOMP1,
                                r.TOTALCOMP2, r.BF1,        r.BF2,        r.BFC1,
                                r.BFC2};
  WriteHypothesisBlock(run.output, IHYP, NCON, result);
  // The working arrays go with this scope; the block's arrays go here.
  h = HypothesisInput{};
}

}  // namespace

void RunEvaluation(const RunOptions& options) {
  RunState run;
  ReadModelInput(run);
  // EndOfRun does not return, so the code after each of these tests can rely on the step before it
  // having succeeded.
  if (run.ERRCODE != kNoProblem) EndOfRun(run);
  // Seeded once, not per hypothesis: the draws made for hypothesis 1 determine where the stream
  // stands for hypothesis 2, so reordering hypotheses changes the estimates.
  RandomSeed(options.seed);
  const int32_t NHYP = run.model.NHYP;
  for (int32_t IHYP = 1; IHYP <= NHYP; ++IHYP) {
    // Blocks are read just before they are evaluated, so an input error in hypothesis 2 appears
    // after the results of hypothesis 1 have been written.
    ReadHypothesisInput(run, IHYP);
    if (run.ERRCODE != kNoProblem) EndOfRun(run);
    EvaluateHypothesis(run, options);
    if (run.ERRCODE != kNoProblem) EndOfRun(run);
  }
  // Lines left over are detected only after all hypotheses are done; their blocks stay in the
  // output, but the probabilities below are not written.
  CheckInputEnd(run);
  if (run.ERRCODE != kNoProblem) EndOfRun(run);
  WritePMPSection(run.output, NHYP, run.BF1.data(), run.BF2.data());
  EndOfRun(run);
}
