// Text output: integer and fixed-point fields, lines ended by CR LF, the
// blank line and the prompt.
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "textio/descriptor.h"
#include "textio/textio.h"

namespace {

// Wide enough for every float times 10^28 (see kMaxDecimals).
__extension__ typedef unsigned __int128 u128;

// Decimal digits of a magnitude, no leading zero ("0" for zero).
std::string Digits(u128 magnitude) {
  char buffer[40];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text;
  while (n > 0) text.push_back(buffer[--n]);
  return text;
}

std::string RightJustified(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string Asterisks(int width) {
  return std::string(width > 0 ? static_cast<std::size_t>(width) : 0, '*');
}

// A word in place of a number: `wide` (which begins with its blank)
// left-justified when it fits, else the first of `narrow` and `narrowest`
// that fits, right-justified, else asterisks.
std::string SpecialField(const std::string& wide, const std::string& narrow,
                         const std::string& narrowest, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (wide.size() <= w) return wide + std::string(w - wide.size(), ' ');
  if (narrow.size() <= w) return RightJustified(narrow, width);
  if (narrowest.size() <= w) return RightJustified(narrowest, width);
  return Asterisks(width);
}

// Largest number of decimals for which 2^24 * 10^d stays inside 128 bits, so
// that the fraction of any float times 10^d is exact.
constexpr int kMaxDecimals = 28;

}  // namespace

std::string FormatInteger(int32_t value, int width) {
  if (width <= 0) return std::string();
  const bool negative = value < 0;
  const int64_t magnitude = negative ? -static_cast<int64_t>(value) : value;
  std::string text = Digits(static_cast<u128>(magnitude));
  if (negative) text.insert(0, 1, '-');
  if (text.size() > static_cast<std::size_t>(width)) return Asterisks(width);
  return RightJustified(text, width);
}

std::string FormatFixed(float value, int width, int decimals) {
  if (width <= 0) return std::string();
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool sign = (bits >> 31) != 0;
  const uint32_t biased = (bits >> 23) & 0xFFu;
  const uint32_t stored = bits & 0x7FFFFFu;
  if (biased == 0xFFu) {
    // The sign of a NaN is not shown. Width 8, the narrowest field in use,
    // holds "Infinity" and "-Inf", so the next field begins where it always does.
    if (stored != 0) return SpecialField(" NaN", "NaN", "NaN", width);
    if (sign) return SpecialField(" -Infinity", "-Inf", "-Inf", width);
    return SpecialField(" Infinity", "Infinity", "Inf", width);
  }
  if (decimals < 0 || decimals > kMaxDecimals) return Asterisks(width);

  // |value| = significand * 2^exponent exactly.
  const u128 significand = biased == 0 ? stored : (stored | 0x800000u);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  u128 scale = 1;  // 10^decimals
  for (int k = 0; k < decimals; ++k) scale *= 10;

  // Integer part and fraction digits, the fraction rounded to `decimals`
  // places on the exact binary value, an exact tie to the even last digit.
  u128 integer = 0;
  u128 fraction = 0;
  if (exponent >= 0) {
    integer = significand << exponent;  // below 2^128: no float reaches it
  } else {
    const int shift = -exponent;  // 1 .. 149
    integer = shift < 24 ? significand >> shift : 0;
    const u128 rest = shift < 24 ? significand & ((u128{1} << shift) - 1) : significand;
    const u128 scaled = rest * scale;  // below 2^24 * 10^28 < 2^118
    if (shift >= 128) {
      // The scaled fraction lies below half of 2^shift: it rounds to 0.
      fraction = 0;
    } else {
      const u128 unit = u128{1} << shift;
      fraction = scaled >> shift;
      const u128 remainder = scaled & (unit - 1);
      const u128 half = unit >> 1;
      const u128 last = decimals > 0 ? fraction : integer;
      if (remainder > half || (remainder == half && (last & 1) != 0)) ++fraction;
      if (fraction == scale) {
        fraction = 0;
        ++integer;
      }
    }
  }

  // No sign for a value that rounds to zero, negative zero included.
  const bool negative = sign && (integer != 0 || fraction != 0);
  std::string text;
  if (negative) text.push_back('-');
  if (integer != 0) text += Digits(integer);
  text.push_back('.');
  if (decimals > 0) {
    const std::string digits = Digits(fraction);
    text.append(static_cast<std::size_t>(decimals) - digits.size(), '0');
    text += digits;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  if (text.size() > w) return Asterisks(width);
  // The 0 before the point only where there is room for it.
  if (integer == 0 && text.size() < w) text.insert(negative ? 1 : 0, 1, '0');
  return RightJustified(text, width);
}

std::string FormatLine(std::initializer_list<Piece> pieces) {
  std::string line;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::Literal:
      case Piece::Kind::Text:
        line.append(piece.text.data(), piece.text.size());
        break;
      case Piece::Kind::Integer:
        line += FormatInteger(piece.integer, piece.width);
        break;
      case Piece::Kind::Fixed:
        line += FormatFixed(piece.real, piece.width, piece.decimals);
        break;
    }
  }
  return line;
}

namespace {

// Writes the bytes straight to the descriptor, so that a line is in its
// destination before the call returns; a descriptor left non-blocking is
// waited on until it has taken the whole line. A failed write (a full disk, a
// file size limit, a closed console, a reader that has gone) is the fatal
// stop; a file that can be cut back first loses the part of the line that did
// get written.
void WriteBytes(TextFile& destination, const std::string& bytes) {
  std::FILE* handle = destination.handle;
  if (handle == nullptr) FatalStop({"cannot write to ", destination.name, ": it is not open"});
  const int fd = fileno(handle);
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  if (!WriteAll(fd, &part, 1)) {
    const int error = errno;
    if (destination.whole_lines >= 0) {
      // Nothing more can be done for the file if even this fails.
      static_cast<void>(ftruncate(fd, static_cast<off_t>(destination.whole_lines)));
    }
    // Kernel memory for the write (or the wait) is no failed write.
    if (error == ENOMEM) OutOfMemoryStop();
    FatalStop({"cannot write to ", destination.name});
  }
  if (destination.whole_lines >= 0) destination.whole_lines += static_cast<int64_t>(bytes.size());
}

}  // namespace

void FormattedWrite(TextFile& destination, std::initializer_list<Piece> pieces) {
  WriteBytes(destination, FormatLine(pieces) + "\r\n");
}

void BlankLineWrite(TextFile& destination) { WriteBytes(destination, " \r\n"); }

void PromptWrite(std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\n');
  WriteBytes(Console(), bytes);
}
