/*
 * Lays out finished results as fixed-width text, appended to the caller's file in call order. A
 * hypothesis block passes its three per-constraint tables through EstimateLines and prints its
 * totals and Bayes factors as given. The closing section divides each factor by the sum over all
 * hypotheses, so it can be written once every entry of BF1 and BF2 is filled.
 */
#include "driver/report.h"

#include "numeric/float_evaluation.h"

static void EstimateLines(TextFile& out, int32_t NCON, const float* estimate,
                          const int32_t* count) {
  for (int32_t i = 0; i < NCON; ++i) FormattedWrite(out, {F(10, 4, estimate[i]), I(25, count[i])});
}

void WriteHypothesisBlock(TextFile& out, int32_t IHYP, int32_t NCON,
                          const HypothesisResult& r) {
  FormattedWrite(out, {Lit("Result for hypothesis"), I(3, IHYP)});
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("     Fits                numbers of iterations")});
  EstimateLines(out, NCON, r.FF, r.NUMF);
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("Complexities (prior 1)   numbers of iterations")});
  EstimateLines(out, NCON, r.CC1, r.NUMC1);
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("Complexities (prior 2)   numbers of iterations")});
  EstimateLines(out, NCON, r.CC2, r.NUMC2);
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("Total fit      Complexity (prior1)     Complexity (prior 2)")});
  // Widths 8, 19 and 23 end the three numbers at columns 8, 27 and 50, under their headings.
  FormattedWrite(out, {F(8, 4, r.TOTALFIT), F(19, 4, r.TOTALCOMP1), F(23, 4, r.TOTALCOMP2)});
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("BFiu (prior 1)    BFiu (prior 2)")});
  FormattedWrite(out, {F(8, 4, r.BF1), F(19, 4, r.BF2)});
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("BFic (prior 1)    BFic (prior 2)")});
  FormattedWrite(out, {F(8, 4, r.BFC1), F(19, 4, r.BFC2)});
  BlankLineWrite(out);
  BlankLineWrite(out);
}

// The sum of all Bayes factors, rounded to float after every addition; it is
// formed anew for each hypothesis's line, as the section has always done.
static float SumOfFactors(int32_t NHYP, const float* BF) {
  float S = 0.0f;
  // Index order and the rounding at each step both affect the result: 16777216 + 1 rounds back to
  // 16777216 in float, so a double accumulator could give another sum.
  for (int32_t k = 0; k < NHYP; ++k) S = static_cast<float>(static_cast<double>(S) + BF[k]);
  return S;
}

void WritePMPSection(TextFile& out, int32_t NHYP, const float* BF1, const float* BF2) {
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("Result of PMP for each hypothesis")});
  BlankLineWrite(out);
  for (int32_t IHYP = 1; IHYP <= NHYP; ++IHYP) {
    const float S1 = SumOfFactors(NHYP, BF1);
    // IHYP counts from 1 and the array from 0. Factors 3 and 1 sum to 4 and give 0.75 and 0.25.
    const float PMP1 = static_cast<float>(static_cast<double>(BF1[IHYP - 1]) / S1);
    const float S2 = SumOfFactors(NHYP, BF2);
    const float PMP2 = static_cast<float>(static_cast<double>(BF2[IHYP - 1]) / S2);
    FormattedWrite(out, {Lit("PMP (prior1)      PMP (prior2)    for hypothesis"), I(3, IHYP)});
    FormattedWrite(out, {F(8, 4, PMP1), F(19, 4, PMP2)});
    BlankLineWrite(out);
    BlankLineWrite(out);
  }
}
