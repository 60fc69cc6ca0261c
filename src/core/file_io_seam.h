// The fault seam of the library's file I/O, present only in the test build (file_io_seam.cpp,
// linked into convert_internal): the shipped library has none of it. The seam counts every
// operation of file_io.h by kind and the files open at each moment, and can fail one chosen
// operation: the N-th of a kind, on every file or on one named file, with a chosen failure. The
// failed operation does what the system would do in that case (a failed close still closes, a short
// write writes part of its bytes), so what follows is what a real disk or device would make of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_io.h"

namespace convert::io::seam {

enum class Failure : std::uint8_t {
  noSpace,     // ENOSPC
  ioError,     // EIO
  shortWrite,  // a write that writes the first half of its bytes, then fails with ENOSPC
  shortRead,   // no failure: a read that gives only the first half of what it could (at least
               // one byte), as a pipe or a network file system may
};

struct Fault {
  Operation operation = Operation::write;
  std::uint64_t position = 1;  // 1 for the first operation of that kind on a matching file
  std::string file;            // the path as given to open or remove, or its last component;
                               // empty for every file
  Failure failure = Failure::ioError;
};

struct Tally {
  std::array<std::uint64_t, kOperationKinds> operations{};  // by Operation, matching files only
  std::int64_t openFiles = 0;  // open now (every file, matching or not)
  bool fired = false;          // the armed fault has struck
  std::string firedOn;         // on this path
};

// Arms `fault` and starts a new count; one fault at a time.
void arm(const Fault& fault);

// Starts a new count with no fault armed (every file matches).
void reset();

// The count since the last arm() or reset().
[[nodiscard]] Tally tally();

[[nodiscard]] constexpr std::size_t kindIndex(Operation operation) {
  return static_cast<std::size_t>(operation);
}

}  // namespace convert::io::seam
