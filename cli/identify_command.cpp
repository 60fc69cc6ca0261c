// blockconv identify FILE...: the layout of each file, its blocks and its compression, as text or
// one JSON object a line.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block_scan.h"
#include "command.h"
#include "convert/convert.h"
#include "header_checks.h"
#include "upgrade.h"

namespace blockconv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct IdentifyOptions {
  std::vector<std::string> files;
  bool asJson = false;
};

// The library's answers to the header questions it has checks for.
struct HeaderFlags {
  bool version50 = false;  // ck_vrsn: the version text reads 50 or more
  bool productId = false;  // ck_pbid: one of bytes 16..32 holds 4, 5 or 7
};

// The checks of ck_vrsn and ck_pbid, on the file's bytes as the scan read them.
HeaderFlags headerFlags(std::span<const std::uint8_t> bytes) {
  convert::ConverterContext context;
  const convert::BufferScope buffers(context.pool());
  convert::InputFile version(bytes);
  convert::InputFile product(bytes);
  return {convert::newVersionText(version), convert::productIdMarked(product)};
}

json identifyJson(const std::string& name, const Scan& scan, const HeaderFlags& flags) {
  json out = {{"file", name}};
  switch (scan.kind) {
    case ScanKind::unreadable:
      out["kind"] = "unreadable";
      break;
    case ScanKind::notBlockFile:
      out["kind"] = "not a block file";
      break;
    case ScanKind::truncated:
      out["kind"] = "truncated";
      break;
    case ScanKind::blockFile:
      out["kind"] = "block file";
      break;
  }
  if (!scan.reason.empty()) out["reason"] = scan.reason;
  out["size"] = scan.size;
  if (scan.formatId >= 0) {
    out["format_id"] = scan.formatId;
    out["compressed"] = scan.compressed();
    out["mark_offset"] = scan.markOffset;
    out["mark"] = scan.mark;
  }
  if (scan.ok()) {
    out["layout"] = scan.layout != nullptr ? json(scan.layout->name) : json(nullptr);
    if (scan.layout == nullptr) out["mismatch"] = scan.mismatch;
  }
  if (scan.formatId >= 0) {
    out["version_50"] = flags.version50;
    out["product_id"] = flags.productId;
  }
  json blocks = json::array();
  for (const FoundBlock& block : scan.blocks)
    blocks.push_back({{"name", block.name}, {"offset", block.offset}, {"length", block.length}});
  out["blocks"] = blocks;
  return out;
}

void identifyText(const std::string& name, const Scan& scan, const HeaderFlags& flags) {
  if (!scan.ok()) {
    std::printf("%s: %s: %s\n", name.c_str(), describeKind(scan.kind).c_str(), scan.reason.c_str());
    // Only a truncated file can be cut after the file header's fields.
    if (scan.formatId < 0) return;
  } else if (scan.layout != nullptr) {
    std::printf("%s: %s, %s\n", name.c_str(), describeLayout(*scan.layout).c_str(),
                std::string(scan.layout->summary).c_str());
  } else {
    std::printf("%s: format %s, no known layout: %s\n", name.c_str(),
                hexFormat(scan.formatId).c_str(), scan.mismatch.c_str());
  }
  std::printf("  compression  %s (mark byte %u at offset %u)\n",
              scan.compressed() ? "zero-run compressed" : "none", scan.mark, scan.markOffset);
  std::printf("  version 50+  %s\n  product id   %s\n", flags.version50 ? "yes" : "no",
              flags.productId ? "yes" : "no");
  std::printf("  %10s  %-8s  %s\n", "offset", "block", "length");
  for (const FoundBlock& block : scan.blocks)
    std::printf("  %10llu  %-8s  %u\n", static_cast<unsigned long long>(block.offset),
                std::string(block.name).c_str(), block.length);
}

int identify(const IdentifyOptions& options) {
  const std::vector<std::string>& files = options.files;
  if (std::count(files.begin(), files.end(), "-") > 1)
    return usage("-: standard input can be named once");
  int status = kExitOk;
  for (const std::string& name : files) {
    Scan scan;
    HeaderFlags flags;
    // Each file is read into memory once, as far as a block file can reach.
    std::optional<InputFile> input;
    std::optional<std::vector<std::uint8_t>> read;
    std::optional<std::span<const std::uint8_t>> bytes;
    if (name == "-") {
      std::string error;
      input = readInput("-", name, kLargestBlockFile + 1, error);
      if (!input) return fail(error);
      bytes = input->bytes;
    } else {
      read = readForScan(absolute(name), scan);
      if (read) bytes = std::span<const std::uint8_t>(*read);
    }
    if (bytes) {
      scan = scanBytes(*bytes);
      if (scan.formatId >= 0) flags = headerFlags(*bytes);
    }
    if (!scan.ok()) status = kExitFailed;
    if (options.asJson) {
      std::printf("%s\n", dumpLine(identifyJson(name, scan, flags)).c_str());
    } else {
      identifyText(name, scan, flags);
      if (&name != &files.back()) std::printf("\n");
    }
  }
  return status;
}

}  // namespace

Command identifyCommand(CLI::App& app) {
  auto options = std::make_shared<IdentifyOptions>();
  auto* command = app.add_subcommand(
      "identify",
      "the layout of each file, its blocks and its compression; exit 1 if any file is "
      "not a readable block file");
  command->alias("info");
  command->add_option("FILE", options->files, "block files")->required()->check(namedFile());
  command->add_flag("--json", options->asJson, "one JSON object per file, a line each");
  return {command, [options] { return identify(*options); }};
}

}  // namespace blockconv
