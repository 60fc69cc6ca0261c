#include "remap.h"

namespace convert {

void applyTriple(ByteStream& input, ByteStream& output, const RemapTriple& triple,
                 RemapCursor& cursor) {
  if (cursor.started) {
    if (cursor.destinationEnd < triple.destination) {
      const std::uint32_t gap = triple.destination - cursor.destinationEnd;
      output.putRun(0, gap);
      cursor.written += gap;
    }
    for (std::uint32_t i = cursor.sourceEnd; i < triple.source; ++i) input.readByte();
    if (cursor.sourceEnd < triple.source) cursor.read += triple.source - cursor.sourceEnd;
  }
  for (std::uint32_t i = 0; i < triple.count; ++i) output.put(input.readByte());
  cursor.read += triple.count;
  cursor.written += triple.count;
  cursor.sourceEnd = triple.source + triple.count;
  cursor.destinationEnd = triple.destination + triple.count;
  cursor.started = true;
}

void runRemap(ByteStream& input, ByteStream& output, std::span<const RemapTriple> list,
              RemapCursor& cursor) {
  for (const RemapTriple& triple : list) {
    if (triple.count == 0) return;
    applyTriple(input, output, triple, cursor);
  }
}

}  // namespace convert
