/*
 * Fills the run's model once, then refills its one hypothesis slot block by block, moving a shared
 * position forward through run.input. ReadModelInput must therefore come first,
 * ReadHypothesisInput once per block in file order, and CheckInputEnd last. Counts are checked
 * before they size the arrays, and matrix rows are stored after a successful read. A caller must
 * test run.ERRCODE after each call, because an early return leaves later arrays unfilled.
 */
#include "driver/reader.h"

#include <string_view>

#include "driver/storage.h"
#include "driver/warning_codes.h"

static std::string_view Line(const RunState& run) {
  return std::string_view(run.LINE, kLineBufferLength);
}

// An annotation line whose read reports no status: the end of the file there
// is the fatal stop. Returns whether its first character is "#".
static bool AnnotationLineRead(RunState& run) {
  LinePrefixReadOrStop(run.input, 1, run.LINE);
  return PaddedTextEqual(Line(run), "#");
}

void ReadModelInput(RunState& run) {
  ModelInput& model = run.model;
  const int32_t open_status = FileOpen(run.input, "Input.txt", OpenMode::Old);
  // "Output.txt" is created before the open of "Input.txt" is judged, so it
  // exists after every run in which it can be created; emptying it must not
  // empty "Input.txt" through a link.
  FileOpen(run.output, "Output.txt", OpenMode::Replace, &run.input);
  if (open_status != 0) {
    run.ERRCODE = kInputMissing;
    return;
  }
  if (!AnnotationLineRead(run)) {
    run.ERRCODE = kCountsAnnotationMissing;
    return;
  }
  int32_t counts[2];
  const int32_t status = ListRead(run.input, counts, 2);
  model.NPAR = counts[0];
  model.NHYP = counts[1];
  if (status != 0 || model.NPAR < 1 || model.NHYP < 1) {
    run.ERRCODE = kCountsUnreadable;
    return;
  }
  // Widened so that NPAR + 1 cannot overflow: an NPAR of 2147483647 gives 2147483648, which the
  // allocation limit then refuses.
  const int64_t NPAR = model.NPAR;
  model.THETA = AllocateReals("THETA", NPAR + 1);
  model.THETACOV = AllocateReals("THETACOV", NPAR, NPAR);
  run.BF1 = AllocateReals("BF1", model.NHYP);
  run.BF2 = AllocateReals("BF2", model.NHYP);
  run.BFC1 = AllocateReals("BFC1", model.NHYP);
  run.BFC2 = AllocateReals("BFC2", model.NHYP);

  if (!AnnotationLineRead(run)) {
    run.ERRCODE = kEstimatesAnnotationMissing;
    return;
  }
  const int32_t estimates_status = ListRead(run.input, model.THETA.data(), model.NPAR);
  // The closing -1 makes the product of a row (R, r) with THETA equal R theta - r: row (1, -1,
  // 0.5) with estimates (2, 1) gives 2 - 1 - 0.5 = 0.5.
  model.THETA[NPAR] = -1.0f;
  if (estimates_status != 0) {
    run.ERRCODE = kEstimatesUnreadable;
    return;
  }
  if (!AnnotationLineRead(run)) {
    run.ERRCODE = kCovarianceAnnotationMissing;
    return;
  }
  std::vector<float> row = AllocateReals("a covariance row", NPAR);
  for (int64_t i = 0; i < NPAR; ++i) {
    if (ListRead(run.input, row.data(), model.NPAR) != 0) {
      run.ERRCODE = kCovarianceRowUnreadable;
      return;
    }
    // Row i starts at element i * NPAR: with NPAR = 3, the second row fills elements 3 to 5.
    std::copy(row.begin(), row.end(), model.THETACOV.begin() + i * NPAR);
  }
}

void ReadHypothesisInput(RunState& run, int32_t IHYP) {
  run.IHYP = IHYP;
  HypothesisInput& h = run.hypothesis;
  // A failed read here becomes a code instead of the fatal stop of AnnotationLineRead, since the
  // file may hold fewer blocks than NHYP.
  if (LinePrefixRead(run.input, 1, run.LINE) != 0) {
    run.ERRCODE = kHypothesisMissing;
    return;
  }
  if (!PaddedTextEqual(Line(run), "#")) {
    run.ERRCODE = kConstraintsAnnotationMissing;
    return;
  }
  const int32_t status = ListRead(run.input, &h.NCON, 1);
  if (status != 0 || h.NCON < 1) {
    run.ERRCODE = kConstraintCountUnreadable;
    return;
  }
  const int64_t NCON = h.NCON;
  const int64_t columns = int64_t{run.model.NPAR} + 1;
  h.RR = AllocateReals("RR", NCON, columns);
  h.CONSTANT = AllocateReals("CONSTANT", NCON);
  h.TRANSR = AllocateReals("TRANSR", NCON, NCON);
  h.TRANSCON = AllocateReals("TRANSCON", NCON);

  if (!AnnotationLineRead(run)) {
    run.ERRCODE = kRestrictionAnnotationMissing;
    return;
  }
  std::vector<float> row = AllocateReals("a restriction row", columns);
  for (int64_t i = 0; i < NCON; ++i) {
    // The cast loses nothing: RR has at least one row, so its allocation has already limited
    // columns to 2^26.
    if (ListRead(run.input, row.data(), static_cast<int32_t>(columns)) != 0) {
      run.ERRCODE = kRestrictionRowUnreadable;
      return;
    }
    std::copy(row.begin(), row.end(), h.RR.begin() + i * columns);
    h.CONSTANT[i] = row[columns - 1];
  }
}

void CheckInputEnd(RunState& run) {
  if (LinePrefixRead(run.input, 5, run.LINE) == 0 && !PaddedTextEqual(Line(run), "")) {
    run.ERRCODE = kLinesLeftUnread;
    return;
  }
  FileClose(run.input);
}
