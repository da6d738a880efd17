// The exception that every failure of the WAV import raises. Its text is the
// numbered message of the step that failed ("Error 13: Not a wave file!"); the
// loader of the response store catches it and reports a failed load, so these
// texts are for tests and command-line tools only.
#pragma once

#include <stdexcept>
#include <string>

class TWaveError : public std::runtime_error {
 public:
  explicit TWaveError(const char* message) : std::runtime_error(message) {}
};
