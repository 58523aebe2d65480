// The values of the status code ERRCODE: kNoProblem until the first problem
// is found, then the code of that problem, which is never changed and selects
// the warning at the end of the run. The input file reader sets the codes of
// "Input.txt"; MRANK sets kHypothesisRejected.
//
// Each line of the header and of a hypothesis's block that is read has its
// pair: the doubled digit for an annotation line that does not begin with
// "#", the single digit for the counts or values after it that cannot be read.
#pragma once

#include <cstdint>

#include "transform/mrank.h"

constexpr int32_t kNoProblem = 0;

// The model header (ReadModelInput).
constexpr int32_t kInputMissing = 1;                  // "Input.txt" cannot be opened
constexpr int32_t kCountsAnnotationMissing = 22;      // the first line
constexpr int32_t kCountsUnreadable = 2;              // NPAR, NHYP unreadable or below 1
constexpr int32_t kEstimatesAnnotationMissing = 33;
constexpr int32_t kEstimatesUnreadable = 3;
constexpr int32_t kCovarianceAnnotationMissing = 44;
constexpr int32_t kCovarianceRowUnreadable = 4;

// A hypothesis's block (ReadHypothesisInput).
constexpr int32_t kHypothesisMissing = 5;             // the file ends where it is due
constexpr int32_t kConstraintsAnnotationMissing = 66;
constexpr int32_t kConstraintCountUnreadable = 6;     // NCON unreadable or below 1
constexpr int32_t kRestrictionAnnotationMissing = 77;
constexpr int32_t kRestrictionRowUnreadable = 7;

// MRANK's rejection of a hypothesis: the value it documents and writes.
constexpr int32_t kHypothesisRejected = kMrankRejected;

// The end of "Input.txt" (CheckInputEnd): a line left after the last block.
constexpr int32_t kLinesLeftUnread = 9;
