// blockconv expand IN OUT: the zero-run code of IN expanded, as decomp (or dec2, filling with
// 0xBB) writes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "block_scan.h"
#include "command.h"
#include "planner.h"
#include "steps.h"

namespace blockconv {
namespace {

struct ExpandOptions {
  TwoFiles files;
  bool fillBB = false;
  std::optional<std::string> variant;  // as the user wrote it
  bool force = false;
  bool sync = false;
};

// The variant code as ck_fmid reads it from a file header: the format id's byte times 16 with
// the next byte, each -1 past the end, as a signed 16-bit number.
std::int32_t headerFormatId(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t at = convert::BlockHeader::formatId;
  const int high = at < bytes.size() ? bytes[at] : -1;
  const int low = at + 1 < bytes.size() ? bytes[at + 1] : -1;
  return static_cast<std::int16_t>(static_cast<std::int16_t>(high * 16) | low);
}

int expand(const ExpandOptions& options) {
  const TwoFiles& files = options.files;
  std::optional<long> variant;
  if (options.variant && !(variant = parseNumber(*options.variant)))
    return usage("--variant: " + *options.variant +
                 " is no number (decimal, or 0x and hex digits)");
  if (binaryToTerminal(files.out)) return usage(kBinaryToTerminal);
  std::string error;
  const auto input = readInput(files.inPath, files.in, kLargestBlockFile + 1, error);
  if (!input) return fail(error);
  int status = kExitOk;
  auto output = prepareOutput(files, *input, options.force, options.sync, status);
  if (!output) return status;
  convert::ConverterContext context;
  convert::StepOutcome expanded =
      options.fillBB ? convert::steps::dec2(input->bytes, context, 0)
                     : convert::steps::decomp(
                           input->bytes, context,
                           static_cast<int32_t>(variant.value_or(headerFormatId(input->bytes))));
  Scan result;
  if (expanded.output) result = scanBytes(expanded.bytes());
  if (const std::string why = incompleteExpansion(expanded.output.has_value(), result);
      !why.empty())
    return fail(files.in + ": " + why);
  if (!output->deliver(expanded.bytes(), error)) return fail(error);
  return kExitOk;
}

}  // namespace

Command expandCommand(CLI::App& app) {
  auto options = std::make_shared<ExpandOptions>();
  auto* command = app.add_subcommand("expand", "expands a zero-run-compressed file");
  command->add_option("IN", options->files.in, "block file")->required()->check(namedFile());
  command
      ->add_option("OUT", options->files.out,
                   "the expanded file ('-': standard output, not a terminal)")
      ->required()
      ->check(namedFile());
  command->add_flag("--fill-bb", options->fillBB, "fill with 0xBB (dec2)");
  command->add_option("--variant", options->variant, "the variant code (default: IN's format id)")
      ->option_text("CODE");
  command->add_flag("-f,--force", options->force, "replace an existing OUT");
  command->add_flag("--sync", options->sync, "flush OUT and its directory to disk");
  return {command, [options] {
            options->files.resolve();
            return expand(*options);
          }};
}

}  // namespace blockconv
