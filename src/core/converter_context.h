// The library's state as one object that a conversion carries: the stored-uncompressed flag that
// the expanders leave for the restore conversion, where cnvrt3 takes its remap list from, and the
// pool of the files' buffers. The exported functions use the one context of the loaded library,
// which holds converterState, the remap-file directory and the library's pool; a caller inside
// the build makes contexts of its own, one per thread, for steps run in memory (core/steps.h),
// which then touch no state of the library: contexts on several threads share nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "block_file.h"
#include "remap_file.h"

namespace convert {

class ConverterContext {
 public:
  // A context of its own, zero as the library's state is at load. It has no remap file until
  // setRemapText() gives one.
  ConverterContext() : state_(&ownState_) {}
  ConverterContext(const ConverterContext&) = delete;
  ConverterContext& operator=(const ConverterContext&) = delete;

  [[nodiscard]] ConverterState& state() { return *state_; }

  // The remap file's bytes, for every cnvrt3 of this context: read at once by the reader of the
  // file, with its grammar and limits, into the list that cnvrt3 then takes.
  void setRemapText(std::span<const std::uint8_t> text);

  // The remap list for one cnvrt3, taken when the first TMxlt block with data needs it: in the
  // loaded library's context the file "<directory>/tm_data.c", read now; in another, the list of
  // the bytes given (an unopened list while there are none).
  const RemapFileList& remapList();

  // The buffers of the steps run in memory with this context.
  [[nodiscard]] BufferPool& pool() { return pool_; }
  // Gives a buffer that a step handed out (a StepOutcome's output) back to the pool.
  void recycle(ByteBuffer&& buffer);

  // The loaded library's remap-file directory (set_remap_dir).
  void setRemapDirectory(const char* directory);
  [[nodiscard]] std::string remapFilePath() const;

 private:
  friend ConverterContext& libraryContext();
  struct OfLibrary {};
  explicit ConverterContext(OfLibrary) : state_(&converterState), readsRemapFile_(true) {}

  ConverterState ownState_{};
  ConverterState* state_;
  bool readsRemapFile_ = false;
  std::string remapDirectory_;
  RemapFileList remapList_;  // its buffers serve every call
  BufferPool pool_;
};

// The context of the exported functions, made on first use: loading the library runs no code of
// its own for it.
[[nodiscard]] ConverterContext& libraryContext();

}  // namespace convert
