// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class OutputFormat { Line, Fields, Json };

struct Options {
  OutputFormat format = OutputFormat::Line;
  bool watch = false;
  bool help = false;
  std::vector<std::string> pages;  // --page FILE, in order
  std::optional<std::string> code;
};

// Parses the command line; throws UsageError with a message for the user on bad usage.
Options ParseOptions(int argc, char** argv);

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
