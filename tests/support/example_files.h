// The example files the repository ships in examples/: an original block file (format 1.0,
// compressed, synthetic) and a remap file for the conversion to format 3.0. Both are made here,
// and a test checks that the committed files are what this code makes, byte for byte.
#pragma once

#include <string>

#include "block_file_builder.h"

namespace convert::test {

// TMxlt records per block of the example original.
inline constexpr std::size_t kExampleTmxltRecords[4] = {64, 40, 20, 10};

// An original file: TMxlt blocks of whole 354-byte records, the lengths an original has
// (TMbckup 21847, ATDbckup 116921, TMMbckup 257), data with runs of zeros, compressed.
BlockFile exampleOriginal();

// The remap file "tm_data.c" that keeps every TMxlt record where it is: one triple per 354-byte
// record, source and destination offsets equal, as many records as fit in a block.
std::string exampleRemapFile();

}  // namespace convert::test
