// The layouts of the block file and the steps between them, in one table that the library checks
// its converters' stated lengths against and the blockconv tool plans its routes over.
//
// A layout is its format id together with the data lengths of its eight blocks: a host's own
// file of format 1.3 and an original restamped as 1.3 share the format id and differ in
// ATDbckup, so they are two layouts. Lengths are data bytes, ATDbckup's with its bias included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "block_format.h"

namespace convert::layouts {

// What a layout fixes about one block's data length.
struct BlockRule {
  std::uint32_t length = 0;     // the fixed length, when `fixed`
  std::uint32_t alternate = 0;  // a second fixed length the layout also has (0: none)
  bool fixed = false;
  std::uint32_t unit = 1;                     // a varying length is a multiple of this
  std::uint32_t maxLength = kMaxBlockLength;  // and at most this

  [[nodiscard]] constexpr bool accepts(std::uint32_t found) const {
    if (fixed) return found == length || (alternate != 0 && found == alternate);
    return found % unit == 0 && found <= maxLength;
  }
};

[[nodiscard]] constexpr BlockRule exactly(std::uint32_t length, std::uint32_t alternate = 0) {
  return {.length = length, .alternate = alternate, .fixed = true};
}
[[nodiscard]] constexpr BlockRule anyLength() { return {}; }
// Whole TMxlt records, at most `records` of them.
[[nodiscard]] constexpr BlockRule tmxltRecords(std::uint32_t records) {
  return {.unit = kTmxltRecordSize,
          .maxLength = static_cast<std::uint32_t>(records * kTmxltRecordSize)};
}

enum class LayoutId : std::uint8_t {
  original,     // 1.0, an original file
  restamped13,  // an original restamped by cnvrt13
  restamped2B,  // an original restamped by cnvrtbri
  host13,       // the host's own format 1.3
  f12,
  f14,
  f20,
  f30,
  f31,
  f40,
  f41,
  f50,
  f60,
  f61,
  f70,
  f80,
  f85,
  f90,
  f91,
  f92,
};
inline constexpr std::size_t kLayoutCount = static_cast<std::size_t>(LayoutId::f92) + 1;

struct Layout {
  LayoutId id;
  std::string_view name;  // as the tool shows and accepts it
  std::uint16_t formatId;
  std::uint8_t markOffset;  // the compression mark's byte in the file header
  std::uint32_t atdBias;    // ATDbckup's length above this is what its header holds
  std::array<BlockRule, kBlockCount> blocks;
  std::string_view summary;
};

// Block lengths that recur.
inline constexpr std::uint32_t kOriginalTmbckup = 21847;
inline constexpr std::uint32_t kOriginalAtd = 116921;
inline constexpr std::uint32_t kStoredOriginalAtd = 116918;  // an original stored uncompressed
inline constexpr std::uint32_t kOriginalTmm = 257;
inline constexpr std::uint32_t kTmbckup30 = 19457;
inline constexpr std::uint32_t kTmbckup30Compressed = 19458;  // cnvrt3 of a compressed source
inline constexpr std::uint32_t kTmm30 = 260;
inline constexpr std::uint32_t kTmm70 = 403;
inline constexpr std::uint32_t kTmbckup91 = 19476;
inline constexpr std::uint32_t kAtd12 = 117470;
inline constexpr std::uint32_t kTmm12 = 513;
inline constexpr std::uint32_t kAtd13 = 119798;
inline constexpr std::uint32_t kAtd14 = 120033;
inline constexpr std::uint32_t kAtd20 = 117642;
inline constexpr std::uint32_t kAtd30 = 119963;
inline constexpr std::uint32_t kAtd31 = 119996;
inline constexpr std::uint32_t kAtd40 = 122536;
inline constexpr std::uint32_t kAtd41 = 123200;
inline constexpr std::uint32_t kAtd50 = 124096;
inline constexpr std::uint32_t kAtd60 = 126160;
inline constexpr std::uint32_t kAtd61 = 127219;
inline constexpr std::uint32_t kAtd70 = 136950;  // as its header says; 136952 bytes are written
inline constexpr std::uint32_t kAtd80 = 137027;
inline constexpr std::uint32_t kAtd85 = 142424;
inline constexpr std::uint32_t kAtd90 = 142776;  // and 9.1
inline constexpr std::uint32_t kAtd92 = 143608;

// The two places of the compression mark, with the bias that goes with each.
inline constexpr auto kEarlyMark = static_cast<std::uint8_t>(BlockHeader::compressionMark);
inline constexpr auto kLateMark = static_cast<std::uint8_t>(BlockHeader::compressionMarkLate);

// Records per TMxlt block: at most 64 up to format 6.1; from 7.0 on TMxlt1 and TMxlt2 take up to
// 100, and TMxlt3 and TMxlt4 keep at most 64 (the rest of a source's TMxlt4, or a source
// block's own length where the repacking stopped before it).
inline constexpr std::uint32_t kEarlyTmxltRecords = 64;
inline constexpr std::uint32_t kLateTmxltRecords = 100;

namespace detail {
constexpr std::array<BlockRule, kBlockCount> blocks(BlockRule tmxlt, BlockRule tmbckup,
                                                    BlockRule atd, BlockRule tmm, BlockRule frigi) {
  return {tmxlt, tmxlt, tmxlt, tmxlt, tmbckup, atd, tmm, frigi};
}
constexpr std::array<BlockRule, kBlockCount> blocks(BlockRule tmxlt, std::uint32_t tmbckup,
                                                    BlockRule atd, BlockRule tmm, BlockRule frigi) {
  return blocks(tmxlt, exactly(tmbckup), atd, tmm, frigi);
}
constexpr auto originalBlocks() {
  return blocks(anyLength(), kOriginalTmbckup, exactly(kOriginalAtd, kStoredOriginalAtd),
                exactly(kOriginalTmm), anyLength());
}
// 3.0 to 6.1: whole TMxlt records, TMbckup and TMMbckup as the 3.0 conversion leaves them.
constexpr auto blocks30(std::uint32_t atd) {
  return blocks(tmxltRecords(kEarlyTmxltRecords), exactly(kTmbckup30, kTmbckup30Compressed),
                exactly(atd), exactly(kTmm30), exactly(1));
}
constexpr auto blocksLate(std::uint32_t atd,
                          BlockRule tmbckup = exactly(kTmbckup30, kTmbckup30Compressed)) {
  const BlockRule repacked = tmxltRecords(kLateTmxltRecords);
  const BlockRule rest = tmxltRecords(kEarlyTmxltRecords);
  return std::array<BlockRule, kBlockCount>{repacked,     repacked,        rest,      rest, tmbckup,
                                            exactly(atd), exactly(kTmm70), exactly(1)};
}
}  // namespace detail

#define CONVERT_LAYOUT(id, name, formatId, mark, bias, blocks, summary) \
  Layout { LayoutId::id, name, formatId, mark, bias, blocks, summary }
inline constexpr std::array<Layout, kLayoutCount> kLayouts{{
    CONVERT_LAYOUT(original, "1.0", 0x10, kEarlyMark, kEarlyBias, detail::originalBlocks(),
                   "an original file"),
    CONVERT_LAYOUT(restamped13, "1.3o", 0x13, kEarlyMark, kEarlyBias, detail::originalBlocks(),
                   "an original restamped as format 1.3"),
    CONVERT_LAYOUT(restamped2B, "0x2B", 0x2B, kEarlyMark, kEarlyBias, detail::originalBlocks(),
                   "an original restamped as format 0x2B"),
    CONVERT_LAYOUT(host13, "1.3", 0x13, kEarlyMark, kEarlyBias,
                   detail::blocks(anyLength(), kOriginalTmbckup, exactly(kAtd13),
                                  exactly(kOriginalTmm), anyLength()),
                   "format 1.3 as the host writes it"),
    CONVERT_LAYOUT(f12, "1.2", 0x12, kEarlyMark, kEarlyBias,
                   detail::blocks(anyLength(), kOriginalTmbckup, exactly(kAtd12), exactly(kTmm12),
                                  anyLength()),
                   "as cnvrt2 writes it"),
    CONVERT_LAYOUT(f14, "1.4", 0x14, kEarlyMark, kEarlyBias,
                   detail::blocks(anyLength(), kOriginalTmbckup, exactly(kAtd14),
                                  exactly(kTmm12, kOriginalTmm), exactly(1)),
                   "as cnvrt14 writes it"),
    CONVERT_LAYOUT(f20, "2.0", 0x20, kEarlyMark, kEarlyBias,
                   detail::blocks(anyLength(), kOriginalTmbckup, exactly(kAtd20),
                                  exactly(kOriginalTmm), anyLength()),
                   "as cnvrt1 writes it"),
    CONVERT_LAYOUT(f30, "3.0", 0x30, kEarlyMark, kEarlyBias, detail::blocks30(kAtd30),
                   "as algn3 writes it"),
    CONVERT_LAYOUT(f31, "3.1", 0x31, kEarlyMark, kEarlyBias, detail::blocks30(kAtd31),
                   "format 3.1 as the host writes it"),
    CONVERT_LAYOUT(f40, "4.0", 0x40, kEarlyMark, kEarlyBias, detail::blocks30(kAtd40),
                   "as cnvrt4 writes it"),
    CONVERT_LAYOUT(f41, "4.1", 0x41, kEarlyMark, kEarlyBias, detail::blocks30(kAtd41),
                   "as cnvrt41 writes it"),
    CONVERT_LAYOUT(f50, "5.0", 0x50, kEarlyMark, kEarlyBias, detail::blocks30(kAtd50),
                   "as cnvrt5 writes it"),
    CONVERT_LAYOUT(f60, "6.0", 0x60, kEarlyMark, kEarlyBias, detail::blocks30(kAtd60),
                   "as cnvrt6 writes it"),
    CONVERT_LAYOUT(f61, "6.1", 0x61, kEarlyMark, kEarlyBias, detail::blocks30(kAtd61),
                   "as cnvrt61 writes it"),
    CONVERT_LAYOUT(f70, "7.0", 0x70, kLateMark, kLateBias, detail::blocksLate(kAtd70),
                   "as cnvrt70 writes it"),
    CONVERT_LAYOUT(f80, "8.0", 0x80, kLateMark, kLateBias, detail::blocksLate(kAtd80),
                   "as cnvrtx10 writes it"),
    CONVERT_LAYOUT(f85, "8.5", 0x85, kLateMark, kLateBias, detail::blocksLate(kAtd85),
                   "as cnvrtx15 writes it"),
    CONVERT_LAYOUT(f90, "9.0", 0x90, kLateMark, kLateBias, detail::blocksLate(kAtd90),
                   "as cnvrtx20 writes it"),
    CONVERT_LAYOUT(f91, "9.1", 0x91, kLateMark, kLateBias,
                   detail::blocksLate(kAtd90, exactly(kTmbckup91)), "as cnvrtx21 writes it"),
    CONVERT_LAYOUT(f92, "9.2", 0x92, kLateMark, kLateBias,
                   detail::blocksLate(kAtd92, exactly(kTmbckup91)), "as cnvrtx22 writes it"),
}};
#undef CONVERT_LAYOUT

[[nodiscard]] constexpr const Layout& layout(LayoutId id) {
  return kLayouts[static_cast<std::size_t>(id)];
}

// The table lists the layouts in the order of LayoutId.
constexpr bool layoutsInOrder() {
  for (std::size_t i = 0; i < kLayouts.size(); ++i)
    if (static_cast<std::size_t>(kLayouts[i].id) != i) return false;
  return true;
}
static_assert(layoutsInOrder());

// True for the formats whose layouts keep the compression mark in byte 53 and bias ATDbckup's
// length by kLateBias: 0x70, 0x80, 0x85 and 0x90 to 0x92. A format id that no layout has is
// read as the early ones are.
[[nodiscard]] constexpr bool isLateMarkFormat(std::int32_t formatId) {
  for (const Layout& entry : kLayouts)
    if (entry.formatId == formatId) return entry.markOffset == kLateMark;
  return false;
}
static_assert(isLateMarkFormat(0x70) && isLateMarkFormat(0x80) && isLateMarkFormat(0x85) &&
              isLateMarkFormat(0x90) && isLateMarkFormat(0x91) && isLateMarkFormat(0x92) &&
              !isLateMarkFormat(0x61) && !isLateMarkFormat(0x13) && !isLateMarkFormat(0x93));

// Where a file of `formatId` keeps its compression mark, and the bias of its ATDbckup length.
[[nodiscard]] constexpr std::size_t markOffsetOf(std::int32_t formatId) {
  return isLateMarkFormat(formatId) ? BlockHeader::compressionMarkLate
                                    : BlockHeader::compressionMark;
}
[[nodiscard]] constexpr std::uint32_t atdBiasOf(std::int32_t formatId) {
  return isLateMarkFormat(formatId) ? kLateBias : kEarlyBias;
}

// Every layout's bias goes with its mark.
constexpr bool biasFollowsMark() {
  for (const Layout& entry : kLayouts)
    if (entry.atdBias != (entry.markOffset == kLateMark ? kLateBias : kEarlyBias)) return false;
  return true;
}
static_assert(biasFollowsMark());

// A layout's format id as the file header's bytes 54 and 55 hold it: (byte 54 << 4) | byte 55.
[[nodiscard]] constexpr std::array<std::uint8_t, 2> formatIdBytes(LayoutId id) {
  const std::uint16_t formatId = layout(id).formatId;
  return {static_cast<std::uint8_t>(formatId >> 4), static_cast<std::uint8_t>(formatId & 0xF)};
}
static_assert(formatIdBytes(LayoutId::restamped2B) == std::array<std::uint8_t, 2>{2, 11});

// The fixed data length of one block of a layout (0 when the layout lets it vary).
[[nodiscard]] constexpr std::uint32_t fixedLength(LayoutId id, std::size_t block) {
  const BlockRule& rule = layout(id).blocks[block];
  return rule.fixed ? rule.length : 0;
}

// ---- Steps.

// How the library is called for a step, and which work files it goes through.
enum class StepKind : std::uint8_t {
  restore,   // expanded "decomp.0" to path, through "restore.0"
  restamp,   // "decomp.0" (fromDecomp 1) to path
  format30,  // cnvrt3 from "temp.0" to "cnvrt3.0", then algn3 to path
  twoPath,   // srcPath to dstPath, srcPath deleted
};

// The work files that a step of each kind goes through, as the tool lists them.
[[nodiscard]] constexpr std::string_view workFilesOf(StepKind kind) {
  switch (kind) {
    case StepKind::restore:
      return "\"decomp.0\" -> \"restore.0\" -> OUT";
    case StepKind::restamp:
      return "\"decomp.0\" -> OUT";
    case StepKind::format30:
      return "\"temp.0\" -> \"cnvrt3.0\" -> (algn3) OUT; TMxlt by the remap file";
    case StepKind::twoPath:
      break;
  }
  return "srcPath -> dstPath, srcPath deleted";
}

struct Step {
  std::string_view name;  // the exported function (format30: the first stage)
  std::int32_t typeCode;  // the typeCode argument of a two-path step
  LayoutId from;
  LayoutId to;
  StepKind kind;
  std::string_view workFiles = workFilesOf(kind);
  // The step keeps what TMxlt holds only with the remap file: the 3.0 conversion.
  bool needsRemapFile = kind == StepKind::format30;
};

inline constexpr std::array kSteps{
    Step{"cnvrt1", 0, LayoutId::original, LayoutId::f20, StepKind::restore},
    Step{"cnvrt2", 0, LayoutId::original, LayoutId::f12, StepKind::restore},
    Step{"cnvrt13", 1, LayoutId::original, LayoutId::restamped13, StepKind::restamp},
    Step{"cnvrtbri", 1, LayoutId::original, LayoutId::restamped2B, StepKind::restamp},
    Step{"cnvrt14", 18, LayoutId::f12, LayoutId::f14, StepKind::twoPath},
    Step{"cnvrt14", 19, LayoutId::host13, LayoutId::f14, StepKind::twoPath},
    Step{"cnvrt3", 0, LayoutId::f20, LayoutId::f30, StepKind::format30},
    Step{"cnvrt4", 48, LayoutId::f30, LayoutId::f40, StepKind::twoPath},
    Step{"cnvrt4", 49, LayoutId::f31, LayoutId::f40, StepKind::twoPath},
    Step{"cnvrt41", 0, LayoutId::f40, LayoutId::f41, StepKind::twoPath},
    Step{"cnvrt5", 0, LayoutId::f41, LayoutId::f50, StepKind::twoPath},
    Step{"cnvrt6", 0, LayoutId::f50, LayoutId::f60, StepKind::twoPath},
    Step{"cnvrt61", 0, LayoutId::f60, LayoutId::f61, StepKind::twoPath},
    Step{"cnvrt70", 0, LayoutId::f61, LayoutId::f70, StepKind::twoPath},
    Step{"cnvrtx10", 0, LayoutId::f70, LayoutId::f80, StepKind::twoPath},
    Step{"cnvrtx15", 0, LayoutId::f80, LayoutId::f85, StepKind::twoPath},
    Step{"cnvrtx20", 0, LayoutId::f85, LayoutId::f90, StepKind::twoPath},
    Step{"cnvrtx21", 0, LayoutId::f90, LayoutId::f91, StepKind::twoPath},
    Step{"cnvrtx22", 0, LayoutId::f91, LayoutId::f92, StepKind::twoPath},
};

// No two steps share a source and a target: a route is named by its layouts.
constexpr bool stepsConsistent() {
  for (std::size_t i = 0; i < kSteps.size(); ++i)
    for (std::size_t j = i + 1; j < kSteps.size(); ++j)
      if (kSteps[i].from == kSteps[j].from && kSteps[i].to == kSteps[j].to) return false;
  return true;
}
static_assert(stepsConsistent());

}  // namespace convert::layouts
