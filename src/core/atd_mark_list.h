// The mark list: the 265 ATDbckup bytes that receive 0xFF after the remap, in the intermediate
// layout of the conversion to format 3.0 and again in format 4.0, whose remap keeps the same
// offsets for this part of the block. Offsets count from the block's first data byte.
//
// The part covered is ATDbckup's records as formats from 3.0 on lay them out (atd_records.h): the
// byte after each 15-byte field, the byte before each full record and the byte after a full
// record's single byte at 196 are marks, with 18 single offsets besides.
#pragma once

#include <cstdint>
#include <span>

#include "atd_records.h"
#include "byte_patch.h"

namespace convert {

inline constexpr std::uint8_t kAtdMark = 0xFF;

constexpr void describeAtdMarks(PatchListBuilder& marks) {
  const auto fieldEnds = [&](std::uint32_t y) {
    for (std::uint32_t j = 0; j < 6; ++j) {
      marks.set(y + 17 + 16 * j, kAtdMark);   // first unit
      marks.set(y + 115 + 16 * j, kAtdMark);  // second unit, 98 bytes on
    }
  };
  for (std::uint32_t k = 0; k < kAtdFullRecords; ++k) {
    const std::uint32_t y = kAtdRecordsFrom30.fullRecord(k);
    marks.set(y - 1, kAtdMark);
    fieldEnds(y);
    marks.set(y + 197, kAtdMark);
  }
  marks.set(kAtdRecordsFrom30.shortBase - 1, kAtdMark);
  for (std::uint32_t k = 0; k < kAtdShortRecords; ++k) fieldEnds(kAtdRecordsFrom30.shortRecord(k));
  for (const std::uint32_t offset :
       {11425u, 11507u, 11523u, 11539u, 11968u, 11973u, 12393u, 12473u, 12973u, 16477u, 16495u,
        16511u, 16527u, 16543u, 16559u, 16593u, 17511u, 17909u})
    marks.set(offset, kAtdMark);
}

inline constexpr auto kAtdMarkList = makePatchList<describeAtdMarks>();

// No offset is named twice, and all lie in 10377..18469.
constexpr bool marksDistinctWithin(std::span<const BytePatch> marks, std::uint32_t first,
                                   std::uint32_t last) {
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].offset < first || marks[i].offset > last) return false;
    for (std::size_t j = i + 1; j < marks.size(); ++j)
      if (marks[i].offset == marks[j].offset) return false;
  }
  return true;
}
static_assert(kAtdMarkList.size() == 265);
static_assert(marksDistinctWithin(kAtdMarkList, 10377, 18469));
static_assert(kAtdMarkList.front().offset == 10377);

}  // namespace convert
