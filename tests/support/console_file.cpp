/*
 * Joins suite, run id, test name and tag into one path.
 */
#include "console_file.h"

#include <unistd.h>

std::string ConsoleFile(const std::string& tag) {
  const char* const kRunVariable = "INEQBF_TEST_RUN";
  if (std::getenv(kRunVariable) == nullptr)
    setenv(kRunVariable, std::to_string(static_cast<long>(getpid())).c_str(), 0);
  // Null outside a running test, so this must be called from within one.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + info->test_suite_name() + "_" + std::getenv(kRunVariable) + "_" +
         info->name() + "_" + tag + ".out";
}
