#include "numeric/library.h"

#include <cstdlib>

#include "textio/textio.h"

// The library writes its messages as console lines, in order among the
// program's own; a message that cannot be written is the fatal stop, like
// any other console line.
static void ConsoleMessage(std::string_view message) { FormattedWrite(Console(), {A(message)}); }

static LibraryFatalEnd g_end = nullptr;

void SetLibraryFatalEnd(LibraryFatalEnd end) { g_end = end; }

void LibraryWarning(std::string_view message) { ConsoleMessage(message); }

void LibraryFatal(std::string_view message) {
  ConsoleMessage(message);
  // std::exit closes every open stream, so "Output.txt" keeps every line
  // written before.
  if (g_end != nullptr) g_end(kLibraryFatalStatus);
  std::exit(kLibraryFatalStatus);
}
