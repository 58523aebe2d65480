// Tests of the text input and output services: free-format reads, line
// prefixes, file opening, fields and the exact bytes of written lines.
#include "textio/textio.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "float_bits.h"

namespace {

// A fresh temporary directory per test, removed with its files afterwards.
class TextIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/textio_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Files go first because rmdir removes only empty directories. Names that were recorded but
    // never created simply fail to be removed, and so does "sub" in tests that did not make it.
    for (const std::string& name : created_) std::remove(name.c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }

  // Records the name before the file exists, so files created later by the code under test, even
  // in the child process of a death test, are removed too. Directories must not go through here:
  // TearDown removes "sub" separately.
  std::string Path(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    created_.push_back(path);
    return path;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    // Binary mode keeps "\r\n" and a missing final line end exactly as given. The stream closes
    // when this function returns, so the bytes are in the file before the caller opens it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
  }

  // Opens a file holding `bytes` for reading.
  void OpenWith(TextFile& file, const std::string& bytes) {
    // The count of recorded names makes each input name distinct within a test: the first file is
    // in0.txt, the next in1.txt. Loops over many cases can therefore open a new file each time.
    const std::string path = Write("in" + std::to_string(created_.size()) + ".txt", bytes);
    // ASSERT_EQ returns from the enclosing function without a value, which is why this helper is
    // void and hands the file back through its parameter.
    ASSERT_EQ(FileOpen(file, path.c_str(), OpenMode::Old), 0);
  }

  // The first `width` characters of the next line, or "<end>" at the end.
  static std::string NextPrefix(TextFile& file, int width) {
    LineBuffer LINE;
    // A nonzero status of either kind, end of file or read error, gives the same marker.
    if (LinePrefixRead(file, width, LINE) != 0) return "<end>";
    // The length is passed explicitly, so LINE needs no terminating null.
    return std::string(LINE, static_cast<std::size_t>(width));
  }

  std::string dir_;
  std::vector<std::string> created_;
};

// ------------------------------------------------------------ free format

struct RealCase {
  const char* name;
  std::string text;
  // For a bad case only the count matters; the patterns themselves are not compared.
  std::vector<uint32_t> bits;  // expected items (their count is the list length)
  bool ok;
  // Holds the end marker of NextPrefix when no line should be left. It is not looked at when ok is
  // false.
  std::string next;  // first five characters of the line after the read
};

// The compiler rounds these decimals to float. Cases that test the rounding itself give the bit
// pattern directly instead.
uint32_t B(float x) { return Bits(x); }

const std::vector<RealCase>& RealCases() {
  static const std::vector<RealCase> cases = {
      {"blank_and_comma_separators", "1 2, 3\nrest\n", {B(1), B(2), B(3)}, true, "rest "},
      {"blanks_tabs_around_comma", "1 \t,\t 2\t3\n", {B(1), B(2), B(3)}, true, "<end>"},
      {"no_decimal_comma", "0,52\n", {B(0), B(52)}, true, "<end>"},
      {"null_between_commas", "1,,3\n", {B(1), B(0), B(3)}, true, "<end>"},
      {"null_with_blanks_between", "1, ,3\n", {B(1), B(0), B(3)}, true, "<end>"},
      {"leading_comma_is_null", ",2\n", {B(0), B(2)}, true, "<end>"},
      {"nulls_complete_the_list", "7,,\nrest\n", {B(7), B(0)}, true, "rest "},
      {"comma_after_line_end_is_separator", "1\n,2\n", {B(1), B(2)}, true, "<end>"},
      {"comma_then_line_end_then_comma", "1,\n,2\n", {B(1), B(0), B(2)}, true, "<end>"},
      {"repeat_value", "3*0.5\n", {B(0.5f), B(0.5f), B(0.5f)}, true, "<end>"},
      {"repeat_then_value", "2*4 5\n", {B(4), B(4), B(5)}, true, "<end>"},
      {"repeat_nulls", "2*,7\n", {B(0), B(0), B(7)}, true, "<end>"},
      {"repeat_nulls_blank", "2* 7\n", {B(0), B(0), B(7)}, true, "<end>"},
      {"repeat_beyond_list_dropped", "5*1\nrest\n", {B(1), B(1)}, true, "rest "},
      // r* that gives exactly the items left ends the read on its line, like
      // a last value; the next line is the next read's.
      {"repeat_nulls_fill_the_list", "1 2*\nnext\n", {B(1), B(0), B(0)}, true, "next "},
      {"repeat_nulls_beyond_the_list", "1 5*\nnext\n", {B(1), B(0), B(0)}, true, "next "},
      {"repeat_nulls_then_next_line", "1 1*\n5\nnext\n", {B(1), B(0), B(5)}, true, "next "},
      {"repeat_zero_bad", "0*1\n", {B(0)}, false, ""},
      // A count of 0 is no repeat, also where values follow that would fill
      // the list if it gave nothing.
      {"repeat_zero_before_values_bad", "0*1 2\n", {B(0)}, false, ""},
      {"repeat_zero_nulls_before_values_bad", "0* 2\n", {B(0)}, false, ""},
      {"repeat_signed_bad", "+2*1\n", {B(0)}, false, ""},
      {"repeat_without_count_bad", "*1\n", {B(0)}, false, ""},
      {"values_over_lines_with_blank_lines", "1\n\n \t \n2\n\n3 4\nrest\n", {B(1), B(2), B(3)}, true,
       "rest "},
      {"surplus_values_dropped", "1 2 3 4 5\nrest\n", {B(1), B(2), B(3)}, true, "rest "},
      {"surplus_garbage_not_examined", "1 2 3 #x\nrest\n", {B(1), B(2), B(3)}, true, "rest "},
      {"slash_ends_read", "1 2 /\nrest\n", {B(1), B(2), B(0)}, true, "rest "},
      {"slash_ends_value", "1 2/9\nrest\n", {B(1), B(2), B(0)}, true, "rest "},
      {"slash_at_start", "/\nrest\n", {B(0), B(0)}, true, "rest "},
      {"exponent_forms", "1.5E-3 1.5e-3 1.5D-3 1.5d-3 .0015 15e-4 +1.5D-03\n",
       {B(0.0015f), B(0.0015f), B(0.0015f), B(0.0015f), B(0.0015f), B(0.0015f), B(0.0015f)}, true,
       "<end>"},
      {"integer_forms_of_two", "2 2. 2.0 +2 2e0 02\n", {B(2), B(2), B(2), B(2), B(2), B(2)}, true,
       "<end>"},
      {"negative_zero_kept", "-0\n", {0x80000000u}, true, "<end>"},
      {"crlf_line_ends", "1\r\n2\r\nrest\r\n", {B(1), B(2)}, true, "rest "},
      {"cr_inside_line_is_ordinary", "1 2\r3\n", {B(1), B(2)}, false, ""},
      {"last_line_without_lf", "1\n2", {B(1), B(2)}, true, "<end>"},
      {"byte_order_mark_is_not_a_number", "\xEF\xBB\xBF" "1 2\n", {B(0), B(0)}, false, ""},
      {"annotation_line_where_number_due", "1 2\n#Covariance matrix\n", {B(1), B(2), B(0)}, false,
       ""},
      {"end_of_file_before_list_full", "1 2\n\n", {B(1), B(2), B(0)}, false, ""},
      {"empty_file", "", {B(0)}, false, ""},
      {"character_26_is_ordinary", "\x1a\n", {B(0)}, false, ""},
      {"nan_word_bad", "NaN\n", {B(0)}, false, ""},
      {"inf_word_bad", "inf\n", {B(0)}, false, ""},
      {"infinity_word_bad", "-Infinity\n", {B(0)}, false, ""},
      {"hex_bad", "0x10\n", {B(0)}, false, ""},
      {"q_exponent_bad", "1.5Q-3\n", {B(0)}, false, ""},
      {"sign_without_letter_bad", "1.5-3\n", {B(0)}, false, ""},
      {"exponent_without_digits_bad", "1.5e+\n", {B(0)}, false, ""},
      {"two_points_bad", "1.2.3\n", {B(0)}, false, ""},
      {"point_alone_bad", ".\n", {B(0)}, false, ""},
      {"sign_alone_bad", "-\n", {B(0)}, false, ""},
      // Correct rounding straight from the decimal text: through a double the
      // first of these would meet an exact tie and go to 1.0.
      {"no_double_rounding", "1.00000005960464477539062501 1.00000005960464477539062499\n",
       {0x3F800001u, 0x3F800000u}, true, "<end>"},
      {"nearest_float_of_tenth", "0.1\n", {0x3DCCCCCDu}, true, "<end>"},
      {"largest_float", "3.4028235e38 -3.40282346638528859811704183484516925440e+38\n",
       {0x7F7FFFFFu, 0xFF7FFFFFu}, true, "<end>"},
      {"overflow_bad", "3.4028236e38\n", {B(0)}, false, ""},
      {"overflow_tie_bad", "340282356779733661637539395458142568448\n", {B(0)}, false, ""},
      {"negative_overflow_bad", "-1D39\n", {B(0)}, false, ""},
      {"huge_exponent_bad", "1e99999999999\n", {B(0)}, false, ""},
      {"subnormal_nearest", "1e-40\n", {0x000116C2u}, true, "<end>"},
      {"underflow_to_signed_zero", "1e-50 -1e-50 -1d-99999999999 0e99999\n",
       {0u, 0x80000000u, 0x80000000u, 0u}, true, "<end>"},
      // 2^-150 exactly ties to the even 0; a little more reaches 2^-149;
      // 1.5 * 2^-149 ties to the even 2 * 2^-149.
      {"subnormal_ties",
       "7.006492321624085354618647916449580656401309709382578858785341419448955413429303e-46 "
       "7.0064923216240853546186479164495806564013097093825788587853414194489554134293031e-46 "
       "2.101947696487225606385594374934874196920392912814773657635602425834686624028790902229957282543182373046875e-45\n",
       {0u, 1u, 2u}, true, "<end>"},
  };
  return cases;
}

TEST_F(TextIoTest, RealListReadFollowsTheReadingRules) {
  for (const RealCase& c : RealCases()) {
    SCOPED_TRACE(c.name);
    TextFile file;
    OpenWith(file, c.text);
    // The list length is the number of expected items. Starting from -7 shows that ListRead itself
    // stores the 0 of a null, since an untouched item would still be -7.
    std::vector<float> items(c.bits.size(), -7.0f);
    const int32_t status = ListRead(file, items.data(), static_cast<int32_t>(items.size()));
    if (!c.ok) {
      // Only the status is checked for bad input; neither the items nor the position in the file
      // is pinned down.
      EXPECT_NE(status, 0);
    } else {
      EXPECT_EQ(status, 0);
      for (std::size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(Bits(items[k]), c.bits[k]) << "item " << k + 1;
      }
      // Shows where the read stopped. After "1 2 3 4 5\nrest" with three items, the surplus 4 and
      // 5 must be gone and "rest" must come next.
      EXPECT_EQ(NextPrefix(file, 5), c.next);
    }
    // Outside both branches, so the file is closed for good and bad cases alike.
    FileClose(file);
  }
}

struct IntegerCase {
  const char* name;
  std::string text;
  // As in RealCase, the count is the list length, and the values are compared only when ok is
  // true.
  std::vector<int32_t> values;
  bool ok;
};

TEST_F(TextIoTest, IntegerListReadAcceptsOnlySignAndDigitsIn32Bits) {
  const std::vector<IntegerCase> cases = {
      {"one_line", "3 2\n", {3, 2}, true},
      {"comma", "3,2\n", {3, 2}, true},
      {"two_lines", "3\n2\n", {3, 2}, true},
      {"signs_and_leading_zeros", "+7 -007\n", {7, -7}, true},
      {"range_ends", "-2147483648 2147483647\n", {INT32_MIN, INT32_MAX}, true},
      {"repeat", "2*5\n", {5, 5}, true},
      {"repeat_zero_before_values", "0*5 3\n", {0}, false},
      {"null_keeps_zero", "1,,3\n", {1, 0, 3}, true},
      {"slash", "3 /\n", {3, 0}, true},
      {"above_range", "2147483648\n", {0}, false},
      {"below_range", "-2147483649\n", {0}, false},
      {"many_digits", "99999999999999999999999999\n", {0}, false},
      {"point", "2.0\n", {0}, false},
      {"trailing_point", "2.\n", {0}, false},
      {"exponent", "2e0\n", {0}, false},
      {"annotation", "#Number of constraints\n", {0}, false},
      {"end_of_file", "\n", {0}, false},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    OpenWith(file, c.text);
    std::vector<int32_t> items(c.values.size(), -7);
    const int32_t status = ListRead(file, items.data(), static_cast<int32_t>(items.size()));
    if (!c.ok) {
      EXPECT_NE(status, 0);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(items, c.values);
    }
    FileClose(file);
  }
}

// A read starts on a fresh line, never on the rest of the line an earlier read
// stopped on, and ends on the line of its last value.
TEST_F(TextIoTest, ReadsConsumeWholeLines) {
  TextFile file;
  // Reading two counts takes 3 and 2 and drops the 9 with its line, so the next prefix read meets
  // "#estimates". Three estimates then span two lines, 0.52 0.31 and 0.10, and the 5 is dropped in
  // the same way.
  OpenWith(file, "#counts\n3 2 9\n#estimates\n0.52 0.31\n0.10 5\n\n#next\n");
  LineBuffer LINE;
  // This variant ends the process at the end of the file, so there is no status to check.
  LinePrefixReadOrStop(file, 1, LINE);
  // Comparing the full buffer shows that only the "#" was kept: "counts" must have been replaced
  // by blanks.
  EXPECT_TRUE(PaddedTextEqual(std::string_view(LINE, kLineBufferLength), "#"));
  int32_t counts[2];
  // ASSERT rather than EXPECT, because the later steps depend on the file position this read
  // leaves.
  ASSERT_EQ(ListRead(file, counts, 2), 0);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 2);
  LinePrefixReadOrStop(file, 1, LINE);
  EXPECT_EQ(LINE[0], '#');
  float theta[3];
  ASSERT_EQ(ListRead(file, theta, 3), 0);
  // Exact equality is right here: the read and the compiler should both give the float nearest to
  // 0.10.
  EXPECT_EQ(theta[2], 0.10f);
  EXPECT_EQ(NextPrefix(file, 5), "     ");  // the empty line after "0.10 5"
  EXPECT_EQ(NextPrefix(file, 5), "#next");
  EXPECT_EQ(NextPrefix(file, 5), "<end>");
  FileClose(file);
}

// ------------------------------------------------------------ line prefixes

TEST_F(TextIoTest, LinePrefixReadKeepsTheFirstCharactersAndBlanksTheRest) {
  TextFile file;
  // One CR directly before the LF belongs to the line end: "ab\r\n" reads as "ab", and "\r\r\n"
  // keeps a single CR. A CR elsewhere, a tab and character 26 are ordinary characters. The last
  // line counts although no LF follows it.
  OpenWith(file,
           "#Header\n\n abc\nab\r\n\tx\nabcdefgh\nab\rcd\n\r\r\n\x1a\nlast");
  const struct {
    int width;
    std::string prefix;
  } reads[] = {
      {1, "#"},     {1, " "},     {1, " "},     {5, "ab   "},        {5, "\tx   "},
      {5, "abcde"}, {5, "ab\rcd"}, {5, "\r    "}, {5, "\x1a    "}, {5, "last "},
  };
  for (const auto& r : reads) {
    LineBuffer LINE;
    // Filling with Z first exposes a byte the read leaves untouched, since the rest of the buffer
    // must come back blank.
    std::memset(LINE, 'Z', kLineBufferLength);
    ASSERT_EQ(LinePrefixRead(file, r.width, LINE), 0) << r.prefix;
    const std::string whole(LINE, kLineBufferLength);
    EXPECT_EQ(whole, r.prefix + std::string(kLineBufferLength - r.prefix.size(), ' '));
  }
  LineBuffer LINE;
  // Asked twice, because reaching the end must be a lasting state and not be reported just once.
  EXPECT_NE(LinePrefixRead(file, 5, LINE), 0);
  EXPECT_NE(LinePrefixRead(file, 5, LINE), 0);
  FileClose(file);
}

// The file is read ahead in blocks of 64 KiB. A CR LF whose CR is the last
// byte of a block (byte 65535, counted from 0) and whose LF is the first of
// the next still ends the line, as it does at the end of the second block;
// the CR is no character of the line, neither in a prefix nor in a value.
TEST_F(TextIoTest, CrLfSplitBetweenReadAheadBlocksEndsTheLine) {
  for (const std::size_t cr : {std::size_t{65535}, std::size_t{131071}}) {
    SCOPED_TRACE(cr);
    // "#", blanks and LF up to the three characters before the CR.
    const std::string pad = "#" + std::string(cr - 3 - 2, ' ') + "\n";
    ASSERT_EQ(pad.size() + 3, cr);
    {
      TextFile file;
      OpenWith(file, pad + "abc\r\nnext\n");
      EXPECT_EQ(NextPrefix(file, 1), "#");
      EXPECT_EQ(NextPrefix(file, 5), "abc  ");
      EXPECT_EQ(NextPrefix(file, 5), "next ");
      FileClose(file);
    }
    {
      TextFile file;
      OpenWith(file, pad + "6 7\r\n8\n");
      EXPECT_EQ(NextPrefix(file, 1), "#");
      float x[2] = {0, 0};
      EXPECT_EQ(ListRead(file, x, 2), 0);
      EXPECT_EQ(x[0], 6.0f);
      EXPECT_EQ(x[1], 7.0f);
      EXPECT_EQ(NextPrefix(file, 5), "8    ");
      FileClose(file);
    }
  }
}

// Blanks at the end are the only difference ignored, so an empty text equals five blanks. A
// leading blank, a tab and a change of letter case all make the texts differ.
TEST_F(TextIoTest, PaddedTextEqualPadsWithBlanksOnly) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"#", "#    ", true}, {"#    ", "#", true}, {"#", "# a", false}, {"", "     ", true},
      {"", "", true},       {"", "\t", false},    {"a", "A", false},   {"ab", "ab", true},
      {"#", " #", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PaddedTextEqual(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// ------------------------------------------------------------ files

TEST_F(TextIoTest, FileOpenOldNeedsAnExistingRegularFile) {
  // The same object goes through two failed opens before the good one, so each failure must leave
  // its handle null and the object fit for reuse.
  TextFile file;
  EXPECT_NE(FileOpen(file, Path("missing.txt").c_str(), OpenMode::Old), 0);
  EXPECT_EQ(file.handle, nullptr);
  // Made directly and not through Path, because TearDown removes this directory with rmdir.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  // On some systems fopen succeeds on a directory in read mode, so a null handle from fopen alone
  // would not be enough to detect this case.
  EXPECT_NE(FileOpen(file, (dir_ + "/sub").c_str(), OpenMode::Old), 0);
  EXPECT_EQ(file.handle, nullptr);
  const std::string path = Write("Input.txt", "x\n");
  EXPECT_EQ(FileOpen(file, path.c_str(), OpenMode::Old), 0);
  FileClose(file);
  EXPECT_EQ(file.handle, nullptr);
  FileClose(file);  // a second close does nothing
}

TEST_F(TextIoTest, FileOpenReplaceEmptiesAnExistingFile) {
  const std::string path = Write("Output.txt", "old contents\n");
  TextFile file;
  EXPECT_EQ(FileOpen(file, path.c_str(), OpenMode::Replace), 0);
  FileClose(file);
  EXPECT_EQ(ReadFileBytes(path), "");
}

// On a stream that FileOpen did not open (as the standard input, and the
// handle opened by hand here), a read error counts as the end of the file; a
// file that FileOpen opened stops instead (the death tests below).
TEST_F(TextIoTest, ReadErrorActsAsEndOfFile) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  TextFile file;
  // The fields are filled in by hand because FileOpen refuses a directory. Where fopen accepts
  // one, the reads fail afterwards, which gives a read error without special hardware.
  file.name = "sub";
  file.handle = std::fopen((dir_ + "/sub").c_str(), "rb");
  if (file.handle == nullptr) GTEST_SKIP() << "directories cannot be opened here";
  float x[1];
  // Both kinds of read must report the error through the status they use for the end of the file,
  // without stopping the process.
  EXPECT_NE(ListRead(file, x, 1), 0);
  EXPECT_EQ(NextPrefix(file, 1), "<end>");
  FileClose(file);
}

// A read error in the middle of a line fails the read that takes the line,
// even where the values or characters it keeps come before the error: a
// reader never acts on a line it could not read. (The file is opened by hand,
// so the error is the end of the stream here, not the fatal stop that a file
// opened by FileOpen gives.) /proc/self/mem gives such a
// file: read across the end of a mapping, it gives the bytes up to the end
// and then EIO.
TEST_F(TextIoTest, ReadErrorInsideALineFailsTheRead) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    const char* name;
    std::string start;  // the mapping's first bytes; blanks fill it, with no LF
    bool prefix_ok;     // the first LinePrefixRead of width 1
    bool list_ok;       // then a ListRead of two reals
  };
  const Case cases[] = {
      {"line_prefix", "#", false, false},
      {"list_complete_before_the_error", "#\n1 2 3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    ASSERT_EQ(munmap(bytes + page, page), 0);
    std::memset(bytes, ' ', page);
    std::memcpy(bytes, c.start.data(), c.start.size());
    TextFile file;
    file.name = "memory";
    file.handle = std::fopen("/proc/self/mem", "rb");
    if (file.handle == nullptr) GTEST_SKIP() << "no /proc/self/mem";
    ASSERT_EQ(lseek(fileno(file.handle), static_cast<off_t>(reinterpret_cast<uintptr_t>(bytes)), SEEK_SET),
              static_cast<off_t>(reinterpret_cast<uintptr_t>(bytes)));
    LineBuffer LINE;
    EXPECT_EQ(LinePrefixRead(file, 1, LINE) == 0, c.prefix_ok);
    float x[2];
    EXPECT_EQ(ListRead(file, x, 2) == 0, c.list_ok);
    FileClose(file);
    munmap(bytes, page);
  }
}

using TextIoDeathTest = TextIoTest;

// A file opened by FileOpen names a read error: wherever it falls, the read
// ends in the fatal stop with the system's reason, not in a status that the
// reader would take for the end of the file. The file is this process's
// /proc/self/mem read from a page whose successor is unmapped: the page's
// bytes (`start`, blanks, then `end` at its very end), then EIO.
struct ReadErrorCase {
  const char* name;
  std::string start, end;
  void (*reads)(TextFile& file);
};

void PrefixThenListOfTwo(TextFile& file) {
  LineBuffer LINE;
  LinePrefixReadOrStop(file, 1, LINE);
  float x[2];
  ListRead(file, x, 2);
}

void TwoPrefixes(TextFile& file) {
  LineBuffer LINE;
  LinePrefixReadOrStop(file, 1, LINE);
  LinePrefixRead(file, 5, LINE);
}

TEST_F(TextIoDeathTest, ReadErrorIsTheFatalStopWithItsReason) {
  const ReadErrorCase cases[] = {
      // The line whose prefix is kept, cut by the error.
      {"in_a_line_taken_whole", "#", "", PrefixThenListOfTwo},
      // Where a line is due: not "ends where an annotation line is due".
      {"where_a_line_is_due", "#", "\n", PrefixThenListOfTwo},
      // Between two values of a list.
      {"inside_a_list", "#\n", "1 ", PrefixThenListOfTwo},
      // Right after the last value, before anything has ended it.
      {"directly_after_the_last_value", "#\n", "1 2", PrefixThenListOfTwo},
      // In the rest of the line that a complete list drops.
      {"in_the_skipped_rest_after_a_list", "#\n1 2 3", "", PrefixThenListOfTwo},
      // In the rest of a line of which five characters are kept.
      {"in_the_skipped_rest_of_a_prefix", "#\nabcdefg", "", TwoPrefixes},
  };
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (mapped == MAP_FAILED) std::_Exit(9);
          char* bytes = static_cast<char*>(mapped);
          if (munmap(bytes + page, page) != 0) std::_Exit(9);
          std::memset(bytes, ' ', page);
          std::memcpy(bytes, c.start.data(), c.start.size());
          std::memcpy(bytes + page - c.end.size(), c.end.data(), c.end.size());
          TextFile file;
          if (FileOpen(file, "/proc/self/mem", OpenMode::Old) != 0) std::_Exit(9);
          const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(bytes));
          if (lseek(fileno(file.handle), at, SEEK_SET) != at) std::_Exit(9);
          c.reads(file);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(kFatalStopStatus),
        "^ineqbf: fatal: cannot read /proc/self/mem: Input/output error\n$");
  }
}

// The standard input is not a file that FileOpen opened: a read error there
// ends the wait for an answer, as the end of the stream does.
TEST_F(TextIoDeathTest, ReadErrorOfTheStandardInputEndsIt) {
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  std::fflush(stdout);
  EXPECT_EXIT(
      {
        const int fd = open("/proc/self/mem", O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) std::_Exit(9);
        std::string line;
        std::_Exit(ConsoleLineRead(line) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// ------------------------------------------------------------ fields

TEST(FormatIntegerTest, RightJustifiesOrFillsWithAsterisks) {
  // A minus sign takes a column: -99 fits a width of 3, but -100 needs four characters and becomes
  // asterisks. INT32_MIN needs 11 columns, and its magnitude does not fit in int32_t, so simply
  // negating it would overflow.
  const struct {
    int32_t value;
    int width;
    const char* text;
  } cases[] = {
      {7, 3, "  7"},       {999, 3, "999"},     {1000, 3, "***"},
      {-5, 3, " -5"},      {-99, 3, "-99"},     {-100, 3, "***"},
      {1, 4, "   1"},      {9999, 4, "9999"},   {10000, 4, "****"},
      {0, 3, "  0"},       {INT32_MIN, 11, "-2147483648"},
      {INT32_MIN, 10, "**********"},            {INT32_MAX, 25, "               2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatInteger(c.value, c.width), c.text) << c.value << " in I" << c.width;
  }
}

// The zero before the point is optional: 0.5 gives "0.5000" in width 6 and ".5000" in width 5,
// while -0.5 fits 6 as "-.5000" but not 5. A negative value that rounds to zero loses its sign.
// Ties look at the last digit kept: 0.03125 goes down to 0.0312, 0.09375 up to 0.0938.
TEST(FormatFixedTest, RoundsTheExactBinaryValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // "Infinity" is left-justified after one blank and gives up that blank when the width is exactly
  // 8. "-Infinity" has nine characters, so in width 8 the short form "-Inf" is used,
  // right-justified.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    int width;
    int decimals;
    const char* text;
  } cases[] = {
      {0.5f, 8, 4, "  0.5000"},
      {-0.5f, 8, 4, " -0.5000"},
      {FromBits(0x4479FFFFu), 8, 4, "999.9999"},  // largest float below 1000
      {1000.0f, 8, 4, "********"},
      {-100.0f, 8, 4, "********"},
      {FromBits(0xC2C7FFF8u), 8, 4, "-99.9999"},  // -99.99994
      {-0.0f, 8, 4, "  0.0000"},
      {-0.00004f, 8, 4, "  0.0000"},
      {FromBits(0x80000001u), 8, 4, "  0.0000"},  // smallest negative subnormal
      // Exact ties go to the even last digit.
      {0.03125f, 8, 4, "  0.0312"},
      {0.09375f, 8, 4, "  0.0938"},
      {0.15625f, 8, 4, "  0.1562"},
      {0.96875f, 8, 4, "  0.9688"},
      // The float nearest 0.01025 lies above it, the one nearest 0.01055 below.
      {0.01025f, 8, 4, "  0.0103"},
      {0.01055f, 8, 4, "  0.0105"},
      {FromBits(0x3F7FFFFFu), 8, 4, "  1.0000"},  // rounds up into the integer part
      {0.5f, 6, 4, "0.5000"},
      {-0.5f, 6, 4, "-.5000"},
      {0.5f, 5, 4, ".5000"},
      {-0.5f, 5, 4, "*****"},
      {0.1f, 10, 4, "    0.1000"},
      {123.45678f, 10, 4, "  123.4568"},
      {-1234.5678f, 10, 4, "-1234.5677"},
      {1e17f, 23, 4, " 99999998430674944.0000"},
      {1e18f, 23, 4, "999999984306749440.0000"},
      {-1e18f, 23, 4, "***********************"},
      {FLT_MAX, 23, 4, "***********************"},
      {2.5f, 5, 0, "   2."},
      {3.5f, 5, 0, "   4."},
      // Values that are no numbers.
      {nan, 8, 4, " NaN    "},
      {-nan, 8, 4, " NaN    "},
      {nan, 19, 4, " NaN               "},
      {inf, 19, 4, " Infinity          "},
      {inf, 10, 4, " Infinity "},
      {inf, 8, 4, "Infinity"},
      {-inf, 10, 4, " -Infinity"},
      {-inf, 23, 4, " -Infinity             "},
      {-inf, 8, 4, "    -Inf"},
  };
  // The failure message shows the bit pattern, because neighbouring floats and the two zeros can
  // look alike in decimal.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text)
        << std::hex << Bits(c.value) << " in F" << std::dec << c.width << "." << c.decimals;
  }
}

TEST(FormatLineTest, JoinsPiecesWithoutSeparators) {
  // The blanks in the results come from the pieces themselves, as number padding or as part of a
  // literal. A blank at the very end must survive, as the second check shows.
  EXPECT_EQ(FormatLine({Lit("Constraint"), I(4, 1), Lit(" for fit in hypothesis"), I(3, 1),
                        Lit(" has been evaluated")}),
            "Constraint   1 for fit in hypothesis  1 has been evaluated");
  EXPECT_EQ(FormatLine({A("Fit:"), F(8, 4, 0.5f), F(10, 4, -1.0f), Lit(" ")}),
            "Fit:  0.5000   -1.0000 ");
}

// ------------------------------------------------------------ written bytes

TEST_F(TextIoTest, FileLinesEndInCrLfAndBlankLinesHoldOneBlank) {
  const std::string path = Path("Output.txt");
  TextFile out;
  ASSERT_EQ(FileOpen(out, path.c_str(), OpenMode::Replace), 0);
  FormattedWrite(out, {Lit("WARNING: Hypothesis"), I(3, 2), Lit("  contains constraints! ")});
  EXPECT_EQ(ReadFileBytes(path), "WARNING: Hypothesis  2  contains constraints! \r\n");  // flushed
  BlankLineWrite(out);
  FormattedWrite(out, {Lit("x"), F(8, 4, 0.25f)});
  FileClose(out);
  EXPECT_EQ(ReadFileBytes(path),
            "WARNING: Hypothesis  2  contains constraints! \r\n"
            " \r\n"
            "x  0.2500\r\n");
}

TEST_F(TextIoTest, ConsoleLinesAndPromptBytes) {
  const std::string path = Path("console.txt");
  std::fflush(stdout);
  EXPECT_EXIT(
      {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(9);
        BlankLineWrite(Console());
        FormattedWrite(Console(), {Lit("Constraint"), I(4, 12)});
        BlankLineWrite(Console());
        PromptWrite("Stop the program by pressing enter");
        std::_Exit(0);  // nothing may be left in a buffer
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(path), " \r\nConstraint  12\r\n \r\nStop the program by pressing enter\n");
}

// Reads the lines of `path` as standard input; exits 0 when they are as
// expected, then the end of the stream.
void ReadAnswersAndExit(const std::string& path) {
  // Status 9 means the file could not be opened, 1 a missing or wrong line, and 2 a line beyond
  // the expected ones, so the exit status tells which step failed.
  if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::_Exit(9);
  // Matches the bytes written by the calling test: "\r\n" gives an empty line, "\rx\n" keeps its
  // leading CR, "\r\r\n" keeps one of two, and "last" counts without a line end.
  const char* expected[] = {"yes", "", "\rx", "\r", "last"};
  std::string line;
  for (const char* e : expected) {
    if (!ConsoleLineRead(line) || line != e) std::_Exit(1);
  }
  std::_Exit(ConsoleLineRead(line) ? 2 : 0);
}

TEST_F(TextIoTest, ConsoleLineReadDropsOneCrBeforeLf) {
  const std::string path = Write("answers.txt", "yes\r\n\r\n\rx\n\r\r\nlast");
  std::fflush(stdout);
  // Runs in a child process because the helper replaces stdin and ends the process.
  EXPECT_EXIT(ReadAnswersAndExit(path), ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------ fatal stop

TEST_F(TextIoDeathTest, FatalStopKeepsWhatWasWritten) {
  const std::string path = Path("Output.txt");
  EXPECT_EXIT(
      {
        TextFile out;
        FileOpen(out, path.c_str(), OpenMode::Replace);
        FormattedWrite(out, {Lit("first line")});
        FatalStop("test reason");
      },
      ::testing::ExitedWithCode(kFatalStopStatus), "^ineqbf: fatal: test reason\n$");
  EXPECT_EQ(ReadFileBytes(path), "first line\r\n");
}

TEST_F(TextIoDeathTest, EndOfFileAtAnnotationLineIsFatal) {
  // The file has a single line: the first read in the child consumes it and the second meets the
  // end, which must stop the process with a message naming the file.
  const std::string path = Write("Input.txt", "#only line\n");
  EXPECT_EXIT(
      {
        TextFile in;
        FileOpen(in, path.c_str(), OpenMode::Old);
        LineBuffer LINE;
        LinePrefixReadOrStop(in, 1, LINE);
        LinePrefixReadOrStop(in, 1, LINE);
      },
      ::testing::ExitedWithCode(kFatalStopStatus),
      "ineqbf: fatal: .*Input.txt ends where an annotation line is due");
}

TEST_F(TextIoDeathTest, ReplaceThatCannotCreateIsFatal) {
  // A directory cannot be opened for writing. In Replace mode this ends the process, whereas a
  // failed open in Old mode returns a nonzero status.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  const std::string path = dir_ + "/sub";
  EXPECT_EXIT(
      {
        TextFile out;
        FileOpen(out, path.c_str(), OpenMode::Replace);
      },
      ::testing::ExitedWithCode(kFatalStopStatus), "ineqbf: fatal: cannot create .*sub");
}

TEST_F(TextIoDeathTest, FailedWriteIsFatal) {
  // Opening this device succeeds and writing to it fails for lack of space, so the failure comes
  // from the write alone.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // A short line normally stays in the stdio buffer without an error, so the failure shows only if
  // the flush is checked as well. If it went unnoticed, the block would run to its end and the
  // expected exit would not happen.
  EXPECT_EXIT(
      {
        TextFile out;
        FileOpen(out, "/dev/full", OpenMode::Replace);
        FormattedWrite(out, {Lit("lost")});
      },
      ::testing::ExitedWithCode(kFatalStopStatus), "ineqbf: fatal: cannot write to /dev/full");
}

}  // namespace
