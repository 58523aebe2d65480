#include "numeric/library.h"

#include "textio/textio.h"

// The library writes its messages as console lines, in order among the
// program's own; a message that cannot be written is the fatal stop, like
// any other console line.
static void ConsoleMessage(std::string_view message) { FormattedWrite(Console(), {A(message)}); }

void LibraryWarning(std::string_view message) { ConsoleMessage(message); }

void LibraryFatal(std::string_view message) {
  ConsoleMessage(message);
  // The end of the process closes every open stream, so "Output.txt" keeps
  // every line written before.
  EndProcess(kLibraryFatalStatus);
}
