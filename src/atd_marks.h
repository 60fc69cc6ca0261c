// The ATDbckup mark list: 265 data offsets that the conversions to formats 3.0 and 4.0 set to
// 0xFF after their remap. Most of them are the byte after a field of the record area, which
// holds 15 full records of 500 bytes and then 3 short records of 198 bytes; each record has two
// groups of six 15-byte fields.
#pragma once

#include <cstdint>
#include <span>

#include "byte_patch.h"

namespace convert {

// The record area of ATDbckup in formats 3.0 and 4.0, as offsets from the first data byte.
inline constexpr std::uint32_t kAtdFullRecords = 15;
inline constexpr std::uint32_t kAtdFullRecordStart = 10378;
inline constexpr std::uint32_t kAtdFullRecordSize = 500;
inline constexpr std::uint32_t kAtdShortRecords = 3;
inline constexpr std::uint32_t kAtdShortRecordStart = 17878;
inline constexpr std::uint32_t kAtdShortRecordSize = 198;
static_assert(kAtdFullRecordStart + kAtdFullRecords * kAtdFullRecordSize == kAtdShortRecordStart);

inline constexpr std::uint8_t kAtdMark = 0xFF;

constexpr void atdbckupMarks(PatchListBuilder& marks) {
  const auto fieldEnds = [&](std::uint32_t y) {
    for (std::uint32_t j = 0; j < 6; ++j) {
      marks.set(y + 17 + 16 * j, kAtdMark);   // first group, fields at y + 2 + 16j
      marks.set(y + 115 + 16 * j, kAtdMark);  // second group, fields at y + 100 + 16j
    }
  };
  for (std::uint32_t k = 0; k < kAtdFullRecords; ++k) {
    const std::uint32_t y = kAtdFullRecordStart + kAtdFullRecordSize * k;
    marks.set(y - 1, kAtdMark);  // the byte before the record
    fieldEnds(y);
    marks.set(y + 197, kAtdMark);  // the byte before the record's 301-byte tail
  }
  marks.set(kAtdShortRecordStart - 1, kAtdMark);
  for (std::uint32_t k = 0; k < kAtdShortRecords; ++k)
    fieldEnds(kAtdShortRecordStart + kAtdShortRecordSize * k);
  // Single bytes inside fields.
  for (const std::uint32_t offset :
       {11425u, 11507u, 11523u, 11539u, 11968u, 11973u, 12393u, 12473u, 12973u, 16477u, 16495u,
        16511u, 16527u, 16543u, 16559u, 16593u, 17511u, 17909u})
    marks.set(offset, kAtdMark);
}

inline constexpr auto kAtdbckupMarks = makePatchList<atdbckupMarks>();

namespace detail {
constexpr bool marksDistinct(std::span<const BytePatch> marks) {
  for (std::size_t i = 0; i < marks.size(); ++i)
    for (std::size_t j = i + 1; j < marks.size(); ++j)
      if (marks[i].offset == marks[j].offset) return false;
  return true;
}
constexpr bool marksWithin(std::span<const BytePatch> marks, std::uint32_t first,
                           std::uint32_t last) {
  for (const BytePatch& mark : marks)
    if (mark.offset < first || mark.offset > last) return false;
  return true;
}
}  // namespace detail

static_assert(kAtdbckupMarks.size() == 265);
static_assert(detail::marksDistinct(kAtdbckupMarks));
static_assert(detail::marksWithin(kAtdbckupMarks, 10377, 18469));

}  // namespace convert
