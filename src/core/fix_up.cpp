#include "fix_up.h"

#include <array>
#include <bit>
#include <cstring>

#include "byte_patch.h"

namespace convert {
namespace {

// Bytes read and written back at once; a TMxlt record's identifiers (bytes 134..347) fit in one.
constexpr std::uint32_t kWindowSize = 1024;

void applyTo(std::uint8_t* bytes, const FixUp& fixUp) {
  if (fixUp.rule == FixUpRule::setByte) {
    bytes[0] = fixUp.value;
    return;
  }
  const auto word = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  const std::uint16_t changed =
      fixUp.rule == FixUpRule::shiftIfNonzero ? shiftIfNonzero(word) : shiftIfInRange(word);
  bytes[0] = static_cast<std::uint8_t>(changed >> 8);
  bytes[1] = static_cast<std::uint8_t>(changed & 0xFF);
}

// The big-endian word at `at`, read and written as one 16-bit access.
std::uint16_t loadWord(const std::uint8_t* at) {
  std::uint16_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap16(word);
  return word;
}
void storeWord(std::uint8_t* at, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap16(word);
  std::memcpy(at, &word, sizeof word);
}

// shiftIfNonzero as the loops apply it, without a branch on the word: the words are data, and a
// branch on whether each is 0 would be mispredicted wherever zeros and others alternate.
constexpr std::uint16_t shiftedIfNonzero(std::uint16_t word) {
  const auto nonzero = static_cast<std::uint16_t>(word != 0);
  return static_cast<std::uint16_t>(word + kIdentifierShift * nonzero);
}
static_assert(shiftedIfNonzero(0) == shiftIfNonzero(0) &&
              shiftedIfNonzero(1) == shiftIfNonzero(1) &&
              shiftedIfNonzero(65000) == shiftIfNonzero(65000));

// The run's count is taken into a local: a byte store may alias it. With the stride a constant
// the loop steps its pointer by an immediate and unrolls.
template <std::uint32_t Stride, class Change>
void changeWordsBy(std::uint8_t* at, std::uint32_t count, Change change) {
  for (std::uint32_t i = 0; i < count; ++i, at += Stride) storeWord(at, change(loadWord(at)));
}

// The word runs of the known lists step by 2 (consecutive words), 6 (the entries of a TMxlt
// record, the bulk of the words) or 32; any other stride takes the general loop.
template <class Change>
void changeWords(std::uint8_t* at, const FixUpRun& run, Change change) {
  const std::uint32_t count = run.count;
  const std::uint32_t stride = run.stride;
  switch (stride) {
    case 2:
      return changeWordsBy<2>(at, count, change);
    case 6:
      return changeWordsBy<6>(at, count, change);
    case 32:
      return changeWordsBy<32>(at, count, change);
    default:
      for (std::uint32_t i = 0; i < count; ++i, at += stride) storeWord(at, change(loadWord(at)));
  }
}

void applyRun(std::uint8_t* data, const FixUpRun& run, std::span<const std::uint8_t> values) {
  std::uint8_t* at = data + run.offset;
  switch (run.rule) {
    case FixUpRule::setByte:
      std::memcpy(at, values.data() + run.values, run.count);
      return;
    case FixUpRule::shiftIfNonzero:
      changeWords(at, run, [](std::uint16_t word) { return shiftedIfNonzero(word); });
      return;
    case FixUpRule::shiftIfInRange:
      changeWords(at, run, [](std::uint16_t word) { return shiftIfInRange(word); });
      return;
  }
}

}  // namespace

bool applyFixUps(OutputFile& stream, std::span<const FixUp> list, std::span<const FixUpRun> runs,
                 std::span<const std::uint8_t> values, std::uint32_t extent) {
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), extent);
  if (held.size() != extent) return applyFixUps(stream, list);
  for (const FixUpRun& run : runs) applyRun(held.data(), run, values);
  return true;
}

bool applyFixUpsToRecords(OutputFile& stream, std::span<const FixUp> list,
                          std::span<const FixUpRun> runs, std::span<const std::uint8_t> values,
                          std::uint32_t extent, std::uint32_t recordSize, std::uint32_t records) {
  if (records == 0) return true;
  const std::size_t reach = std::size_t{records - 1} * recordSize + extent;
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), reach);
  if (held.size() == reach) {
    for (std::uint32_t r = 0; r < records; ++r)
      for (const FixUpRun& run : runs)
        applyRun(held.data() + std::size_t{r} * recordSize, run, values);
    return true;
  }
  for (std::uint32_t r = 0; r < records; ++r)
    if (!applyFixUps(stream, list, runs, values, extent) || !stream.seekBy(recordSize))
      return false;
  return stream.seekBy(-static_cast<std::int64_t>(std::size_t{records} * recordSize));
}

bool applyFixUps(OutputFile& stream, std::span<const FixUp> list) {
  // Every byte the list touches is written and held: the fix-ups are made in place.
  const std::uint32_t reach = fixUpExtent(list);
  const std::span<std::uint8_t> held = stream.heldBytes(stream.position(), reach);
  if (held.size() == reach) {
    for (const FixUp& fixUp : list) applyTo(held.data() + fixUp.offset, fixUp);
    return true;
  }
  std::array<std::uint8_t, kWindowSize> window;
  std::size_t next = 0;
  while (next < list.size()) {
    // The fix-ups from `next` on that lie wholly inside the window opened at the first of them.
    const std::uint32_t start = list[next].offset;
    std::size_t last = next;
    std::uint32_t extent = 0;
    for (; last < list.size(); ++last) {
      const FixUp& fixUp = list[last];
      if (fixUp.offset < start || fixUp.end() - start > kWindowSize) break;
      if (fixUp.end() - start > extent) extent = fixUp.end() - start;
    }
    const std::span<std::uint8_t> bytes = std::span(window).first(extent);
    if (!readBytesAt(stream, start, bytes)) return false;
    for (std::size_t i = next; i < last; ++i)
      applyTo(bytes.data() + (list[i].offset - start), list[i]);
    if (!writeBytesAt(stream, start, bytes)) return false;
    next = last;
  }
  return true;
}

}  // namespace convert
