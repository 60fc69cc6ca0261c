#include "converter_context.h"

#include "file_io.h"

namespace convert {
namespace {

constexpr const char* kRemapFileName = "tm_data.c";

}  // namespace

void ConverterContext::setRemapText(std::span<const std::uint8_t> text) {
  remapList_.readText(text);
}

void ConverterContext::recycle(ByteBuffer&& buffer) {
  ByteBuffer taken = std::move(buffer);
  pool_.giveBack(taken);
}

const RemapFileList& ConverterContext::remapList() {
  if (readsRemapFile_) remapList_.read(remapFilePath());
  return remapList_;
}

void ConverterContext::setRemapDirectory(const char* directory) {
  if (directory == nullptr) {
    remapDirectory_.clear();
    remapDirectory_.shrink_to_fit();
  } else {
    remapDirectory_ = directory;
  }
}

std::string ConverterContext::remapFilePath() const {
  return io::pathIn(remapDirectory_, kRemapFileName);
}

ConverterContext& libraryContext() {
  static ConverterContext context{ConverterContext::OfLibrary{}};
  return context;
}

void setRemapDirectory(const char* directory) { libraryContext().setRemapDirectory(directory); }

std::string remapFilePath() { return libraryContext().remapFilePath(); }

}  // namespace convert
