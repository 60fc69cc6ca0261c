// Known-good files of every step of the conversion chains, for tests that need a valid input of
// each exported function: the input files of one profile of the conformance vectors
// (tests/data/golden), carried through the chains once by the library itself.
#pragma once

#include "block_file_builder.h"

namespace convert::test {

struct GoldenChain {
  Bytes originalCompressed;    // format 0x10, compressed
  Bytes originalUncompressed;  // format 0x10, stored uncompressed
  Bytes format31;              // format 3.1
  Bytes remapFile;             // tm_data.c
  Bytes decomp;                // "decomp.0" of originalCompressed
  Bytes format12;              // cnvrt2 of decomp
  Bytes format20;              // cnvrt1 of decomp
  Bytes decomp20;              // "decomp.0" of format20
  Bytes cnvrt3Work;            // "cnvrt3.0" of decomp20 with remapFile
  // cnvrt4 of format31, then each step of the chain to 9.2: 4.0, 4.1, 5.0, 6.0, 6.1, 7.0, 8.0,
  // 8.5, 9.0, 9.1.
  Bytes format40, format41, format50, format60, format61, format70, format80, format85, format90,
      format91;
};

// Made on first use, in a temporary directory of its own; the library's state is left zero.
const GoldenChain& goldenChain();

}  // namespace convert::test
