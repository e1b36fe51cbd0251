// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The base of the platform's own failures. Message() is the text the error report shows, code
// page 932 bytes; what() is the same up to a zero byte the text may hold.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::string message)
      : std::runtime_error(message), message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A text that is no number where one is needed.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
