// Writes block data in the zero-run code, so that compressed fixtures are built from plain data
// and never typed in. Every form it writes is valid code; the unusual ones exercise the rules of
// the decoder that ordinary code never reaches.
#pragma once

#include <cstdint>

#include "block_file_builder.h"

namespace convert::test {

struct ZeroRunForm {
  // How a run of zeros that reaches the end of the block's data is coded.
  enum class RunToEnd : std::uint8_t {
    exact,      // with its own count, like any other run
    fillToEnd,  // with the count 0, however long it is
    overshoot,  // with the count 255, which the decoder cuts at the end (runs of up to 254)
  };

  std::uint8_t longestCount = 255;  // the largest count written; 1 codes every zero as 0, 1
  RunToEnd runToEnd = RunToEnd::exact;
  std::uint8_t unusedCode = 0xEE;  // what stands in the unread rest of a short last record
};

// The code of `data`: input records of 128 code bytes counted from the first code byte; a zero
// that is the last byte of a record, or that makes the last data byte, gets no count. A short
// last record, which may make only `limit` < 128 bytes, takes up to `limit` code bytes (one more
// when the last is a count); when they made fewer than `limit` bytes, 128 - `limit` unused
// bytes follow them.
Bytes encodeZeroRun(const Bytes& data, const ZeroRunForm& form = {});

// `file` with the data of every block replaced by its code. Each header keeps its own length
// field, so ATDbckup's still holds its length above the bias.
BlockFile compressed(BlockFile file, const ZeroRunForm& form = {});

}  // namespace convert::test
