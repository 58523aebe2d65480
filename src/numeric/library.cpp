#include "numeric/library.h"

#include <cstdio>
#include <cstdlib>

// The library writes to the same stdio stream as the program's console lines,
// so its messages appear in order among them.
static void ConsoleMessage(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

static LibraryFatalEnd g_end = nullptr;

void SetLibraryFatalEnd(LibraryFatalEnd end) { g_end = end; }

void LibraryWarning(std::string_view message) { ConsoleMessage(message); }

void LibraryFatal(std::string_view message) {
  ConsoleMessage(message);
  // std::exit flushes and closes every open stream, so "Output.txt" keeps
  // every line written before.
  if (g_end != nullptr) g_end(kLibraryFatalStatus);
  std::exit(kLibraryFatalStatus);
}
