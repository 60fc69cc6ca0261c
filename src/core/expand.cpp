#include "expand.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "conversion_frame.h"
#include "work_files.h"
#include "zero_bytes.h"

namespace convert {
namespace {

enum class Step { next, stop };

// Expands one block's zero-run code into `length` data bytes, taking the code from and writing
// the data to `code` (one of the two sources below).
//
// The code is read in input records of 128 code bytes, counted from the first byte after the
// header. A nonzero byte stands for itself; a zero followed by a count n stands for n zeros (the
// zero itself and n - 1 more; a count of 0 means zeros to the end of the block's data). A zero
// has no count when it is the last code byte of an input record or when it makes the block's
// last byte. A run that reaches past the end of the data is cut there.
template <class Code>
Step expandBlock(Code& code, std::uint32_t length) {
  // code.readCount(): code and count bytes read, not the bytes that a record skip passes;
  // code.produced(): data bytes made. An input record's code bytes used and data bytes made are
  // these counts less their values where the record starts.
  while (code.produced() < length) {
    if (code.expandFullRecord()) continue;
    const std::uint32_t recordMade = code.produced();
    const std::uint32_t limit = std::min(length - recordMade, kRecordSize);
    const std::uint32_t recordEnd = code.readCount() + limit;
    while (code.readCount() < recordEnd && code.produced() != length) {
      // The nonzero bytes from here on stand for themselves, as many as the record and the data
      // take.
      code.copyLiterals(std::min(recordEnd - code.readCount(), length - code.produced()));
      if (code.readCount() == recordEnd || code.produced() == length) break;

      // A zero, or a nonzero byte past the code in hand.
      const int byte = code.next();
      if (byte == kEndOfInput) return Step::stop;
      code.put(static_cast<std::uint8_t>(byte));
      if (byte != 0 || code.produced() == length || code.readCount() % kRecordSize == 0) continue;

      const int count = code.next();
      if (count == kEndOfInput) return Step::stop;
      // The count includes the zero already written; a count of 0 wraps to the largest
      // number, which runs to the end of the data.
      code.putZeros(std::min(static_cast<std::uint32_t>(count) - 1u, length - code.produced()));
    }
    // Only a short last record (limit below 128) can make fewer bytes than its limit, and only
    // with counts of 1; its code is then followed by 128 - limit bytes that are passed over.
    const std::uint32_t unused = kRecordSize - limit;
    if (code.produced() - recordMade < limit && unused != 0 && !code.skip(unused))
      return Step::stop;
  }
  return Step::next;
}

// The code read through the input's byte operations and the data written through the output's:
// right at any position of any input.
class StreamedCode {
 public:
  StreamedCode(InputFile& input, OutputFile& output) : input_(input), output_(output) {}

  [[nodiscard]] std::uint32_t readCount() const { return readCount_; }
  [[nodiscard]] std::uint32_t produced() const { return produced_; }

  // Leaves every record to the byte-by-byte rule.
  static bool expandFullRecord() { return false; }

  // Copies up to `count` code bytes that stand for themselves, stopping before a zero and where
  // the bytes in memory end.
  void copyLiterals(std::uint32_t count) {
    const std::span<const std::uint8_t> bytes = input_.peek(count);
    if (bytes.empty()) return;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
    const std::size_t copied =
        zero == nullptr ? bytes.size() : static_cast<std::size_t>(zero - bytes.data());
    output_.putBytes(bytes.first(copied));
    input_.advance(copied);
    readCount_ += static_cast<std::uint32_t>(copied);
    produced_ += static_cast<std::uint32_t>(copied);
  }
  // The next code byte, or kEndOfInput.
  int next() {
    const int byte = input_.get();
    readCount_ += byte != kEndOfInput ? 1 : 0;
    return byte;
  }
  void put(std::uint8_t byte) {
    output_.put(byte);
    ++produced_;
  }
  void putZeros(std::uint32_t count) {
    output_.putRun(0, count);
    produced_ += count;
  }
  bool skip(std::uint32_t count) { return input_.seekBy(count); }

 private:
  InputFile& input_;
  OutputFile& output_;
  std::uint32_t readCount_ = 0;
  std::uint32_t produced_ = 0;
};

// The code as it lies in the input's memory, from the position to the end of the input, and the
// block's data written straight into the next `length` bytes of the output, reserved at once.
//
// This gives the same bytes as StreamedCode, since the decoder above is the same and so are the
// bytes on both sides: the held bytes are what get() would return up to the end of the input,
// and where they end get() would give the end of the input (it is called there once, leaving
// the input in the same state); the reserved span is where the output's puts would have written,
// in the same order. The position is committed before a record skip, which is the input's own
// seek, and when the block ends. On a stop the unfilled rest of the span is taken back, so the
// output ends after the last byte made, as it does with puts. The fixed-size copies below may
// write bytes ahead of the data made so far, but only inside the span, where each such byte is
// written again with its value or taken back.
class HeldCode {
 public:
  HeldCode(InputFile& input, OutputFile& output, std::span<const std::uint8_t> code,
           std::uint32_t length)
      : input_(input), output_(output) {
    hold(code);
    const std::span<std::uint8_t> data = output.writeSpan(length);
    data_ = data.data();
    out_ = data.data();
    outEnd_ = data.data() + data.size();
  }

  [[nodiscard]] std::uint32_t readCount() const {
    return readBefore_ + static_cast<std::uint32_t>(at_ - held_);
  }
  [[nodiscard]] std::uint32_t produced() const { return static_cast<std::uint32_t>(out_ - data_); }

  // Expands the next input record at once when it is a full one (128 code bytes at a record
  // boundary, with at least 128 data bytes to make) held in memory with kShortCopy bytes beyond
  // it; false, with nothing done, for any other record.
  //
  // This gives the bytes of the rule in expandBlock: a full record's count bytes all lie inside
  // it (a zero at its last byte has none), so it is read whole unless the data ends first, and
  // its limit of 128 leaves nothing to skip. The positions of its zero bytes are found at once,
  // and the nonzero bytes between them are copied as they stand. A count byte never stops at a
  // zero of the mask: a count of 0 runs to the end of the data, where the expansion stops. Both
  // the literals and the runs are cut where the data ends, and the record's code is then left
  // after the last byte used. (Whole records: decomp in 1.4x a plain copy, 1.7x by the rule in
  // expandBlock alone; BM_Step/decomp, bench/ratio_bench.cpp.)
  bool expandFullRecord() {
    if (readCount() % kRecordSize != 0 || room() < kRecordSize ||
        static_cast<std::size_t>(end_ - at_) < kRecordSize + kShortCopy)
      return false;
    at_ += expandRecord(at_);
    return true;
  }

  // What StreamedCode::copyLiterals does; `count` is at most what is left of the span.
  void copyLiterals(std::uint32_t count) {
    const auto held = static_cast<std::size_t>(end_ - at_);
    const std::size_t wanted = std::min<std::size_t>(count, held);
    if (wanted == 0) return;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(at_, 0, wanted));
    const std::size_t copied = zero == nullptr ? wanted : static_cast<std::size_t>(zero - at_);
    putStretch(at_, copied, held);
    at_ += copied;
  }
  int next() {
    if (at_ == end_) {
      metEnd_ = true;
      return kEndOfInput;
    }
    return *at_++;
  }
  void put(std::uint8_t byte) { *out_++ = byte; }
  void putZeros(std::uint32_t count) {
    if (count <= kShortCopy && static_cast<std::size_t>(outEnd_ - out_) >= kShortCopy)
      std::memset(out_, 0, kShortCopy);
    else
      std::memset(out_, 0, count);
    out_ += count;
  }
  bool skip(std::uint32_t count) {
    const std::uint32_t read = readCount();
    commit();
    if (!input_.seekBy(count)) return false;
    // A forward seek from held bytes lands where the bytes to the end are held again. The bytes
    // passed over do not count as read.
    hold(input_.heldToEnd().value_or(std::span<const std::uint8_t>{}));
    readBefore_ = read;
    return true;
  }

  // Leaves the input after the code read and the output after the data made.
  void finish() {
    commit();
    output_.unwrite(static_cast<std::size_t>(outEnd_ - out_));
    if (metEnd_) (void)input_.get();
  }

 private:
  static constexpr std::size_t kShortCopy = 32;

  static constexpr std::size_t kHalfRecord = kRecordSize / 2;
  static_assert(kHalfRecord == kZeroMaskBytes);

  [[nodiscard]] std::uint32_t room() const { return static_cast<std::uint32_t>(outEnd_ - out_); }

  // Expands the full record at `record`; the number of its code bytes used. The fixed-size
  // copies read at most kShortCopy bytes past the record.
  std::size_t expandRecord(const std::uint8_t* record) {
    const std::uint64_t zeros[2] = {zeroBytes(record), zeroBytes(record + kHalfRecord)};
    if ((zeros[0] | zeros[1]) == 0) {
      std::memcpy(out_, record, kRecordSize);
      out_ += kRecordSize;
      return kRecordSize;
    }
    std::size_t next = 0;  // the next code byte
    for (std::size_t half = 0; half < 2; ++half) {
      for (std::uint64_t rest = zeros[half]; rest != 0; rest &= rest - 1) {
        const std::size_t zero =
            half * kHalfRecord + static_cast<std::size_t>(std::countr_zero(rest));
        if (!putLiterals(record, next, zero)) return next;
        *out_++ = 0;
        ++next;
        if (room() == 0 || next == kRecordSize) return next;
        const std::uint32_t count = record[next++];
        putZeros(std::min(count - 1u, room()));
        if (room() == 0) return next;
      }
    }
    putLiterals(record, next, kRecordSize);
    return next;
  }
  // Copies the record's bytes from `next` up to `end`, all nonzero, as data, cut where the data
  // ends; false when it has ended.
  bool putLiterals(const std::uint8_t* record, std::size_t& next, std::size_t end) {
    const std::size_t count = end - next;
    const std::size_t left = room();
    if (count >= left) {
      std::memcpy(out_, record + next, left);
      out_ += left;
      next += left;
      return false;
    }
    // A full record is held with kShortCopy bytes beyond it.
    putStretch(record + next, count, kRecordSize + kShortCopy - next);
    next = end;
    return true;
  }

  // Puts `count` code bytes from `from`, of which `held` are in memory, as data (count is at most
  // room()). Most stretches are short: where both sides have kShortCopy bytes, such a stretch is
  // copied as one fixed-size copy, whose bytes past `count` lie inside the span and are written
  // again with their values or taken back.
  void putStretch(const std::uint8_t* from, std::size_t count, std::size_t held) {
    if (count <= kShortCopy && held >= kShortCopy && room() >= kShortCopy)
      std::memcpy(out_, from, kShortCopy);
    else
      std::memcpy(out_, from, count);
    out_ += count;
  }

  void hold(std::span<const std::uint8_t> code) {
    held_ = code.data();
    start_ = code.data();
    at_ = code.data();
    end_ = code.data() + code.size();
  }
  void commit() {
    input_.advance(static_cast<std::size_t>(at_ - start_));
    start_ = at_;
  }

  InputFile& input_;
  OutputFile& output_;
  const std::uint8_t* held_ = nullptr;   // the input's position when the bytes were taken
  std::uint32_t readBefore_ = 0;         // the code bytes read before then
  const std::uint8_t* start_ = nullptr;  // the input's position
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* end_ = nullptr;  // the end of the input
  std::uint8_t* data_ = nullptr;
  std::uint8_t* out_ = nullptr;
  std::uint8_t* outEnd_ = nullptr;
  bool metEnd_ = false;
};

Step expandBlock(InputFile& input, OutputFile& output, std::uint32_t length) {
  // The input is read whole up to a size that every block file is under, so the code of a block
  // is nearly always held to the end of the input; the expansion writes only at the output's end.
  // (Held: decomp in 1.4x a plain copy, 2.0x streamed; BM_Step/decomp, bench/ratio_bench.cpp.)
  if (const auto held = input.heldToEnd(); held && output.appending()) {
    HeldCode code(input, output, *held, length);
    const Step step = expandBlock(code, length);
    code.finish();
    return step;
  }
  StreamedCode code(input, output);
  return expandBlock(code, length);
}

// Expands `input` into `output`, or copies it there unchanged from its first header on when the
// file header's mark says it is stored uncompressed. Sets state.storedUncompressed to what the
// file header's mark says. Stops, keeping what it wrote, at a block that is not found and at an
// input that ends inside a header or inside a block's code: false then, and after a read error
// in the copy of a stored file.
bool expandBlocks(InputFile& input, OutputFile& output, const ExpandLayout& layout,
                  ConverterState& state) {
  bool fileHeader = true;
  for (std::size_t index = 0; index < kBlockCount; ++index) {
    const auto block = static_cast<BlockIndex>(index);
    if (!findBlock(input, block)) return false;

    // The header, copied with its mark cleared. The file header's mark decides for
    // the whole file; a stored file is copied as it is, from its mark on to the end.
    std::uint32_t dataLength = 0;
    if (const auto held = input.heldToEnd();
        held && held->size() >= kRecordSize && !(fileHeader && (*held)[layout.markOffset] == 0)) {
      // A header held in memory whose mark does not say the file is stored: what the loop
      // below writes for it, at once.
      HeaderBytes header;
      std::copy_n(held->data(), kRecordSize, header.data());
      input.advance(kRecordSize);
      if (fileHeader) state.storedUncompressed = 0;
      fileHeader = false;
      header[layout.markOffset] = 0;
      dataLength = dataLengthOf(header);
      output.putBytes(header);
    } else {
      for (std::size_t offset = 0; offset < kRecordSize; ++offset) {
        const int value = input.get();
        if (value == kEndOfInput) return false;
        auto byte = static_cast<std::uint8_t>(value);
        if (offset == layout.markOffset) {
          if (fileHeader && byte == 0) {
            output.put(byte);
            const bool copied = copyToEnd(input, output);
            state.storedUncompressed = 1;
            return copied;
          }
          if (fileHeader) state.storedUncompressed = 0;
          fileHeader = false;
          byte = 0;
        }
        if (offset == BlockHeader::dataLength || offset == BlockHeader::dataLength + 1)
          dataLength = dataLength << 8 | byte;
        output.put(byte);
      }
    }

    const std::uint32_t length =
        block == BlockIndex::atdbckup ? dataLength + layout.atdBias : dataLength;
    if (length == 0) continue;
    if (expandBlock(input, output, length) == Step::stop) return false;
    writeFill(output, length, layout.fillByte);
  }
  return true;
}

}  // namespace

void expandFile(const char* path, const ExpandLayout& layout, ConverterState& state) {
  // The frame refuses a path that names "decomp.0", which would be emptied under its own reader.
  // Nothing is deleted, and a failed close changes nothing.
  ConversionFrame frame;
  if (!frame.openInput(path, kDecompWorkFile) || !frame.openOutput()) return;
  expandBlocks(frame.input(), frame.output(), layout, state);
}

StepOutcome expandInMemory(ConverterContext& context, std::span<const std::uint8_t> input,
                           const ExpandLayout& layout) {
  return runInMemory(context, input, [&](InputFile& source, OutputFile& output) {
    return expandBlocks(source, output, layout, context.state());
  });
}

}  // namespace convert
