// The frame that every conversion runs in: the input opened and then the output, which is
// emptied only once it is seen to be another file than the input, both closed once the
// work is done, the output's close checked (a full disk shows there) and the input's (a read
// error shows there), and the input deleted only after that.
//
// runConversion is the whole frame; the conversions of a shape of their own (an expansion that
// deletes nothing, a restamp that reads before it creates its output, the two restore passes)
// take the same steps from ConversionFrame one by one.
//
// A step run in memory takes the same steps with an input over bytes and an output with no
// file: runInMemory is that frame, with nothing to check, open or delete.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "block_file.h"
#include "converter_context.h"
#include "memory_file.h"
#include "result.h"

namespace convert {

class ConversionFrame {
 public:
  // Opens the input; false when it does not open. `outputPath` is the output's, opened later.
  bool openInput(const char* inputPath, const char* outputPath) {
    return openInputWith(inputPath, outputPath);
  }

  // As openInput(), for an input that this call wrote in full and closed itself, whose bytes
  // `written` holds: the file is opened all the same (it must open as before), and its bytes are
  // taken from `written` in place of being read when it is a regular file of their size.
  bool openWrittenInput(const char* inputPath, const char* outputPath, ByteBuffer&& written) {
    return openInputWith(inputPath, outputPath, std::move(written));
  }

  // Creates or empties the output; false, with nothing touched, when it does not open or is the
  // file that the input has open (a comparison of the open files, not of their names).
  bool openOutput() {
    output_ = OutputFile(outputPath_, input_);
    return output_.isOpen();
  }

  [[nodiscard]] InputFile& input() { return input_; }
  [[nodiscard]] OutputFile& output() { return output_; }

  // Closes the input and then the output; true when no read or write failed and both closes
  // succeeded. After a failed input close the output is still written and closed, by its
  // destructor.
  bool close() { return input_.close() && output_.close(); }

  // Deletes the input: Result::done, or Result::inputKept when it could not be deleted.
  Result deleteInput() { return removalResult(removeFile(inputPath_)); }

 private:
  template <class... Content>
  bool openInputWith(const char* inputPath, const char* outputPath, Content&&... content) {
    inputPath_ = inputPath;
    outputPath_ = outputPath;
    input_ = InputFile(inputPath, std::forward<Content>(content)...);
    return input_.isOpen();
  }

  const char* inputPath_ = nullptr;
  const char* outputPath_ = nullptr;
  InputFile input_;
  OutputFile output_;
};

// The whole frame around `body(input, output)`, which yields true when it wrote the output in
// full. Result::failed when the frame or the body stops; otherwise the result of deleting the
// input.
template <class Body>
Result runConversion(const char* inputPath, const char* outputPath, Body&& body) {
  ConversionFrame frame;
  if (!frame.openInput(inputPath, outputPath) || !frame.openOutput()) return Result::failed;
  if (!body(frame.input(), frame.output()) || !frame.close()) return Result::failed;
  return frame.deleteInput();
}

// What a step run in memory leaves: what its output file would hold (nothing where the file form
// would not have created the file, or would leave it as it was), and what the exported function
// would return (its input deleted).
struct StepOutcome {
  std::optional<ByteBuffer> output;
  Result result = Result::failed;
  // The step wrote its output in full, and the exported function would delete its input.
  bool complete = false;

  [[nodiscard]] std::int32_t exported() const { return exportedValue(result); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    if (!output) return {};
    return {output->data(), output->size()};
  }
};

// The frame in memory around `body(input, output)`, which yields true when it wrote the output in
// full: Result::done then, Result::failed otherwise. The output holds what was written either way.
// The files take their buffers from the context's pool.
template <class Body>
StepOutcome runInMemory(ConverterContext& context, std::span<const std::uint8_t> bytes,
                        Body&& body) {
  const BufferScope buffers(context.pool());
  InputFile input(bytes);
  OutputFile output = OutputFile::inMemory(bytes.size());
  const bool complete = body(input, output) && input.close() && output.close();
  return {output.takeBytes(), complete ? Result::done : Result::failed, complete};
}

}  // namespace convert
