#include "driver/storage.h"

#include <new>
#include <string>

#include "textio/textio.h"

static int64_t CheckedSize(const char* name, int64_t rows, int64_t columns) {
  if (rows < 0 || columns < 0 || (columns != 0 && rows > kMaxArrayElements / columns)) {
    FatalStop(std::string("cannot allocate ") + name + ": " + std::to_string(rows) + " by " +
              std::to_string(columns) + " elements exceed the limit of " +
              std::to_string(kMaxArrayElements));
  }
  return rows * columns;
}

template <typename T>
static std::vector<T> Allocate(const char* name, int64_t rows, int64_t columns) {
  const int64_t size = CheckedSize(name, rows, columns);
  try {
    return std::vector<T>(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    FatalStop({"cannot allocate ", name, ": out of memory"});
  }
}

std::vector<float> AllocateReals(const char* name, int64_t rows, int64_t columns) {
  return Allocate<float>(name, rows, columns);
}

std::vector<int32_t> AllocateIntegers(const char* name, int64_t count) {
  return Allocate<int32_t>(name, count, 1);
}
