#include <cstdlib>

#include "block_file.h"
#include "convert/convert.h"

using namespace convert;

namespace {
constexpr double kFirstNewVersion = 50.0;
}

int32_t CONVERT_CALL ck_vrsn(const char* path) {
  ByteStream file(path, ByteStream::Mode::read);
  if (!file) return 0;
  char text[BlockHeader::versionTextSize + 1];
  file.seekTo(BlockHeader::versionText);
  // A byte past the end is stored as the character 0xFF, which ends any number.
  for (std::size_t i = 0; i < BlockHeader::versionTextSize; ++i)
    text[i] = static_cast<char>(file.readByte());
  text[BlockHeader::versionTextSize] = '\0';
  return std::strtod(text, nullptr) >= kFirstNewVersion ? 1 : 0;
}
