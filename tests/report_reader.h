// Reads the figures of an "Output.txt" report by its fixed layout, so that
// tests can compare them with independently computed values.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The lines of a report, without their CR LF.
std::vector<std::string> ReportLines(const std::string& bytes);

// The number in columns [begin, begin + width) of a line; a field of
// asterisks (a value too wide for it) reads as NaN.
double FieldValue(const std::string& line, size_t begin, size_t width);

struct ConstraintLine {
  double estimate = 0;
  int iterations = 0;
};

struct HypothesisBlock {
  int number = 0;
  // One line per constraint, in the order of the report.
  std::vector<ConstraintLine> fit, prior1, prior2;
  double total_fit = 0, complexity1 = 0, complexity2 = 0;
  double bfiu1 = 0, bfiu2 = 0, bfic1 = 0, bfic2 = 0;
};

struct Report {
  std::vector<HypothesisBlock> blocks;
  bool has_pmp = false;
  std::vector<std::pair<double, double>> pmp;  // per hypothesis: prior 1, prior 2
  std::vector<std::string> rest;               // the lines after the blocks otherwise
};

// Throws std::runtime_error, naming the line, where the layout differs.
Report ParseReport(const std::string& bytes);
