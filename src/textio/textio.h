// Text input and output services: the only layer that touches "Input.txt",
// "Output.txt" and the standard streams.
//
// Input is read strictly forward, whole lines at a time. A line ends at LF;
// one CR directly before the LF is dropped; any other byte is ordinary. The
// last line of a file is a line even without an LF. Lines are read as a
// stream: a read keeps only what it uses (a line's first characters, the
// value being read), so memory does not grow with the length of a line.
//
// Output is built line by line from literal texts and fields and ends with
// CR LF; every line goes straight to its file descriptor before the call
// returns, so no failure path loses a line already written. A descriptor left
// non-blocking by the parent process is waited on, never taken for a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- files

struct TextFile {
  std::FILE* handle = nullptr;
  std::string name;
  // Reading goes through the descriptor and this buffer, not through stdio:
  // bytes read ahead of the reader, and whether the file has ended or failed.
  // A read error of a file opened by FileOpen is the fatal stop with the
  // system's reason (`read_error_stops`): the medium failed, not the file's
  // content. On any other stream (the standard input) it counts as the end
  // of the stream, and stays so.
  std::vector<char> ahead;
  std::size_t next = 0, end = 0;
  bool ended = false, failed = false;
  bool read_error_stops = false;
  // Writing: the bytes of the whole lines written since the file was
  // emptied, where a failed write cuts it back to; -1 where nothing is cut
  // (the console, a file that is not regular).
  int64_t whole_lines = -1;
};

enum class OpenMode {
  Old,      // an existing file, opened for reading
  Replace,  // created, or emptied when it exists, and opened for writing
};

// No open waits for the other end of a FIFO or for a device; only a regular
// file that another process holds under a lease is waited for, until the
// holder lets it go, as by every other program. Old: returns 0 when the file
// has been opened, nonzero when it does not exist or cannot be opened, or is
// not a regular file (a directory, a FIFO, a device: such a name is refused
// before it is opened).
// Replace: a failure is the fatal stop, also where the open would wait (a
// FIFO that nobody reads); returns 0. A regular file that is `input` (the
// file being read, when given; the file its name stands for when it could not
// be opened) or the file of standard output or standard error, through
// whatever link, is the fatal stop before it is emptied, and keeps its bytes.
// Old refuses, with the fatal stop, a regular file that standard output or
// standard error writes to (ineqbf >> Input.txt). A file that cannot be
// examined for these checks is the fatal stop too.
int32_t FileOpen(TextFile& file, const char* name, OpenMode mode,
                 const TextFile* input = nullptr);

// Closes the file (a lost write that only the close reports is the fatal
// stop); a no-op on a closed file.
void FileClose(TextFile& file);

// The console: the standard output stream as a destination for lines.
TextFile& Console();

// ---------------------------------------------------------------- input

constexpr int kLineBufferLength = 256;
using LineBuffer = char[kLineBufferLength];

// Reads the next line, whatever it holds, and puts its first `width`
// characters (width <= 256) into LINE, filling the rest of LINE with blanks
// (also where the line is shorter than width). The rest of the line is
// skipped. Returns 0, or nonzero at the end of the file (no line left). Here
// and in ListRead, a read error of a file opened by FileOpen, anywhere in the
// line, is the fatal stop "cannot read <name>: <reason>".
int32_t LinePrefixRead(TextFile& file, int width, LineBuffer& LINE);

// The same read without a status: the end of the file is the fatal stop.
void LinePrefixReadOrStop(TextFile& file, int width, LineBuffer& LINE);

// Free-format reading of `count` items, beginning at the start of the next
// line and going on over as many lines as needed. Every item is set to 0
// before the read, so an end mark "/" and null values leave 0. Separators:
// blanks, tabs, one comma with blanks or tabs around it, the end of a line;
// lines that hold only blanks and tabs are passed over. Repeats r*value and
// r* are understood. The rest of the line on which the read ends is dropped.
// Returns 0, or nonzero for a value not of the item's form or the end of the
// file before every item has a value.
//
// An integer is an optional sign and decimal digits within the 32-bit range.
// A real is an optional sign, digits with at most one point, and an optional
// exponent (E, e, D or d, an optional sign, digits); it is converted to the
// nearest float directly from its decimal text. A real that rounds beyond the
// float range, words such as NaN or Inf, and a text longer than
// kMaxValueLength characters are not values.
constexpr std::size_t kMaxValueLength = 1000000;
int32_t ListRead(TextFile& file, int32_t* items, int32_t count);
int32_t ListRead(TextFile& file, float* items, int32_t count);

// True when the texts are equal after the shorter one has been filled with
// blanks to the length of the longer; bytes compare exactly.
bool PaddedTextEqual(std::string_view a, std::string_view b);

// Reads one line of the standard input stream and keeps its first 256
// characters in `line` (without the LF, and without one CR directly before
// it); a stream left non-blocking is waited on until a line or its end
// comes. Returns false at the end of the stream or on a read error, when no
// whole line was read.
bool ConsoleLineRead(std::string& line);

// ---------------------------------------------------------------- output

// One piece of an output line. Build pieces with Lit, A, I and F.
struct Piece {
  enum class Kind { Literal, Text, Integer, Fixed };
  Kind kind;
  std::string_view text;  // Literal, Text
  int width = 0;          // Integer, Fixed
  int decimals = 0;       // Fixed
  int32_t integer = 0;    // Integer
  float real = 0.0f;      // Fixed
};

inline Piece Lit(std::string_view text) { return {Piece::Kind::Literal, text}; }
inline Piece A(std::string_view text) { return {Piece::Kind::Text, text}; }
inline Piece I(int width, int32_t value) {
  return {Piece::Kind::Integer, {}, width, 0, value, 0.0f};
}
inline Piece F(int width, int decimals, float value) {
  return {Piece::Kind::Fixed, {}, width, decimals, 0, value};
}

// The characters of an Iw field: right-justified digits, or w asterisks.
std::string FormatInteger(int32_t value, int width);
// The characters of an Fw.d field: the exact binary value rounded to d
// decimals (ties to even); no sign for a value that rounds to zero; the
// leading 0 only when there is room; w asterisks when too wide; " NaN",
// " Infinity" and " -Infinity" left-justified in the field. An F8.4 field,
// too narrow for the infinities, shows "Infinity" and "    -Inf".
std::string FormatFixed(float value, int width, int decimals);

// The characters of a line built from its pieces, without the line end.
std::string FormatLine(std::initializer_list<Piece> pieces);

// Builds a line from its pieces and writes it with CR LF. A failed write is
// the fatal stop; a file that can be cut back is first cut to the end of its
// last whole line, so that no line in it is left half written.
void FormattedWrite(TextFile& destination, std::initializer_list<Piece> pieces);

// Writes a blank line: one blank, CR, LF.
void BlankLineWrite(TextFile& destination);

// Writes `text` and a lone LF to the standard output stream (the prompt).
void PromptWrite(std::string_view text);

// ---------------------------------------------------------------- fatal stop

// Ends the program at once: one line "ineqbf: fatal: " followed by the pieces
// of `reason` on the standard error stream, every open file closed with what
// was written to it, exit status 3. No warning and no prompt. The line is
// written from the pieces as they stand, without building it in memory, so
// that the stop works when no memory is left; pieces beyond the first
// kMaxFatalPieces are left out.
[[noreturn]] void FatalStop(std::initializer_list<std::string_view> reason);
[[noreturn]] inline void FatalStop(std::string_view reason) { FatalStop({reason}); }

constexpr int kMaxFatalPieces = 16;
constexpr int kFatalStopStatus = 3;

// The fatal stop "out of memory". It is the program's new handler (see
// main), so that operator new never throws: an allocation that fails
// anywhere, in a constructor, a destructor or the C++ library, ends here.
[[noreturn]] void OutOfMemoryStop();

// The fatal stop "out of memory" when errno is ENOMEM: a call of the C
// library that has just failed for want of memory (a stdio handle that
// cannot be allocated, kernel memory for an open or a read) is reported as
// what it is, not as a missing or unwritable file.
void StopIfOutOfMemory();

// ---------------------------------------------------------------- start and end of the process

// The first call of the program: a closed standard stream is held open on
// /dev/null the other way round (so that it still fails as closed, and no
// file of the program's takes its descriptor), and SIGPIPE and SIGXFSZ are
// ignored (so that a reader that has gone and the file size limit are failed
// writes, the fatal stop, not a death by signal).
void StartProcess();

// Every way the program ends (the end of a run, the fatal stop, the
// numerical library's fatal error) goes through EndProcess: std::exit with
// the status by default. A harness that must go on (the fuzz target)
// installs a function that throws instead; a function that returns is
// followed by std::exit.
using ProcessEnd = void (*)(int status);
void SetProcessEnd(ProcessEnd end);
[[noreturn]] void EndProcess(int status);
