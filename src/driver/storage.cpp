#include "driver/storage.h"

#include <new>

#include "textio/textio.h"

namespace {

// The decimal digits of n in `text`, which must hold 20 characters: the
// message of the limit is built without allocating.
std::string_view Decimal(int64_t n, char (&text)[20]) {
  const bool negative = n < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::size_t first = sizeof text;
  do {
    text[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) text[--first] = '-';
  return std::string_view(text + first, sizeof text - first);
}

int64_t CheckedSize(const char* name, int64_t rows, int64_t columns) {
  if (rows < 0 || columns < 0 || (columns != 0 && rows > kMaxArrayElements / columns)) {
    char r[20], c[20], limit[20];
    FatalStop({"cannot allocate ", name, ": ", Decimal(rows, r), " by ", Decimal(columns, c),
               " elements exceed the limit of ", Decimal(kMaxArrayElements, limit)});
  }
  return rows * columns;
}

// The array being allocated, which the new handler names.
const char* g_array = nullptr;

void ArrayOutOfMemory() { FatalStop({"cannot allocate ", g_array, ": out of memory"}); }

// While an array is allocated, a failure names the array; the program's own
// handler is back when the allocation is over, however it ends.
class NamedAllocation {
 public:
  explicit NamedAllocation(const char* name) : outer_(std::set_new_handler(ArrayOutOfMemory)) {
    g_array = name;
  }
  ~NamedAllocation() { std::set_new_handler(outer_); }
  NamedAllocation(const NamedAllocation&) = delete;
  NamedAllocation& operator=(const NamedAllocation&) = delete;

 private:
  std::new_handler outer_;
};

template <typename T>
std::vector<T> Allocate(const char* name, int64_t rows, int64_t columns) {
  const int64_t size = CheckedSize(name, rows, columns);
  const NamedAllocation named(name);
  return std::vector<T>(static_cast<size_t>(size));
}

}  // namespace

std::vector<float> AllocateReals(const char* name, int64_t rows, int64_t columns) {
  return Allocate<float>(name, rows, columns);
}

std::vector<int32_t> AllocateIntegers(const char* name, int64_t count) {
  return Allocate<int32_t>(name, count, 1);
}
