/*
 * Expands LF texts into expected console bytes.
 */
#include "expected_texts.h"

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Text already holding CR LF would gain a second CR.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string WarningConsole(const std::string& warning, int prompts) {
  std::string text = kBlank + Crlf(warning) + kBlank + kBlank;
  for (int i = 0; i < prompts; ++i) text += kPrompt;
  return text;
}
