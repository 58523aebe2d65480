// Text input: opening and closing files, whole-line reads, free-format lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "textio/descriptor.h"
#include "textio/textio.h"

namespace {

// Status values of the reads. Callers test only zero against nonzero.
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusBadValue = 1;
constexpr int32_t kStatusEndOfFile = 2;

// Status values of FileOpen in mode Old.
constexpr int32_t kOpenMissing = 1;     // no such file, or it cannot be opened
constexpr int32_t kOpenNotAFile = 2;    // it exists but is no regular file

// ---------------------------------------------------------------- the stream

// What a read of the stream gives besides a byte.
constexpr int kEnd = -1;       // no byte left
constexpr int kFailed = -2;    // a read error that does not stop: the end, for the line begun too
constexpr int kLineEnd = -3;   // the LF that ends the current line (LineChar only)

constexpr std::size_t kReadAhead = std::size_t{1} << 16;

// Fills the buffer with the next bytes of the file; false at its end or on
// a read error, which both stay, unless the read error is the fatal stop.
bool Refill(TextFile& file) {
  if (file.ended || file.failed) return false;
  if (file.handle == nullptr) {
    file.failed = true;
    return false;
  }
  if (file.ahead.size() < kReadAhead) file.ahead.resize(kReadAhead);
  for (;;) {
    const ssize_t n = read(fileno(file.handle), file.ahead.data(), file.ahead.size());
    if (n > 0) {
      file.next = 0;
      file.end = static_cast<std::size_t>(n);
      return true;
    }
    const int error = n < 0 ? errno : 0;
    // A standard input left non-blocking: wait for the answer, or its end.
    if (error == EINTR || AwaitReady(fileno(file.handle), error, POLLIN)) continue;
    // Kernel memory for the read (or the wait) is no read error of the file.
    if (n < 0) StopIfOutOfMemory();
    if (n == 0) {
      file.ended = true;
    } else {
      if (file.read_error_stops) FatalStop({"cannot read ", file.name, ": ", std::strerror(error)});
      file.failed = true;
    }
    file.next = file.end = 0;
    return false;
  }
}

int NextByte(TextFile& file) {
  if (file.next == file.end && !Refill(file)) return file.failed ? kFailed : kEnd;
  return static_cast<unsigned char>(file.ahead[file.next++]);
}

// The next character of the current line; kLineEnd once its LF has been
// read (one CR directly before the LF is dropped); kEnd when no byte is left,
// which also ends a last line without LF; kFailed after a read error.
int LineChar(TextFile& file) {
  const int c = NextByte(file);
  if (c == '\n') return kLineEnd;
  if (c == '\r') {
    if (file.next == file.end) Refill(file);
    if (file.next < file.end && file.ahead[file.next] == '\n') {
      ++file.next;
      return kLineEnd;
    }
  }
  return c;
}

// Skips the rest of the current line without keeping it. False when a read
// error cuts the line short: a reader never acts on a line it could not read.
bool SkipLine(TextFile& file) {
  for (;;) {
    const char* first = file.ahead.data() + file.next;
    const void* lf = std::memchr(first, '\n', file.end - file.next);
    if (lf != nullptr) {
      file.next += static_cast<std::size_t>(static_cast<const char*>(lf) - first) + 1;
      return true;
    }
    file.next = file.end;
    if (!Refill(file)) return !file.failed;
  }
}

// A read is over after character c of its line, already taken: the rest of
// the line is dropped. A read error in that rest fails the read as the end of
// the file would: the line was never whole.
int32_t EndRead(TextFile& file, int c, int32_t status) {
  if (c == kLineEnd || c == kEnd) return status;
  if (c == kFailed || !SkipLine(file)) return kStatusEndOfFile;
  return status;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Characters that end a value: the separators and the end mark.
bool EndsValue(char c) { return IsBlank(c) || c == ',' || c == '/'; }

// An integer value: an optional sign and decimal digits within 32 bits.
bool ParseInteger(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  // The magnitude may reach 2^31 for a negative value; beyond that it stops.
  const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// A real value: an optional sign, digits with at most one point (at least one
// digit in all), and an optional exponent E, e, D or d with an optional sign
// and digits. It is rounded once, from its decimal text, to the nearest float
// (from_chars rounds correctly, subnormals included); a text that rounds
// beyond the float range is not a value, one that rounds below the smallest
// subnormal gives a zero of its sign.
bool ParseReal(std::string_view text, float& value) {
  // The text handed to from_chars: no '+' (it takes none) and 'e' for the
  // exponent letter; everything else is copied as checked here, so that no
  // word such as "inf" or "nan" reaches it.
  std::string plain;
  plain.reserve(text.size());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain.push_back('-');
    ++i;
  }
  // The decimal order of the first nonzero digit (k for a digit worth 10^k),
  // before the exponent is added: only a value below 1 can round to zero.
  int64_t order = 0;
  bool nonzero = false;
  int64_t digits = 0;
  int64_t fraction_place = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
      if (point) ++fraction_place;
      if (!nonzero && c != '0') {
        nonzero = true;
        order = point ? -fraction_place : 0;
      } else if (nonzero && !point) {
        ++order;
      }
      plain.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      plain.push_back(c);
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  int64_t exponent = 0;
  if (i < text.size()) {
    const char letter = text[i];
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return false;
    plain.push_back('e');
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      plain.push_back(text[i]);
      ++i;
    }
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return false;
      // Saturates far beyond any exponent that could matter for a float.
      if (exponent < INT64_C(1000000000)) exponent = exponent * 10 + (text[i] - '0');
      plain.push_back(text[i]);
    }
    if (exponent_negative) exponent = -exponent;
  }
  float result = 0.0f;
  const char* first = plain.data();
  const char* last = plain.data() + plain.size();
  const std::from_chars_result r =
      std::from_chars(first, last, result, std::chars_format::general);
  if (r.ec == std::errc::not_enough_memory) OutOfMemoryStop();
  if (r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the result unset both when the value rounds to zero
    // and when it rounds beyond the range.
    if (order + exponent >= 0) return false;
    value = plain[0] == '-' ? -0.0f : 0.0f;
    return true;
  }
  if (r.ec != std::errc()) return false;
  value = result;
  return true;
}

enum class ItemKind { Integer, Real };

// One parsed value, ready to be given to one or more items.
struct Value {
  int32_t integer = 0;
  float real = 0.0f;
};

bool ParseValue(std::string_view text, ItemKind kind, Value& value) {
  if (kind == ItemKind::Integer) return ParseInteger(text, value.integer);
  return ParseReal(text, value.real);
}

void GiveValue(ItemKind kind, const Value& value, int32_t* integers, float* reals,
               int32_t index) {
  if (kind == ItemKind::Integer) {
    integers[index] = value.integer;
  } else {
    reals[index] = value.real;
  }
}

// The free-format read shared by both item kinds. `integers` or `reals`
// (the one that `kind` names) holds `count` items.
int32_t ListReadItems(TextFile& file, ItemKind kind, int32_t* integers, float* reals,
                      int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (kind == ItemKind::Integer) {
      integers[k] = 0;
    } else {
      reals[k] = 0.0f;
    }
  }
  if (count <= 0) return kStatusOk;

  int32_t next = 0;  // the next item to receive a value
  // True until a value has been met since the last comma; the start of the
  // read counts as just after a comma, so a leading comma is a null value.
  bool after_comma = true;
  std::string token;  // the one value being read, at most kMaxValueLength characters
  for (;;) {
    int c = LineChar(file);
    if (c == kEnd || c == kFailed) return kStatusEndOfFile;  // no line left
    // The end of a line separates values like a blank.
    while (c != kLineEnd && c != kEnd) {
      if (c == kFailed) return kStatusEndOfFile;
      if (IsBlank(static_cast<char>(c))) {
        c = LineChar(file);
        continue;
      }
      if (c == '/') return EndRead(file, c, kStatusOk);
      if (c == ',') {
        if (after_comma) {
          ++next;  // a null value: the item keeps its 0
          if (next == count) return EndRead(file, c, kStatusOk);
        }
        after_comma = true;
        c = LineChar(file);
        continue;
      }
      token.clear();
      while (c >= 0 && !EndsValue(static_cast<char>(c))) {
        if (token.size() == kMaxValueLength) return EndRead(file, c, kStatusBadValue);
        token.push_back(static_cast<char>(c));
        c = LineChar(file);
      }
      // c is what ended the value: a separator, the end mark, the line end.
      if (c == kFailed) return kStatusEndOfFile;
      after_comma = false;
      std::string_view text(token);

      // A repeat: a positive whole number directly followed by '*'.
      int32_t repeat = 1;
      const std::size_t star = text.find('*');
      if (star != std::string_view::npos) {
        const std::string_view count_text = text.substr(0, star);
        int32_t r = 0;
        if (count_text.empty() || count_text[0] == '+' || count_text[0] == '-' ||
            !ParseInteger(count_text, r) || r < 1) {
          return EndRead(file, c, kStatusBadValue);
        }
        repeat = r;
        text = text.substr(star + 1);
        if (text.empty()) {
          // r* alone: r null values.
          if (repeat >= count - next) return EndRead(file, c, kStatusOk);
          next += repeat;
          continue;
        }
      }
      Value value;
      if (!ParseValue(text, kind, value)) return EndRead(file, c, kStatusBadValue);
      // Items beyond the list are dropped with the rest of the line.
      for (int32_t r = 0; r < repeat && next < count; ++r) {
        GiveValue(kind, value, integers, reals, next);
        ++next;
      }
      if (next == count) return EndRead(file, c, kStatusOk);
    }
  }
}

// Forgets what was read ahead of the reader.
void ResetStream(TextFile& file) {
  file.ahead.clear();
  file.ahead.shrink_to_fit();
  file.next = file.end = 0;
  file.ended = file.failed = false;
  file.read_error_stops = false;
  file.whole_lines = -1;
}

// The descriptor was opened without waiting; from now on it reads and
// writes as usual. A stdio handle holds it (and closes it) from here.
std::FILE* HandleOf(int fd, const char* mode) {
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* handle = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1) handle = fdopen(fd, mode);
  if (handle == nullptr) {
    // The caller tells a handle that could not be allocated by errno.
    const int error = errno;
    close(fd);
    errno = error;
  }
  return handle;
}

bool Identical(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open descriptor `fd` is on the file `info` describes, the file
// `file` is about to be. A descriptor that cannot be examined (for want of
// memory; nothing else fails an fstat of an open descriptor) is the fatal
// stop, not a "no": going on could destroy the file it stands for.
bool SameFile(const TextFile& file, const struct stat& info, int fd) {
  struct stat other;
  if (fstat(fd, &other) != 0) {
    StopIfOutOfMemory();
    FatalStop({"cannot compare ", file.name, " with the files already open"});
  }
  return Identical(info, other);
}

// Whether the regular file `info` describes is also the file of standard
// output or standard error: what the program writes there would land in it.
void RefuseStandardStreams(const TextFile& file, const struct stat& info) {
  if (SameFile(file, info, STDOUT_FILENO)) FatalStop({file.name, " is the console"});
  if (SameFile(file, info, STDERR_FILENO)) FatalStop({file.name, " is the standard error stream"});
}

// Whether the regular file `info` describes is the file `input` names: the
// open file, or, where it could not be opened, whatever its name stands for
// (a file that could not be read must not be emptied either).
bool IsInput(const TextFile& file, const struct stat& info, const TextFile& input) {
  if (input.handle != nullptr) return SameFile(file, info, fileno(input.handle));
  struct stat named;
  if (stat(input.name.c_str(), &named) != 0) {
    StopIfOutOfMemory();
    return false;
  }
  return Identical(info, named);
}

// Opens without waiting: with O_NONBLOCK a FIFO without its other end fails
// at once (or, for reading, opens and is refused by the caller's check). A
// regular file that another process holds under a lease (a file server's
// delegation or oplock) also reports EWOULDBLOCK to such an open; it is opened
// again the ordinary way, which waits until the holder has let it go, as
// every other program's open does. Should the name be given to a FIFO in the
// instant between the two, that open waits too, as any program's would.
int OpenWithoutWaiting(const char* name, int flags, mode_t mode) {
  const int fd = open(name, flags | O_NONBLOCK, mode);
  if (fd >= 0 || !WouldWait(errno)) return fd;
  struct stat info;
  if (stat(name, &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = EWOULDBLOCK;
    return -1;
  }
  for (;;) {
    const int again = open(name, flags, mode);
    if (again >= 0 || errno != EINTR) return again;
  }
}

// "Output.txt" cannot be created: for want of memory, or for a reason of the
// file's own.
[[noreturn]] void CreateFailed(const TextFile& file) {
  StopIfOutOfMemory();
  FatalStop({"cannot create ", file.name});
}

TextFile StandardStream(std::FILE* handle, const char* name) {
  TextFile file;
  file.handle = handle;
  file.name = name;
  return file;
}

}  // namespace

int32_t FileOpen(TextFile& file, const char* name, OpenMode mode, const TextFile* input) {
  FileClose(file);
  ResetStream(file);
  file.name = name;
  if (mode == OpenMode::Old) {
    // Only a regular file is read. Anything else is refused before it is
    // opened: a FIFO would wait for a writer, a device may wait or never end,
    // and a directory fails only at its first read.
    // A failure for want of memory is no missing file.
    struct stat info;
    if (stat(name, &info) != 0) {
      StopIfOutOfMemory();
      return kOpenMissing;
    }
    if (!S_ISREG(info.st_mode)) return kOpenNotAFile;
    const int fd = OpenWithoutWaiting(name, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      StopIfOutOfMemory();
      return kOpenMissing;
    }
    // The name may have been given to something else in between.
    const bool known = fstat(fd, &info) == 0;
    if (!known) StopIfOutOfMemory();
    if (!known || !S_ISREG(info.st_mode)) {
      close(fd);
      return kOpenNotAFile;
    }
    // ineqbf >> Input.txt: the console lines would land in the input while
    // it is read.
    RefuseStandardStreams(file, info);
    file.handle = HandleOf(fd, "rb");
    if (file.handle == nullptr) StopIfOutOfMemory();
    file.read_error_stops = true;
    return file.handle != nullptr ? kStatusOk : kOpenMissing;
  }
  // A FIFO that nobody reads fails the open at once (ENXIO), and so does
  // the run, where a blocking open would wait for a reader. No O_TRUNC: the
  // file is emptied only once it is known to be neither the file being read
  // nor a standard stream's file, whose bytes the report would destroy or
  // overwrite. The checks compare the open descriptors, not names, so no link
  // and no renaming in between can get round them.
  const int fd = OpenWithoutWaiting(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) CreateFailed(file);
  struct stat info;
  if (fstat(fd, &info) != 0) CreateFailed(file);
  const bool regular = S_ISREG(info.st_mode);
  // Other kinds of file (a FIFO, /dev/null, a terminal) keep no bytes that
  // the report could overwrite: the console may well be one of them too.
  if (regular) {
    if (input != nullptr && IsInput(file, info, *input)) FatalStop({file.name, " is ", input->name});
    RefuseStandardStreams(file, info);
    if (ftruncate(fd, 0) != 0) CreateFailed(file);
  }
  file.handle = HandleOf(fd, "wb");
  if (file.handle == nullptr) CreateFailed(file);
  // Emptied above: a failed write cuts it back to its whole lines.
  if (regular) file.whole_lines = 0;
  return kStatusOk;
}

void FileClose(TextFile& file) {
  if (file.handle == nullptr) return;
  std::FILE* handle = file.handle;
  ResetStream(file);
  // The console stays open for the rest of the process.
  if (handle == stdout) return;
  file.handle = nullptr;
  const int flags = fcntl(fileno(handle), F_GETFL);
  const bool written = flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
  // A file being written may report a lost write only now.
  if (std::fclose(handle) != 0 && written) FatalStop({"cannot write to ", file.name});
}

TextFile& Console() {
  static TextFile console = StandardStream(stdout, "the console");
  return console;
}

int32_t LinePrefixRead(TextFile& file, int width, LineBuffer& LINE) {
  std::memset(LINE, ' ', kLineBufferLength);
  std::size_t keep = width < 0 ? 0 : static_cast<std::size_t>(width);
  if (keep > static_cast<std::size_t>(kLineBufferLength)) keep = kLineBufferLength;
  int c = LineChar(file);
  if (c == kEnd || c == kFailed) return kStatusEndOfFile;  // no line left
  for (std::size_t n = 0; c >= 0 && n < keep; ++n) {
    LINE[n] = static_cast<char>(c);
    c = LineChar(file);
  }
  return EndRead(file, c, kStatusOk);
}

void LinePrefixReadOrStop(TextFile& file, int width, LineBuffer& LINE) {
  if (LinePrefixRead(file, width, LINE) != kStatusOk) {
    FatalStop({file.name, " ends where an annotation line is due"});
  }
}

int32_t ListRead(TextFile& file, int32_t* items, int32_t count) {
  return ListReadItems(file, ItemKind::Integer, items, nullptr, count);
}

int32_t ListRead(TextFile& file, float* items, int32_t count) {
  return ListReadItems(file, ItemKind::Real, nullptr, items, count);
}

bool PaddedTextEqual(std::string_view a, std::string_view b) {
  const std::string_view& shorter = a.size() <= b.size() ? a : b;
  const std::string_view& longer = a.size() <= b.size() ? b : a;
  if (longer.substr(0, shorter.size()) != shorter) return false;
  for (std::size_t i = shorter.size(); i < longer.size(); ++i) {
    if (longer[i] != ' ') return false;
  }
  return true;
}

bool ConsoleLineRead(std::string& line) {
  static TextFile input = StandardStream(stdin, "standard input");
  line.clear();
  int c = LineChar(input);
  if (c == kEnd || c == kFailed) return false;
  for (; c >= 0 && line.size() < static_cast<std::size_t>(kLineBufferLength); c = LineChar(input)) {
    line.push_back(static_cast<char>(c));
  }
  return EndRead(input, c, kStatusOk) == kStatusOk;
}
