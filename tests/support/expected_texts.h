// What the program is expected to show, written out independently of its
// code: exit statuses, the prompt, the warnings, and the numerical library's
// messages. Texts are written with \n line ends; Crlf() turns them into the
// CR LF that every line but the prompt ends with.
#pragma once

#include <string>

// Turns "a\nb\n" into "a\r\nb\r\n".
std::string Crlf(const std::string& text);

// ------------------------------------------------------------ exit statuses

constexpr int kNormalStatus = 0;
constexpr int kWarningStatus = 1;
constexpr int kLibraryFatalStatus = 2;
constexpr int kFatalStatus = 3;

// ------------------------------------------------------------ console

inline const std::string kPrompt = "Stop the program by pressing enter\n";
inline const std::string kBlank = " \r\n";

// The console after a warning: one blank line, the warning, two blank
// lines, the prompt (once per answer line read that was not empty).
std::string WarningConsole(const std::string& warning, int prompts = 1);

// ------------------------------------------------------------ warnings

inline const std::string kMissAnnotation = "WARNING: Miss an annotate line in Input.txt:\n \n";

inline const std::string kWarning1 =
    "WARNING: Input.txt does not exist\n \nCheck the name of input file\n";
// The two copies of warning 2 differ in their first line.
inline const std::string kWarning2Console =
    "WARNING: An error in the 2nd line of Input.txt\n \n"
    "Two positive integers should be given here\n";
inline const std::string kWarning2File =
    "WARNING: An error in the 2nd line of in Input.txt\n \n"
    "Two positive integers should be given here\n";
inline const std::string kWarning22 =
    kMissAnnotation + "#Number of structural parameters and hypotheses under consideration\n";
inline const std::string kWarning33 = kMissAnnotation + "#Estimates of parameters\n";
inline const std::string kWarning3 =
    "WARNING: An error below \"#Estimates of parameters\" in Input.txt\n \n"
    "The length of estimates should be equal to the number of structural parameters\n";
inline const std::string kWarning44 = kMissAnnotation + "#Covariance matrix of parameters\n";
inline const std::string kWarning4 =
    "WARNING: An error below \"#Covariance matrix of parameters\" in Input.txt\n \n"
    "The rank of covariance matrix should be equal to the number of structural parameters\n";
inline const std::string kWarning5Hypothesis1 =
    " \nHypothesis  1  needs to be specified in Input.txt\n";
inline const std::string kWarning5Hypothesis2 =
    " \nHypothesis  2  needs to be specified in Input.txt\n";
inline const std::string kWarning66Hypothesis1 =
    kMissAnnotation +
    "#Number of constraints in hypothesis  1\n \n"
    "Or the number of rows in covariance matrix is not equal to the number of structural "
    "parameters\n";
inline const std::string kWarning66Hypothesis2 =
    kMissAnnotation +
    "#Number of constraints in hypothesis  2\n \n"
    "Or the number of rows in restriction matrix for hypothesis  1  is not equal to the "
    "number of constraints\n";
inline const std::string kWarning6Hypothesis1 =
    "WARNING: An error below #Number of constraints in hypothesis  1  in Input.txt\n \n"
    "One positive number should be given\n";
inline const std::string kWarning77 =
    kMissAnnotation + "#Restriction matrix (R-r) for hypothesis  1\n";
// Its first two lines; the third names the shape of the matrix.
inline const std::string kWarning7Hypothesis1 =
    "WARNING: An error below #Restriction matrix (R-r) for hypothesis  1  in Input.txt\n \n";
inline const std::string kWarning8Hypothesis1 =
    "WARNING: Hypothesis  1  contains equality, about equality, range, or contradicting "
    "constraints! \n";
inline const std::string kWarning8Hypothesis2 =
    "WARNING: Hypothesis  2  contains equality, about equality, range, or contradicting "
    "constraints! \n";
inline const std::string kWarning9Of1 =
    "WARNING: Not all of lines in Input.txt are read\n \n"
    "Check the number of hypotheses in the 2nd line\n \n"
    "Or the number of rows in restriction matrix for hypothesis  1  is not equal to the "
    "number of constraints\n";

// ------------------------------------------------------------ numerical library

inline const std::string kAnorinFatal =
    "ANORIN: fatal error: the probability is not strictly between 0 and 1";
inline const std::string kLinrgFatal =
    "LINRG: fatal error: the matrix is singular and cannot be inverted";
inline const std::string kLinrgWarning =
    "LINRG: warning: the matrix is ill-conditioned; its inverse may be inaccurate";
