// ATDbckup's records: 15 full records and, straight after them, 3 short ones that lack a full
// record's last 301 bytes. A record holds two units, each a 2-byte lead and six fields 16 bytes
// apart, then a single byte, then (in a full record) 301 bytes. Formats up to 2.0 lay a record
// out wider than the formats from 3.0 on. The remap lists that carry the records are built here,
// the same for every conversion that copies them. Offsets count from ATDbckup's first data byte.
#pragma once

#include <cstdint>

#include "remap.h"

namespace convert {

inline constexpr std::uint32_t kAtdFullRecords = 15;
inline constexpr std::uint32_t kAtdShortRecords = 3;
inline constexpr std::uint32_t kAtdUnitLead = 2;
inline constexpr std::uint32_t kAtdUnitFields = 6;
inline constexpr std::uint32_t kAtdFieldStride = 16;
inline constexpr std::uint32_t kAtdRecordLastCopy = 301;  // bytes, in a full record only

// Where one layout puts the records, and the parts of a record from its first byte.
struct AtdRecordLayout {
  std::uint32_t fullBase;  // the first full record
  std::uint32_t fullSize;
  std::uint32_t shortBase;  // the first short record
  std::uint32_t shortSize;
  std::uint32_t firstField;  // in a unit, after its lead
  std::uint32_t fieldLength;
  std::uint32_t secondUnit;
  std::uint32_t singleByte;
  std::uint32_t lastCopy;

  [[nodiscard]] constexpr std::uint32_t fullRecord(std::uint32_t k) const {
    return fullBase + fullSize * k;
  }
  [[nodiscard]] constexpr std::uint32_t shortRecord(std::uint32_t k) const {
    return shortBase + shortSize * k;
  }
};

// Up to format 2.0, records of 508 bytes and short ones of 204, fields of 14 bytes; from 3.0 on
// (and in the work file "cnvrt3.0"), 500 and 198, fields of 15 bytes. In the order of the fields
// above: fullBase, fullSize, shortBase, shortSize, firstField, fieldLength, secondUnit,
// singleByte, lastCopy.
inline constexpr AtdRecordLayout kAtdRecordsTo20{10378, 508, 17998, 204, 4, 14, 100, 200, 204};
inline constexpr AtdRecordLayout kAtdRecordsFrom30{10378, 500, 17878, 198, 2, 15, 98, 196, 198};

// The short records follow the full ones, and each part of a record lies inside it.
constexpr bool recordsFit(const AtdRecordLayout& layout) {
  const std::uint32_t unitEnd =
      layout.firstField + (kAtdUnitFields - 1) * kAtdFieldStride + layout.fieldLength;
  return layout.fullRecord(kAtdFullRecords) == layout.shortBase && unitEnd <= layout.secondUnit &&
         layout.secondUnit + unitEnd <= layout.singleByte && layout.singleByte < layout.shortSize &&
         layout.shortSize <= layout.lastCopy &&
         layout.lastCopy + kAtdRecordLastCopy <= layout.fullSize;
}
static_assert(recordsFit(kAtdRecordsTo20) && recordsFit(kAtdRecordsFrom30));

// One record from source offset x in the layout `from` to destination offset y in `to`, a short
// record without its last copy; the fields are copied at `to`'s length. Where the lead runs
// straight into the first field on both sides, lead and field are one copy.
constexpr void copyAtdRecord(RemapListBuilder& list, const AtdRecordLayout& from,
                             const AtdRecordLayout& to, std::uint32_t x, std::uint32_t y,
                             bool full) {
  const bool leadMeetsField = from.firstField == kAtdUnitLead && to.firstField == kAtdUnitLead;
  const auto unit = [&](std::uint32_t source, std::uint32_t destination) {
    if (leadMeetsField) {
      list.copy(destination, source, kAtdUnitLead + to.fieldLength)
          .copies(destination + to.firstField + kAtdFieldStride,
                  source + from.firstField + kAtdFieldStride, kAtdUnitFields - 1, to.fieldLength,
                  kAtdFieldStride);
    } else {
      list.copy(destination, source, kAtdUnitLead)
          .copies(destination + to.firstField, source + from.firstField, kAtdUnitFields,
                  to.fieldLength, kAtdFieldStride);
    }
  };
  unit(x, y);
  unit(x + from.secondUnit, y + to.secondUnit);
  list.copy(y + to.singleByte, x + from.singleByte, 1);
  if (full) list.copy(y + to.lastCopy, x + from.lastCopy, kAtdRecordLastCopy);
}

// Every record, the full ones first.
constexpr void copyAtdRecords(RemapListBuilder& list, const AtdRecordLayout& from,
                              const AtdRecordLayout& to) {
  for (std::uint32_t k = 0; k < kAtdFullRecords; ++k)
    copyAtdRecord(list, from, to, from.fullRecord(k), to.fullRecord(k), true);
  for (std::uint32_t k = 0; k < kAtdShortRecords; ++k)
    copyAtdRecord(list, from, to, from.shortRecord(k), to.shortRecord(k), false);
}

}  // namespace convert
