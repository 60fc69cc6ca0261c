// What an exported function ends with, inside the library, and the one place where it becomes
// the 32-bit value that the callers test.
#pragma once

#include <cstdint>

namespace convert {

enum class Result : std::uint8_t {
  failed,            // stopped before its output was complete; every input stays
  done,              // complete, and the input deleted (or nothing to delete)
  inputKept,         // complete, but the input could not be deleted
  newNumbers,        // the number table's new entries received free numbers
  defaultNumbers40,  // the number table was reset to the defaults of format 4.0
  defaultNumbers14,  // the number table was reset to the defaults of format 1.4
};

// The exported value: 0 for a failure and for a completed conversion, -1 when the input could
// not be deleted, 3 when new numbers were assigned, 47 and 48 when the table was reset.
[[nodiscard]] constexpr std::int32_t exportedValue(Result result) {
  switch (result) {
    case Result::failed:
    case Result::done:
      return 0;
    case Result::inputKept:
      return -1;
    case Result::newNumbers:
      return 3;
    case Result::defaultNumbers40:
      return 47;
    case Result::defaultNumbers14:
      return 48;
  }
  return 0;
}

// The result of removing an input: 0 from the file seam means it was removed.
[[nodiscard]] constexpr Result removalResult(std::int32_t removal) {
  return removal == 0 ? Result::done : Result::inputKept;
}

}  // namespace convert
