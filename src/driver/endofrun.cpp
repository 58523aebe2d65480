/*
 * Closes a run by turning run.ERRCODE into warning text and an exit status. EndOfRun drives it:
 * WriteWarning selects the text, WarningWriter sends the lines to console and output file, and
 * PauseForEnter holds the console after a warning. All of them work from the one RunState, so
 * ERRCODE, IHYP and the counts in model and hypothesis must still describe the failure when
 * EndOfRun is called. The files are closed last, because the warning still goes to run.output.
 */
#include "driver/endofrun.h"

#include "driver/warning_codes.h"

namespace {

// Shared first line of the annotation warnings; the case using it adds a blank line and then the
// annotation that was expected.
const char kMissAnnotation[] = "WARNING: Miss an annotate line in Input.txt:";

// Each line of a warning goes first to the console, then to "Output.txt".
class WarningWriter {
 public:
  explicit WarningWriter(RunState& run) : run_(run) {}
  // The same pieces are formatted twice, once per destination, so the two copies cannot drift
  // apart.
  void Line(std::initializer_list<Piece> pieces) {
    FormattedWrite(Console(), pieces);
    FormattedWrite(run_.output, pieces);
  }
  void Blank() {
    BlankLineWrite(Console());
    BlankLineWrite(run_.output);
  }

 private:
  RunState& run_;
};

// Writes the lines of the warning for run.ERRCODE to the console and to
// "Output.txt"; nothing for kNoProblem.
void WriteWarning(RunState& run) {
  WarningWriter w(run);
  const int32_t IHYP = run.IHYP;
  switch (run.ERRCODE) {
    case kInputMissing:
      w.Line({Lit("WARNING: Input.txt does not exist")});
      w.Blank();
      w.Line({Lit("Check the name of input file")});
      break;
    case kCountsAnnotationMissing:
      w.Line({Lit(kMissAnnotation)});
      w.Blank();
      w.Line({Lit("#Number of structural parameters and hypotheses under consideration")});
      break;
    case kCountsUnreadable:
      // The two copies of this warning differ in their first line.
      FormattedWrite(Console(), {Lit("WARNING: An error in the 2nd line of Input.txt")});
      // Written without WarningWriter, whose Line would put identical text in both places.
      FormattedWrite(run.output, {Lit("WARNING: An error in the 2nd line of in Input.txt")});
      w.Blank();
      w.Line({Lit("Two positive integers should be given here")});
      break;
    case kEstimatesAnnotationMissing:
      w.Line({Lit(kMissAnnotation)});
      w.Blank();
      w.Line({Lit("#Estimates of parameters")});
      break;
    case kEstimatesUnreadable:
      w.Line({Lit("WARNING: An error below \"#Estimates of parameters\" in Input.txt")});
      w.Blank();
      w.Line({Lit("The length of estimates should be equal to the number of structural parameters")});
      break;
    case kCovarianceAnnotationMissing:
      w.Line({Lit(kMissAnnotation)});
      w.Blank();
      w.Line({Lit("#Covariance matrix of parameters")});
      break;
    case kCovarianceRowUnreadable:
      w.Line({Lit("WARNING: An error below \"#Covariance matrix of parameters\" in Input.txt")});
      w.Blank();
      w.Line({Lit("The rank of covariance matrix should be equal to the number of structural "
                  "parameters")});
      break;
    case kHypothesisMissing:
      w.Blank();
      w.Line({Lit("Hypothesis"), I(3, IHYP), Lit("  needs to be specified in Input.txt")});
      break;
    case kConstraintsAnnotationMissing:
      w.Line({Lit(kMissAnnotation)});
      w.Blank();
      w.Line({Lit("#Number of constraints in hypothesis"), I(3, IHYP)});
      w.Blank();
      // A wrong row count in the preceding block shows up only here, as a missing annotation. The
      // hint therefore names that block: the covariance matrix for hypothesis 1, otherwise the
      // restriction matrix of IHYP - 1, so hypothesis 3 points back to hypothesis 2.
      if (IHYP == 1) {
        w.Line({Lit("Or the number of rows in covariance matrix is not equal to the number of "
                    "structural parameters")});
      } else {
        w.Line({Lit("Or the number of rows in restriction matrix for hypothesis"), I(3, IHYP - 1),
                Lit("  is not equal to the number of constraints")});
      }
      break;
    case kConstraintCountUnreadable:
      w.Line({Lit("WARNING: An error below #Number of constraints in hypothesis"), I(3, IHYP),
              Lit("  in Input.txt")});
      w.Blank();
      w.Line({Lit("One positive number should be given")});
      break;
    case kRestrictionAnnotationMissing:
      w.Line({Lit(kMissAnnotation)});
      w.Blank();
      w.Line({Lit("#Restriction matrix (R-r) for hypothesis"), I(3, IHYP)});
      break;
    case kRestrictionRowUnreadable:
      w.Line({Lit("WARNING: An error below #Restriction matrix (R-r) for hypothesis"), I(3, IHYP),
              Lit("  in Input.txt")});
      w.Blank();
      // The extra column holds the constants r beside R: 2 constraints on 3 parameters are
      // reported as a 2 * 4 matrix.
      w.Line({Lit("There should be a"), I(3, run.hypothesis.NCON), Lit(" *"),
              I(3, run.model.NPAR + 1), Lit("  matrix")});
      break;
    case kHypothesisRejected:
      w.Line({Lit("WARNING: Hypothesis"), I(3, IHYP),
              Lit("  contains equality, about equality, range, or contradicting constraints! ")});
      break;
    case kLinesLeftUnread:
      w.Line({Lit("WARNING: Not all of lines in Input.txt are read")});
      w.Blank();
      w.Line({Lit("Check the number of hypotheses in the 2nd line")});
      w.Blank();
      // The last hypothesis is named because its matrix is the final block before the unread
      // lines.
      w.Line({Lit("Or the number of rows in restriction matrix for hypothesis"), I(3, run.model.NHYP),
              Lit("  is not equal to the number of constraints")});
      break;
    default:
      break;
  }
}

}  // namespace

void PauseForEnter() {
  std::string answer;
  // The answer is tested only after a successful read, so a closed standard input ends the loop
  // instead of prompting forever.
  do {
    PromptWrite("Stop the program by pressing enter");
  } while (ConsoleLineRead(answer) && !answer.empty());
}

void EndOfRun(RunState& run) {
  BlankLineWrite(Console());
  WriteWarning(run);
  // Only a warning waits for the user; a normal run goes straight on to closing the files.
  if (run.ERRCODE != kNoProblem) {
    BlankLineWrite(Console());
    BlankLineWrite(Console());
    PauseForEnter();
  }
  FileClose(run.output);
  FileClose(run.input);
  // Every warning gives the same status, so a calling script can tell that one occurred but not
  // which.
  EndProcess(run.ERRCODE != kNoProblem ? kWarningStatus : kNormalStatus);
}
