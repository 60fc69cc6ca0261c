#include "remap.h"

#include "block_file.h"

namespace convert {

void applyTriple(InputFile& input, OutputFile& output, const RemapTriple& triple,
                 RemapCursor& cursor) {
  if (cursor.started) {
    if (cursor.destinationEnd < triple.destination) {
      const std::uint32_t gap = triple.destination - cursor.destinationEnd;
      output.putRun(0, gap);
      cursor.written += gap;
    }
    if (cursor.sourceEnd < triple.source) {
      input.drop(triple.source - cursor.sourceEnd);
      cursor.read += triple.source - cursor.sourceEnd;
    }
  }
  copyBytes(input, output, triple.count);
  cursor.read += triple.count;
  cursor.written += triple.count;
  cursor.sourceEnd = triple.source + triple.count;
  cursor.destinationEnd = triple.destination + triple.count;
  cursor.started = true;
}

void runRemap(InputFile& input, OutputFile& output, std::span<const RemapTriple> list,
              RemapCursor& cursor) {
  for (const RemapTriple& triple : list) {
    if (triple.count == 0) return;
    applyTriple(input, output, triple, cursor);
  }
}

}  // namespace convert
