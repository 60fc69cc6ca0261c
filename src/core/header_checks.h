// The header checks of ck_vrsn and ck_pbid on an open input, for the exports and for callers
// inside the build that hold a file's bytes in memory (blockconv's identify of standard input).
#pragma once

#include "block_file.h"

namespace convert {

// ck_vrsn's answer: the version text of the file header reads as 50 or more. False also when
// the input fails to read.
[[nodiscard]] bool newVersionText(InputFile& file);

// ck_pbid's answer: a product id mark (4, 5 or 7) among the bytes that the check scans.
[[nodiscard]] bool productIdMarked(InputFile& file);

}  // namespace convert
