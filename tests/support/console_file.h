// The console of a death test's child. The child's standard output is not
// what the death test captures, so a child that must show what it wrote to
// the console (the numerical library's messages) sends its standard output
// to a file that the parent reads afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "expected_texts.h"
#include "file_bytes.h"

// A file name for the console of the current test's child, distinct per
// test, per `tag` and per run: it carries the process id of the first
// process of the run, passed on through the environment to the children that
// the "threadsafe" death test style re-executes, so that parallel runs do
// not share a file.
std::string ConsoleFile(const std::string& tag);

// `statement`, run in a death test child, ends the process with the
// numerical library's fatal status after writing `message` and CR LF, and
// nothing else, to the console.
#define EXPECT_LIBRARY_FATAL(statement, tag, message)                         \
  do {                                                                        \
    const std::string console_file_ = ConsoleFile(tag);                       \
    std::remove(console_file_.c_str());                                       \
    EXPECT_EXIT(                                                              \
        {                                                                     \
          if (std::freopen(console_file_.c_str(), "w", stdout) == nullptr)    \
            std::abort();                                                     \
          statement;                                                          \
        },                                                                    \
        ::testing::ExitedWithCode(kLibraryFatalStatus), "")                   \
        << (tag);                                                             \
    EXPECT_EQ(ReadFileBytes(console_file_), std::string(message) + "\r\n")    \
        << (tag);                                                             \
    std::remove(console_file_.c_str());                                       \
  } while (0)
