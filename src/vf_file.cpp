#include "block_file.h"
#include "convert/convert.h"

using namespace convert;

namespace {

// What the host asks for; only the argument's low byte counts.
enum FieldCode : std::int8_t {
  kCompressionMarkField = 28,
  kVersionThirdCharField = 29,  // byte 58
  kVersionFirstCharField = 30,  // byte 56
};

// The last header byte read for `fieldCode`; every other code reads the whole header.
std::size_t lastOffsetFor(std::int8_t fieldCode, std::int32_t variantCode) {
  switch (fieldCode) {
    case kCompressionMarkField:
      // Only these three of the late-mark formats are told apart here; 144, 145 and 146 read
      // byte 52, although their expansion takes the mark from byte 53.
      return variantCode == 112 || variantCode == 128 || variantCode == 133
                 ? BlockHeader::compressionMarkLate
                 : BlockHeader::compressionMark;
    case kVersionThirdCharField:
      return BlockHeader::versionText + 2;
    case kVersionFirstCharField:
      return BlockHeader::versionText;
    default:
      return kRecordSize - 1;
  }
}

}  // namespace

int32_t CONVERT_CALL vf_file(const char* path, int32_t fieldCode, int32_t variantCode) {
  InputFile file(path);
  if (!file) return 0;
  const std::size_t last = lastOffsetFor(static_cast<std::int8_t>(fieldCode), variantCode);
  int byte = 0;
  for (std::size_t offset = 0; offset <= last; ++offset) byte = file.get();
  // A file that fails to read (not merely ends) could not be read, as one that does not open.
  if (!file.close()) return 0;
  // The end-of-input value, stored in a signed byte, is -1 like a byte of 0xFF.
  return static_cast<std::int8_t>(byte);
}
