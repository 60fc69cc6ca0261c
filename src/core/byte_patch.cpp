#include "byte_patch.h"

#include <algorithm>

namespace convert {
namespace {

// Runs `step` with the stream at `offset` from its position, and returns there.
template <class Stream, class Step>
bool atOffset(Stream& stream, std::uint32_t offset, Step&& step) {
  const std::int64_t here = stream.position();
  if (!stream.seekTo(here + offset)) return false;
  step();
  return stream.seekTo(here);
}

}  // namespace

bool applyPatches(OutputFile& stream, std::span<const BytePatch> patches) {
  for (const BytePatch& patch : patches) {
    // A byte that was written is changed in place; one past the end extends the file.
    const std::span<std::uint8_t> held = stream.heldBytes(stream.position() + patch.offset, 1);
    if (!held.empty())
      held[0] = patch.value;
    else if (!atOffset(stream, patch.offset, [&] { stream.put(patch.value); }))
      return false;
  }
  return true;
}

bool writeRunAt(OutputFile& stream, std::uint32_t offset, std::uint8_t value, std::uint32_t count) {
  return atOffset(stream, offset, [&] { stream.putRun(value, count); });
}

bool writeBytesAt(OutputFile& stream, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
  return atOffset(stream, offset, [&] { stream.putBytes(bytes); });
}

bool readBytesAt(OutputFile& stream, std::uint32_t offset, std::span<std::uint8_t> bytes) {
  const std::span<const std::uint8_t> held =
      stream.heldBytes(stream.position() + offset, bytes.size());
  std::copy(held.begin(), held.end(), bytes.begin());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(held.size()), bytes.end(), 0xFF);
  return true;
}

bool readBytesAt(InputFile& stream, std::uint32_t offset, std::span<std::uint8_t> bytes) {
  return atOffset(stream, offset, [&] {
    for (std::uint8_t& byte : bytes) byte = stream.readByte();
  });
}

}  // namespace convert
