#include "restore.h"

#include <cstring>

#include "conversion_frame.h"
#include "file_io.h"
#include "work_files.h"

namespace convert {
namespace {

constexpr const char* kDecompFile = kDecompWorkFile;
constexpr const char* kRestoreFile = kRestoreWorkFile;
constexpr std::uint8_t kFillByte = 0;

// False only when the resolved names of `path` and `workFile` (a name in the current directory)
// cannot be alike unless both name one file, which sameFile() tells: resolving takes a status and
// a link read for every directory of both names. That holds when `path` does not contain the work
// file's name and the work file is absent, or a regular file or directory itself (no link, and
// no special file, which sameFile() does not compare). The work file then resolves to the
// canonical current directory followed by its own name. A path that exists resolves to the
// canonical path of its own file: alike only when that file is the work file. A path that does
// not exist resolves to the canonical path of its longest existing front followed by its other
// elements, normalised; the last element is then the path's own last one (a final '.' or '..'
// leaves an empty one), so alike only when the path ends in the work file's name. Where a link in
// the work file's place does not show in its own entry (on Windows), the names are always
// resolved.
bool mayResolveAlike(const char* path, const char* workFile, io::Entry type) {
  return !io::ownEntryShowsLinks() || std::strstr(path, workFile) != nullptr ||
         (type != io::Entry::absent && type != io::Entry::regular && type != io::Entry::directory);
}

// True when `path` names `workFile`: the same existing file, or, while the work file does not
// exist yet, the same name once resolved ("./restore.0"). A look that fails is taken as a yes:
// the conversion then touches nothing.
bool namesWorkFile(const char* path, const char* workFile) {
  // The work file's own entry, a link not followed (on Windows, followed). Where there is none, no
  // path names the same file.
  io::Entry type{};
  const io::Same same = io::sameFile(path, workFile, &type);
  if (same != io::Same::no) return true;
  if (!mayResolveAlike(path, workFile, type)) return false;
  return io::resolveAlike(path, workFile);
}

// The dataLength of the header at the input's position, which stays where it was. Nothing when
// the input ends first.
std::optional<std::uint16_t> peekDataLength(InputFile& input) {
  constexpr auto kRead = static_cast<std::int64_t>(BlockHeader::dataLength + 2);
  int high = 0;
  int low = 0;
  for (std::int64_t i = 0; i < kRead; ++i) {
    high = low;
    low = input.get();
    if (low == kEndOfInput) return std::nullopt;
  }
  if (!input.seekBy(-kRead)) return std::nullopt;
  return static_cast<std::uint16_t>(high << 8 | low);
}

// A header made from nothing: lead byte 0, the tag, the length, bytes 6..7 zero, the name in
// all 8 name bytes, the rest zero; then zero data and fill.
void writeCreatedBlock(OutputFile& output, BlockIndex block, const RestoreBlock& spec) {
  const auto length = spec.createdLength.value_or(std::array<std::uint8_t, 2>{});
  std::array<std::uint8_t, kRecordSize> header{};
  std::copy(spec.tag.begin(), spec.tag.end(), header.begin() + BlockHeader::blockTag);
  std::copy(length.begin(), length.end(), header.begin() + BlockHeader::dataLength);
  const std::string_view name = blockNameOf(block).name;
  std::copy(name.begin(), name.end(), header.begin() + BlockHeader::blockName);
  output.putBytes(header);
  const auto dataLength = static_cast<std::uint32_t>(length[0] << 8 | length[1]);
  output.putRun(0, dataLength);
  writeFill(output, dataLength, kFillByte);
}

// The blocks of the first pass. False when a block is missing or refused, or the input ends
// inside a header or a block's data: the output then holds what was written so far.
bool restoreBlocks(InputFile& input, OutputFile& output, const RestoreLayout& layout,
                   bool storedUncompressed) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const auto block = static_cast<BlockIndex>(i);
    const RestoreBlock& spec = layout.blocks[i];
    if (storedUncompressed && spec.createdLength) {
      // The input's own block, if any, is passed over by the next search.
      writeCreatedBlock(output, block, spec);
      continue;
    }
    if (!findBlock(input, block)) return false;
    // A refused block stops the pass before its header is written, as a missing one does.
    const auto dataLength = peekDataLength(input);
    if (!dataLength || !acceptsLength(spec, *dataLength, storedUncompressed)) return false;
    if (!rewriteHeader(input, output, spec.stamp())) return false;

    const std::uint32_t bound = spec.lengthBias + *dataLength + spec.extraLength;
    copyWithInsertions(input, output, bound, spec.insertions, storedUncompressed);
    if (input.atEnd() || input.failed()) return false;
  }
  return true;
}

// "decomp.0" to "restore.0". False where restoreBlocks() stops. On success `written` holds the
// bytes of "restore.0" when the output kept them all in memory.
bool firstPass(const RestoreLayout& layout, bool storedUncompressed,
               std::optional<ByteBuffer>& written) {
  // Both names were checked against the caller's path; "restore.0" is emptied as it is opened.
  ConversionFrame frame;
  if (!frame.openInput(kDecompFile, kRestoreFile) || !frame.openOutput()) return false;
  InputFile& input = frame.input();
  OutputFile& output = frame.output();
  return restoreBlocks(input, output, layout, storedUncompressed) && input.close() &&
         output.close(written);
}

// The second pass for an input held whole in memory, without copying it: its bytes become the
// output's, with the stretches written over in place. That is what the copy of the second pass
// writes. Its search copies every byte that it reads and then steps both files back alike: when
// it finds no header it has read (and copied) the whole input, and when the step back fails it
// has copied the bytes up to where it stands. From the header on, the copy rewrites bytes that
// it copied already, with the same bytes or a stretch's value, and copies the rest up to the
// input's end, where it stops, even inside a stretch (a stretch is cut there). A read from
// memory never fails. So the output is the input's first position() bytes after a failed
// search, and otherwise the whole input with every stretch, cut at the input's end, written
// over; the files are closed as the copy would close them.
bool overwriteInPlace(InputFile& input, OutputFile& output, std::span<const Overwrite> overwrites) {
  const bool found = findBlock(input, BlockIndex::atdbckup);
  const std::int64_t position = input.position();
  std::optional<ByteBuffer> bytes = input.takeWholeFile();
  if (!bytes) return false;  // not reached: the caller saw the whole file held
  if (!found) {
    bytes->resize(static_cast<std::size_t>(position));
    output.adopt(*bytes);
    return false;
  }
  const std::size_t size = bytes->size();
  for (const Overwrite& stretch : overwrites) {
    const std::size_t start = static_cast<std::size_t>(position) + stretch.offset;
    if (start >= size) break;
    const std::size_t end = std::min(start + stretch.length, size);
    std::fill(bytes->data() + start, bytes->data() + end, stretch.value);
  }
  return output.adopt(*bytes) && input.close() && output.close();
}

// The second pass on two open files, which it closes when the copy ends; false where it stops.
bool overwriteStretches(InputFile& input, OutputFile& output,
                        std::span<const Overwrite> overwrites) {
  // Within the held limit the output, too, is written once, at its close.
  const auto held = input.heldToEnd();
  if (input.holdsWholeFile() && held && held->size() <= kHeldOutputLimit)
    return overwriteInPlace(input, output, overwrites);
  // Everything before the ATDbckup header is copied as the search reads it.
  if (!findBlock(input, output, BlockIndex::atdbckup)) return false;

  // Bytes read since byte 0 of the ATDbckup header. The end of the input ends the copy
  // wherever it comes; nothing is written past it. A read error is no end: the output is then
  // incomplete and the work files stay.
  std::uint32_t read = 0;
  const auto pass = [&](std::uint32_t end, std::optional<std::uint8_t> value) {
    while (read < end) {
      const std::span<const std::uint8_t> bytes = input.peek(end - read);
      if (bytes.empty()) {
        input.drop(1);  // meets the end
        return false;
      }
      if (value)
        output.putRun(*value, static_cast<std::uint32_t>(bytes.size()));
      else
        output.putBytes(bytes);
      input.advance(bytes.size());
      read += static_cast<std::uint32_t>(bytes.size());
    }
    return true;
  };
  for (const Overwrite& stretch : overwrites) {
    const bool copied =
        pass(stretch.offset, std::nullopt) && pass(stretch.offset + stretch.length, stretch.value);
    if (!copied) return input.close() && output.close();
  }
  return copyToEnd(input, output) && input.close() && output.close();
}

}  // namespace

bool restoreSecondPass(const char* path, std::span<const Overwrite> overwrites,
                       std::optional<ByteBuffer> written) {
  // A link from `path` to "restore.0" shows only now that the file exists: the frame refuses it.
  // "restore.0" is opened, as a file that does not open for reading stops the pass here, but
  // read only when `written` is not its content: with one call at a time nothing changes the file
  // between the first pass's close and this open, so a regular file of the size written holds
  // exactly the bytes written, and the copy below reads the same bytes from memory.
  ConversionFrame frame;
  const bool opened = written ? frame.openWrittenInput(kRestoreFile, path, std::move(*written))
                              : frame.openInput(kRestoreFile, path);
  if (!opened || !frame.openOutput()) return false;
  return overwriteStretches(frame.input(), frame.output(), overwrites);
}

void copyWithInsertions(InputFile& input, OutputFile& output, std::uint32_t bound,
                        std::span<const Insertion> insertions, bool storedUncompressed) {
  std::uint32_t count = 0;
  std::size_t next = 0;
  while (count < bound) {
    // The next insertion that a copy can reach; the ones behind the count are passed over.
    while (next < insertions.size() &&
           (insertions[next].atCount <= count ||
            (insertions[next].onlyStoredUncompressed && !storedUncompressed)))
      ++next;
    const std::uint32_t target =
        next < insertions.size() ? std::min(insertions[next].atCount, bound) : bound;
    copyBytes(input, output, target - count);
    count = target;
    // Every insertion whose count is reached, in table order after the one before it.
    for (std::size_t i = next; i < insertions.size(); ++i) {
      const Insertion& insertion = insertions[i];
      if (count != insertion.atCount) continue;
      if (insertion.onlyStoredUncompressed && !storedUncompressed) continue;
      output.putBytes(insertion.bytes);
      count += static_cast<std::uint32_t>(insertion.bytes.size());
    }
  }
  writeFill(output, count, kFillByte);
}

std::int32_t restoreConversion(const char* path, const RestoreLayout& layout,
                               bool storedUncompressed) {
  if (path == nullptr) return 0;
  if (namesWorkFile(path, kDecompFile) || namesWorkFile(path, kRestoreFile)) return 0;
  std::optional<ByteBuffer> written;
  if (!firstPass(layout, storedUncompressed, written)) return 0;
  if (!restoreSecondPass(path, layout.overwrites, std::move(written))) return 0;
  removeFile(kRestoreFile);
  removeFile(kDecompFile);
  return 0;
}

StepOutcome restoreInMemory(ConverterContext& context, std::span<const std::uint8_t> decomp,
                            const RestoreLayout& layout, bool storedUncompressed) {
  const BufferScope buffers(context.pool());
  // The second pass takes the first pass's bytes as they are, as its file form takes them from
  // the close of "restore.0".
  std::optional<ByteBuffer> restored;
  {
    InputFile input(decomp);
    OutputFile output = OutputFile::inMemory(decomp.size());
    if (!restoreBlocks(input, output, layout, storedUncompressed) || !input.close() ||
        !output.close())
      return {};
    restored = output.takeBytes();
  }
  InputFile input(std::move(*restored));
  OutputFile output = OutputFile::inMemory();
  const bool complete = overwriteStretches(input, output, layout.overwrites);
  return {output.takeBytes(), complete ? Result::done : Result::failed, complete};
}

}  // namespace convert
