// Whole files as bytes, for tests that compare what was written.
#pragma once

#include <string>

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
