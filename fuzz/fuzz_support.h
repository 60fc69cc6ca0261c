// Shared by the fuzz targets: a private working directory for the process, files in it, and the
// library's promises checked around each call, so that a broken promise is a crash the fuzzer
// reports (abort()), not only a sanitizer's finding: a call that does not complete leaves every
// file it reads as it was; a call that completes writes the layout of its step; no call leaves
// a file it does not name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "block_scan.h"
#include "layouts.h"

namespace convert::fuzz {

// Enters a fresh temporary directory on first use and stays there for the process.
void enterWorkDir();

// Writes the bytes to `name` in the working directory.
void writeInput(const char* name, std::span<const std::uint8_t> bytes);

// Removes every file in the working directory.
void clearWorkDir();

// One call and the files it names: `input`, the file it reads and deletes once its output is
// complete (nullptr for a call that deletes nothing), and every file it may create or replace.
struct CallFiles {
  const char* input = nullptr;
  std::initializer_list<std::string_view> writes;
};

// Runs `call` and aborts on a broken promise: a file appeared that `files` does not name; a file
// that was there changed or went, other than `files.writes` and, after a complete call,
// `files.input`. True when the call completed: its input is gone, or it answered that the input
// could not be deleted (a nonzero result).
bool checkedCall(const CallFiles& files, const std::function<std::int32_t()>& call);

// What a source is, read before the call that may delete it.
[[nodiscard]] blockconv::Scan scanSource(const char* path);

// Aborts unless the file header of `path`, the complete output of a step from `from` to `to`,
// holds the format id of `to`, and, when `source` was a block file, unless `path` is one whose
// blocks have the lengths that `to` gives them: all of them when every block of the source has
// a length of `from`, else those that `to` fixes otherwise than `from` (the blocks the step
// writes whole; the others carry what the source had).
void checkLayout(const char* path, const blockconv::Scan& source, layouts::LayoutId from,
                 layouts::LayoutId to);

// The step of the layout registry that `name` (with `typeCode`, for a two-path step) performs;
// nullptr when the arguments name none.
[[nodiscard]] const layouts::Step* stepOf(std::string_view name, std::int32_t typeCode);

// A two-path step on `source`, from "source.0" to "result.0", under checkedCall(), and once
// complete checkLayout() for the registry's step that `name` and `typeCode` perform (none for
// arguments that name no step).
using TwoPathStep = std::int32_t (*)(const char*, const char*, std::int32_t);
void checkedStep(std::string_view name, TwoPathStep step, std::int32_t typeCode,
                 std::span<const std::uint8_t> source);

}  // namespace convert::fuzz
