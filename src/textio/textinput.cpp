// Text input: opening and closing files, whole-line reads, free-format lists.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "textio/textio.h"

namespace {

// Status values of the reads. Callers test only zero against nonzero.
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusBadValue = 1;
constexpr int32_t kStatusEndOfFile = 2;

// Status values of FileOpen in mode Old.
constexpr int32_t kOpenMissing = 1;     // no such file, or it cannot be opened
constexpr int32_t kOpenNotAFile = 2;    // it exists but is no regular file

// Reads the next line of `stream` into `line`: the bytes up to LF, less one
// CR directly before it. A last line without LF is a line. A read error counts
// as the end of the stream, also for a line begun before it, and stays so:
// a reader never acts on half a line.
bool ReadLine(std::FILE* stream, std::string& line) {
  line.clear();
  if (stream == nullptr || std::ferror(stream) != 0) return false;
  bool any = false;
  for (;;) {
    const int c = std::getc(stream);
    if (c == EOF) {
      if (std::ferror(stream) != 0) return false;
      return any;
    }
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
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
  std::string line;
  while (ReadLine(file.handle, line)) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
      const char c = line[i];
      if (IsBlank(c)) {
        ++i;
        continue;
      }
      if (c == '/') return kStatusOk;  // the rest of the line is dropped
      if (c == ',') {
        if (after_comma) {
          ++next;  // a null value: the item keeps its 0
          if (next == count) return kStatusOk;
        }
        after_comma = true;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < n && !EndsValue(line[end])) ++end;
      std::string_view token(line.data() + i, end - i);
      i = end;
      after_comma = false;

      // A repeat: a positive whole number directly followed by '*'.
      int32_t repeat = 1;
      const std::size_t star = token.find('*');
      if (star != std::string_view::npos) {
        const std::string_view count_text = token.substr(0, star);
        int32_t r = 0;
        if (count_text.empty() || count_text[0] == '+' || count_text[0] == '-' ||
            !ParseInteger(count_text, r) || r < 1) {
          return kStatusBadValue;
        }
        repeat = r;
        token = token.substr(star + 1);
        if (token.empty()) {
          // r* alone: r null values.
          if (repeat >= count - next) return kStatusOk;
          next += repeat;
          continue;
        }
      }
      Value value;
      if (!ParseValue(token, kind, value)) return kStatusBadValue;
      // Items beyond the list are dropped with the rest of the line.
      for (int32_t r = 0; r < repeat && next < count; ++r) {
        GiveValue(kind, value, integers, reals, next);
        ++next;
      }
      if (next == count) return kStatusOk;
    }
    // The end of a line separates values like a blank.
  }
  return kStatusEndOfFile;
}

}  // namespace

int32_t FileOpen(TextFile& file, const char* name, OpenMode mode) {
  FileClose(file);
  file.name = name;
  if (mode == OpenMode::Old) {
    std::FILE* handle = std::fopen(name, "rb");
    if (handle == nullptr) return kOpenMissing;
    // fopen accepts a directory for reading on some systems; only the first
    // read would fail. Such a name is refused here, where a status is asked.
    struct stat info;
    if (fstat(fileno(handle), &info) != 0 || !S_ISREG(info.st_mode)) {
      std::fclose(handle);
      return kOpenNotAFile;
    }
    file.handle = handle;
    return kStatusOk;
  }
  std::FILE* handle = std::fopen(name, "wb");
  if (handle == nullptr) FatalStop("cannot create " + file.name);
  file.handle = handle;
  return kStatusOk;
}

void FileClose(TextFile& file) {
  if (file.handle == nullptr) return;
  std::FILE* handle = file.handle;
  file.handle = nullptr;
  if (handle == stdout) {
    // The console stays open for the rest of the process.
    if (std::fflush(handle) != 0) FatalStop("cannot write to " + file.name);
    file.handle = handle;
    return;
  }
  const int flags = fcntl(fileno(handle), F_GETFL);
  const bool written = flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
  // A file being written may report a lost write only now.
  if (std::fclose(handle) != 0 && written) FatalStop("cannot write to " + file.name);
}

TextFile& Console() {
  static TextFile console{stdout, "the console"};
  return console;
}

int32_t LinePrefixRead(TextFile& file, int width, LineBuffer& LINE) {
  std::memset(LINE, ' ', kLineBufferLength);
  std::string line;
  if (!ReadLine(file.handle, line)) return kStatusEndOfFile;
  std::size_t keep = width < 0 ? 0 : static_cast<std::size_t>(width);
  if (keep > static_cast<std::size_t>(kLineBufferLength)) keep = kLineBufferLength;
  if (keep > line.size()) keep = line.size();
  std::memcpy(LINE, line.data(), keep);
  return kStatusOk;
}

void LinePrefixReadOrStop(TextFile& file, int width, LineBuffer& LINE) {
  if (LinePrefixRead(file, width, LINE) != kStatusOk) {
    FatalStop(file.name + " ends where an annotation line is due");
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

bool ConsoleLineRead(std::string& line) { return ReadLine(stdin, line); }
