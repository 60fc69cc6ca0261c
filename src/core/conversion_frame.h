// The frame that every conversion runs in: the input opened and then the output, which is
// emptied only once it is seen to be another file than the input, both closed once the
// work is done, the output's close checked (a full disk shows there) and the input's (a read
// error shows there), and the input deleted only after that.
//
// runConversion is the whole frame; the conversions of a shape of their own (an expansion that
// deletes nothing, a restamp that reads before it creates its output, the two restore passes)
// take the same steps from ConversionFrame one by one.
#pragma once

#include <cstdint>
#include <utility>

#include "block_file.h"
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

}  // namespace convert
