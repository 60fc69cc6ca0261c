#include "byte_patch.h"

namespace convert {
namespace {

// Runs `step` at `offset` from the stream's position and returns there; `step` yields how far it
// moved the stream.
template <class Step>
bool atOffset(ByteStream& stream, std::uint32_t offset, Step&& step) {
  if (!stream.seekBy(offset)) return false;
  const std::int64_t moved = step();
  return stream.seekBy(-(static_cast<std::int64_t>(offset) + moved));
}

}  // namespace

bool applyPatches(ByteStream& stream, std::span<const BytePatch> patches) {
  for (const BytePatch& patch : patches) {
    if (!atOffset(stream, patch.offset, [&] {
          stream.put(patch.value);
          return 1;
        }))
      return false;
  }
  return true;
}

bool writeRunAt(ByteStream& stream, std::uint32_t offset, std::uint8_t value, std::uint32_t count) {
  return atOffset(stream, offset, [&] {
    stream.putRun(value, count);
    return static_cast<std::int64_t>(count);
  });
}

bool writeBytesAt(ByteStream& stream, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  return atOffset(stream, offset, [&] {
    stream.putBytes(bytes);
    return static_cast<std::int64_t>(bytes.size());
  });
}

bool readBytesAt(ByteStream& stream, std::uint32_t offset, std::span<std::uint8_t> bytes) {
  return atOffset(stream, offset, [&] {
    // Only the bytes actually read move the stream.
    std::int64_t moved = 0;
    for (std::uint8_t& byte : bytes) {
      const int value = stream.get();
      if (value != kEndOfInput) ++moved;
      byte = static_cast<std::uint8_t>(value);
    }
    return moved;
  });
}

}  // namespace convert
