/*
 * Splits a report into lines and walks them once from front to back, checking fixed texts exactly
 * and cutting figure lines into columns of fixed width. ParseReport drives the cursor through the
 * hypothesis blocks, then the optional PMP section, and keeps whatever follows as plain lines. The
 * position in the cursor is the only state the steps share, so the calls must follow the order of
 * the layout.
 */
#include "report_reader.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

std::vector<std::string> ReportLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last CR LF is not returned, which is why ParseReport checks the ending first.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

double FieldValue(const std::string& line, size_t begin, size_t width) {
  const std::string field = line.substr(begin, width);
  // Must come before stod, which cannot convert asterisks.
  if (field.find('*') != std::string::npos) return std::nan("");
  size_t used = 0;
  const double value = std::stod(field, &used);
  // stod skips leading blanks and stops at the first character that does not fit, so only blanks
  // may follow: "12 x" is refused.
  if (field.find_first_not_of(' ', used) != std::string::npos) {
    throw std::invalid_argument("not a number: \"" + field + "\"");
  }
  return value;
}

namespace {

// Holds the lines and the index of the next one. Peek throws at the end, so Take never moves past
// it.
class LineCursor {
 public:
  explicit LineCursor(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool AtEnd() const { return next_ == lines_.size(); }
  const std::string& Peek() const {
    if (AtEnd()) throw std::runtime_error("report: ends early");
    return lines_[next_];
  }
  const std::string& Take() {
    // The reference stays valid after the step because lines_ is not changed once constructed.
    const std::string& line = Peek();
    ++next_;
    return line;
  }
  void Expect(const std::string& text) {
    // Counted from 1 and taken before Take moves on, so lines_[number - 1] is the line just
    // compared.
    const size_t number = next_ + 1;
    if (Take() != text) {
      throw std::runtime_error("report line " + std::to_string(number) + ": expected \"" + text +
                               "\", found \"" + lines_[number - 1] + "\"");
    }
  }
  // Fields of the next line, which must be exactly as long as their sum.
  std::vector<double> Fields(const std::vector<size_t>& widths) {
    const size_t number = next_ + 1;
    const std::string& line = Take();
    size_t total = 0;
    for (size_t w : widths) total += w;
    // An exact length keeps every column cut within the line and leaves no character unread.
    if (line.size() != total) {
      throw std::runtime_error("report line " + std::to_string(number) + ": \"" + line +
                               "\" is not " + std::to_string(total) + " characters long");
    }
    std::vector<double> values;
    size_t begin = 0;
    for (size_t w : widths) {
      values.push_back(FieldValue(line, begin, w));
      begin += w;
    }
    return values;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

std::vector<ConstraintLine> ConstraintLines(LineCursor& in) {
  std::vector<ConstraintLine> lines;
  // A line of one blank ends the list, which may be empty.
  while (in.Peek() != " ") {
    const std::vector<double> v = in.Fields({10, 25});
    lines.push_back({v[0], static_cast<int>(v[1])});
  }
  in.Expect(" ");
  return lines;
}

}  // namespace

Report ParseReport(const std::string& bytes) {
  // Empty input passes and gives a report without blocks; a single byte cannot hold a CR LF.
  if (!bytes.empty() && bytes.size() < 2) throw std::runtime_error("report: no line end");
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    throw std::runtime_error("report: the last line has no CR LF");
  }
  LineCursor in(ReportLines(bytes));
  Report report;
  const std::string title = "Result for hypothesis";
  while (!in.AtEnd() && in.Peek().compare(0, title.size(), title) == 0) {
    HypothesisBlock b;
    // stoi skips the padding, so "  1" after the title gives 1.
    b.number = std::stoi(in.Take().substr(title.size()));
    in.Expect(" ");
    in.Expect("     Fits                numbers of iterations");
    b.fit = ConstraintLines(in);
    in.Expect("Complexities (prior 1)   numbers of iterations");
    b.prior1 = ConstraintLines(in);
    in.Expect("Complexities (prior 2)   numbers of iterations");
    b.prior2 = ConstraintLines(in);
    in.Expect("Total fit      Complexity (prior1)     Complexity (prior 2)");
    const std::vector<double> totals = in.Fields({8, 19, 23});
    b.total_fit = totals[0];
    b.complexity1 = totals[1];
    b.complexity2 = totals[2];
    in.Expect(" ");
    in.Expect("BFiu (prior 1)    BFiu (prior 2)");
    const std::vector<double> bfiu = in.Fields({8, 19});
    b.bfiu1 = bfiu[0];
    b.bfiu2 = bfiu[1];
    in.Expect(" ");
    in.Expect("BFic (prior 1)    BFic (prior 2)");
    const std::vector<double> bfic = in.Fields({8, 19});
    b.bfic1 = bfic[0];
    b.bfic2 = bfic[1];
    in.Expect(" ");
    in.Expect(" ");
    report.blocks.push_back(b);
  }
  // After the blocks, a blank line can only open the PMP section; anything else goes to rest.
  if (!in.AtEnd() && in.Peek() == " ") {
    in.Expect(" ");
    in.Expect("Result of PMP for each hypothesis");
    in.Expect(" ");
    report.has_pmp = true;
    // The section must run to the end of the report, so rest stays empty when it is present.
    for (size_t h = 1; !in.AtEnd(); ++h) {
      char heading[64];
      // The number is padded to three places, as in "hypothesis  1", which makes a heading of 51
      // characters.
      std::snprintf(heading, sizeof heading, "PMP (prior1)      PMP (prior2)    for hypothesis%3zu", h);
      in.Expect(heading);
      const std::vector<double> pmp = in.Fields({8, 19});
      report.pmp.emplace_back(pmp[0], pmp[1]);
      in.Expect(" ");
      in.Expect(" ");
    }
  }
  while (!in.AtEnd()) report.rest.push_back(in.Take());
  return report;
}
