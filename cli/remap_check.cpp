#include "remap_check.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "file_io.h"
#include "remap.h"
#include "tool_fs.h"

namespace fs = std::filesystem;

namespace blockconv {
namespace layouts = convert::layouts;
namespace {

using End = convert::RemapFileList::End;

constexpr auto kRecord = static_cast<std::uint32_t>(layouts::kTmxltRecordSize);
// cnvrt3 stops TMxlt1's remap this many bytes short of its length (the read limit).
constexpr std::uint32_t kTmxlt1ReadShortfall = 3;

std::uint32_t recordsIn(std::uint32_t length) { return (length + kRecord - 1) / kRecord; }

// The list's copies as the remap makes them: from an offset of the bytes read to an offset of
// the bytes written.
struct Copy {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t count;
};

TmxltCarry carryOf(const convert::RemapPlan& plan, std::uint32_t length,
                   std::optional<std::uint32_t> readLimit) {
  TmxltCarry carry;
  carry.length = length;
  carry.records = recordsIn(length);
  if (length == 0) return carry;  // cnvrt3 gives such a block no data
  const std::size_t applied = plan.triplesWithin(readLimit);
  const std::uint32_t written = plan.cursorAfter(applied).written;
  carry.written = written - written % kRecord;
  std::vector<std::uint32_t> covered(carry.records, 0);
  convert::RemapCursor cursor;
  for (std::size_t i = 0; i < applied; ++i) {
    const convert::RemapTriple& triple = plan.triples()[i];
    const convert::RemapGaps gaps = convert::gapsBefore(triple, cursor);
    const Copy copy{cursor.read + gaps.dropped, cursor.written + gaps.written, triple.count};
    convert::passTriple(triple, cursor);
    // The part of the copy that lands in the kept records, and of that the source's data.
    const std::uint32_t kept =
        copy.to < carry.written ? std::min(copy.count, carry.written - copy.to) : 0;
    const std::uint32_t end = std::min(copy.from + kept, length);
    for (std::uint32_t at = copy.from; at < end;) {
      const std::uint32_t record = at / kRecord;
      const std::uint32_t upTo = std::min(end, (record + 1) * kRecord);
      covered[record] += upTo - at;
      carry.carried += upTo - at;
      at = upTo;
    }
  }
  for (std::uint32_t r = 0; r < carry.records; ++r)
    if (covered[r] == std::min(kRecord, length - r * kRecord)) ++carry.recordsKept;
  return carry;
}

// The records of the TMxlt blocks, and of them those the list keeps whole.
struct RecordTotals {
  std::uint32_t records = 0;
  std::uint32_t kept = 0;
};

RecordTotals totalsOf(const std::array<TmxltCarry, kTmxltBlocks>& blocks) {
  RecordTotals totals;
  for (const TmxltCarry& block : blocks) {
    totals.records += block.records;
    totals.kept += block.recordsKept;
  }
  return totals;
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return grouped(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

TmxltSource tmxltOf(const Scan& scan) {
  TmxltSource source;
  for (const FoundBlock& block : scan.blocks)
    for (std::size_t i = 0; i < kTmxltBlocks; ++i)
      if (block.name == layouts::kBlockNames[i]) source.lengths[i] = block.length;
  // cnvrt3 takes the compression decision from the file header's byte 52.
  source.readLimits = scan.markOffset != layouts::kEarlyMark || scan.mark == 0;
  return source;
}

std::uint32_t tmxltRecords(const Scan& scan) {
  std::uint32_t records = 0;
  for (const std::uint32_t length : tmxltOf(scan).lengths) records += recordsIn(length);
  return records;
}

TmxltSource tmxltBeforeCnvrt3(const Scan& in) {
  TmxltSource source = tmxltOf(in);
  source.readLimits = true;
  return source;
}

RemapCheck::RemapCheck(const fs::path& path, std::string name) : name_(std::move(name)) {
  std::error_code code;
  const auto status = fs::status(path, code);
  if (code || !fs::exists(status)) {
    error_ = name_ + ": cannot be read: " +
             (code ? code.message()
                   : std::make_error_code(std::errc::no_such_file_or_directory).message());
    return;
  }
  if (!fs::is_regular_file(status)) {
    error_ = name_ + ": not a regular file";
    return;
  }
  fileSize_ = fs::file_size(path, code);
  list_.read(path.string());
  if (!list_.isOpen() || list_.unreadable())
    error_ = name_ + ": cannot be read" +
             (list_.isOpen() ? " past line " + grouped(list_.endLine()) : std::string());
}

std::array<TmxltCarry, kTmxltBlocks> RemapCheck::carry(const TmxltSource& source) const {
  std::array<TmxltCarry, kTmxltBlocks> blocks{};
  for (std::size_t i = 0; i < kTmxltBlocks; ++i) {
    const std::uint32_t length = source.lengths[i];
    std::optional<std::uint32_t> readLimit;
    if (source.readLimits) {
      const std::uint32_t shortfall = i == 0 ? kTmxlt1ReadShortfall : 0;
      readLimit = length > shortfall ? length - shortfall : 0;
    }
    blocks[i] = carryOf(list_.plan(), length, readLimit);
  }
  return blocks;
}

std::string RemapCheck::ending() const {
  const std::string line = "line " + grouped(list_.endLine());
  switch (list_.endReason()) {
    case End::endOfFile:
      if (fileSize_ == 0) return "the file is empty";
      if (list_.endLine() <= 1) return "the file holds no line";
      return "the list ends with the file, after line " + grouped(list_.endLine() - 1);
    case End::notTriple:
      return "the list ends at " + line +
             ", which is no triple \"0x<source> 0x<destination> <count>\"";
    case End::tooLong:
      return "the list ends at " + line + ", longer than " +
             std::to_string(convert::kRemapFileLineLimit) +
             " bytes (blank lines before it included)";
    case End::zeroCount:
      return "the list ends at " + line + ", whose count 0 ends a list";
    case End::outsideBlock:
      return "the list ends at " + line + ", whose copy reaches past offset 65535";
    case End::blockFull:
      return "the list ends at " + line +
             ", which would make a block's remap write more than 65535 bytes";
    case End::passes:
      return "the list ends after " + grouped(convert::kRemapFilePasses) +
             " lines, as many as cnvrt3 reads (" + line + " is not read)";
    case End::readError:
      break;
  }
  return "the file cannot be read past " + line;
}

std::string RemapCheck::refusal(const TmxltSource& source, bool allowLoss) const {
  if (!error_.empty()) return error_;
  const auto blocks = carry(source);
  const auto [records, kept] = totalsOf(blocks);
  if (triples() == 0)
    return name_ + ": holds no remap triple (" + ending() +
           "): the result would keep none of IN's " +
           plural(records, "TMxlt record", "TMxlt records");
  const layouts::Layout& f30 = layouts::layout(layouts::LayoutId::f30);
  for (std::size_t i = 0; i < kTmxltBlocks; ++i) {
    const std::uint32_t most = f30.blocks[i].maxLength;
    if (blocks[i].written > most)
      return name_ + ": the list would give " + std::string(layouts::kBlockNames[i]) + " " +
             plural(blocks[i].written / kRecord, "record", "records") + "; layout " +
             std::string(f30.name) + " holds at most " + grouped(most / kRecord);
  }
  if (allowLoss) return {};
  std::string dropped;
  for (std::size_t i = 0; i < kTmxltBlocks; ++i) {
    const TmxltCarry& block = blocks[i];
    if (block.carried == block.length) continue;
    dropped += (dropped.empty() ? "" : ", ") + std::string(layouts::kBlockNames[i]) + " " +
               grouped(block.length - block.carried) + " of " + grouped(block.length) + " bytes (" +
               plural(block.records - block.recordsKept, "record", "records") + ")";
  }
  if (dropped.empty()) return {};
  return name_ + ": the remap list would drop TMxlt records: " + dropped + "; it carries " +
         grouped(kept) + " of " + grouped(records) + " records (" + ending() +
         "). --allow-loss converts anyway";
}

std::string RemapCheck::summary(const TmxltSource& source) const {
  const auto [records, kept] = totalsOf(carry(source));
  return name_ + ": " + plural(triples(), "triple", "triples") + "; carries " + grouped(kept) +
         " of " + grouped(records) + " records";
}

std::string RemapCheck::details() const {
  return ending() + "; " + grouped(list_.bytesRead()) + " of the file's " + grouped(fileSize_) +
         " bytes read, " + grouped(list_.listText().size()) + " make the list that cnvrt3 is given";
}

std::string exampleRemapPath() {
  std::error_code code;
  const fs::path self = sys::runningProgram();
  if (!self.empty()) {
    const fs::path installed =
        (self.parent_path() / CONVERT_EXAMPLE_REMAP_FROM_BINDIR).lexically_normal();
    if (fs::is_regular_file(installed, code)) return installed.string();
  }
  constexpr std::string_view kSource = CONVERT_EXAMPLE_REMAP_SOURCE;  // empty in a package build
  if (!kSource.empty() && fs::is_regular_file(kSource, code)) return std::string(kSource);
  return CONVERT_EXAMPLE_REMAP_INSTALLED;
}

}  // namespace blockconv
