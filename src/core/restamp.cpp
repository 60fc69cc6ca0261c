#include "restamp.h"

#include "block_file.h"
#include "conversion_frame.h"
#include "work_files.h"

namespace convert {
namespace {

// Only the file header changes, and there is no block search: every later header and all block
// data, compressed or not, pass through as they are. False when the copy stopped at a read error.
bool writeRestamped(InputFile& input, OutputFile& output, const HeaderBytes& header,
                    layouts::LayoutId target) {
  HeaderStamp stamp;  // blockTag 0, 0, 0
  stamp.formatId = layouts::formatIdBytes(target);
  writeHeader(output, header, stamp);
  return copyToEnd(input, output);
}

}  // namespace

void restampFile(const char* path, std::int32_t fromDecomp, layouts::LayoutId target) {
  ConversionFrame frame;
  if (!frame.openInput(workFileFor(fromDecomp), path)) return;
  InputFile& input = frame.input();
  // The file header is read before `path` is opened, so that a work file too short to hold one
  // leaves `path` as it was.
  HeaderBytes header;
  if (!readHeader(input, header)) return;
  if (!frame.openOutput()) return;
  if (!writeRestamped(input, frame.output(), header, target)) return;
  // The input closes clean only when every read succeeded, the output only when every write did.
  if (!frame.close()) return;
  frame.deleteInput();
}

StepOutcome restampInMemory(ConverterContext& context, std::span<const std::uint8_t> bytes,
                            layouts::LayoutId target) {
  const BufferScope buffers(context.pool());
  InputFile input(bytes);
  HeaderBytes header;
  if (!readHeader(input, header)) return {};
  OutputFile output = OutputFile::inMemory(bytes.size());
  const bool complete =
      writeRestamped(input, output, header, target) && input.close() && output.close();
  return {output.takeBytes(), complete ? Result::done : Result::failed, complete};
}

}  // namespace convert
