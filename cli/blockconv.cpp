// blockconv: identify block files and carry them to newer layouts from a shell.
//
// The library works on fixed work-file names in the current directory and deletes the inputs of
// its converters. The tool therefore runs every library call inside a private temporary
// directory, on a copy of the user's file, and moves only the finished result to the path the
// user names: the user's input is never changed, and nothing is left behind on failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/convert.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: blockconv identify FILE...\n"
    "       blockconv expand [--fill-bb] [--variant CODE] IN OUT\n"
    "       blockconv run STEP [--type CODE] IN OUT\n"
    "       blockconv upgrade [--to FORMAT] IN OUT\n"
    "       blockconv steps\n"
    "\n"
    "identify  prints each file's format id, compression mark, version flag and product flag\n"
    "expand    expands a zero-run-compressed file (a plain file is copied as it is)\n"
    "run       runs one conversion step on IN and writes the result to OUT\n"
    "upgrade   expands IN and runs the conversion steps from its format on, as far as they go\n"
    "          (or up to FORMAT, a format id such as 0x14 or 1.4)\n"
    "steps     lists the conversion steps\n"
    "\n"
    "IN is never modified. OUT is written only when the whole conversion succeeded.\n";

// ---- Formats.

std::string formatName(int id) {
  if (id < 0) return "too short";
  char text[32];
  std::snprintf(text, sizeof text, "0x%02X (%d.%d)", static_cast<unsigned>(id), id >> 4, id & 0xF);
  return text;
}

// The compression-mark byte, which moves from byte 52 to byte 53 in the late formats.
bool isLateMarkFormat(int id) {
  return id == 0x70 || id == 0x80 || id == 0x85 || id == 0x90 || id == 0x91 || id == 0x92;
}

// ---- The private working directory.

class WorkDir {
 public:
  WorkDir() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    // A fresh directory of a random name; create_directory fails when the name is taken.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path candidate = base / ("blockconv-" + std::to_string(random()));
      if (fs::create_directory(candidate, error)) dir_ = candidate;
    }
    if (dir_.empty()) return;
    previous_ = fs::current_path(error);
    if (error) return;
    fs::current_path(dir_, error);
    entered_ = !error;
  }
  ~WorkDir() {
    std::error_code ignored;
    if (entered_) fs::current_path(previous_, ignored);
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  [[nodiscard]] bool ok() const { return entered_; }

 private:
  fs::path dir_;
  fs::path previous_;
  bool entered_ = false;
};

bool copyInto(const fs::path& from, const fs::path& to) {
  std::error_code error;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// Moves a finished work file to the user's path: first beside it under a temporary name, then
// renamed over it, so that OUT never holds half a file.
bool deliver(const fs::path& workFile, const fs::path& out) {
  std::error_code error;
  if (!fs::is_regular_file(workFile, error)) return false;
  fs::path staging = out;
  staging += ".blockconv-part";
  if (!fs::copy_file(workFile, staging, fs::copy_options::overwrite_existing, error)) return false;
  fs::rename(staging, out, error);
  if (error) {
    fs::remove(staging, error);
    return false;
  }
  return true;
}

// True when all eight block names stand in `path` in their order; the library's expanders and
// restamps report nothing, so the tool looks at what they left.
bool holdsEveryBlock(const fs::path& path) {
  static constexpr const char* kNames[] = {"TMxlt1",  "TMxlt2",   "TMxlt3",   "TMxlt4",
                                           "TMbckup", "ATDbckup", "TMMbckup", "ATDfrigi"};
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return false;
  std::size_t block = 0;
  std::size_t matched = 0;
  for (int c; block < std::size(kNames) && (c = std::fgetc(file)) != EOF;) {
    const char* name = kNames[block];
    matched = name[matched] == c ? matched + 1 : 0;
    if (name[matched] == '\0') {
      ++block;
      matched = 0;
    }
  }
  std::fclose(file);
  return block == std::size(kNames);
}

// ---- Conversion steps.

// How a step is called and where it leaves its result; every step runs in the work directory.
struct Step {
  std::string_view name;
  std::string_view summary;
  std::vector<int> from;  // format ids it reads (empty: any)
  int to;                 // format id it writes
  // Runs the step from work file `in` to work file `out`; true on success.
  std::function<bool(const char* in, const char* out, int typeCode)> run;
  // The step reads the expansion of the user's file, made in the same process: the restore
  // conversions depend on whether that file was stored uncompressed.
  bool expandsFirst = false;
};

// A converter that reads `srcPath`, writes `dstPath` and deletes `srcPath` after a complete
// run: it succeeded when its source is gone and its result is there.
bool ranTwoPath(const char* in, const char* out, int32_t result, bool resultIsStatus) {
  std::error_code error;
  const bool sourceGone = !fs::exists(in, error);
  return sourceGone && fs::exists(out, error) && (!resultIsStatus || result != 0);
}

// Puts `in` where a converter that reads a fixed work file looks for it. Returns the
// `fromDecomp` argument that names it: 1 for "decomp.0", 0 for "temp.0".
int placeAsWorkFile(const char* in, const char* workFile) {
  std::error_code error;
  if (fs::path(in) != workFile) fs::rename(in, workFile, error);
  return std::string_view(workFile) == "decomp.0" ? 1 : 0;
}

// A converter that reads a work file and writes `out`: it succeeded when it deleted the work
// file and left its result.
bool ranFromWorkFile(const char* workFile, const char* out) {
  std::error_code error;
  return !fs::exists(workFile, error) && fs::exists(out, error);
}

template <int32_t(CONVERT_CALL* restamp)(const char*, int32_t)>
bool runRestamp(const char* in, const char* out, int) {
  const char* workFile = fs::path(in) == "decomp.0" ? "decomp.0" : "temp.0";
  const int fromDecomp = placeAsWorkFile(in, workFile);
  restamp(out, fromDecomp);
  return ranFromWorkFile(workFile, out);
}

// A step of a chain whose result is that of deleting its source: 0 both when it was deleted
// after a complete run and when the run failed early, so only the files tell.
template <int32_t(CONVERT_CALL* convert)(const char*, const char*, int32_t)>
bool runChainStep(const char* in, const char* out, int typeCode) {
  return ranTwoPath(in, out, convert(in, out, typeCode), false);
}

template <int32_t(CONVERT_CALL* restore)(const char*)>
bool runRestore(const char* in, const char* out, int) {
  placeAsWorkFile(in, "decomp.0");
  restore(out);
  return ranFromWorkFile("decomp.0", out);
}

// The two stages of the conversion to format 3.0, through the work file "cnvrt3.0". The
// TMxlt remap list comes from the library's remap file, "/tm_data.c"; without it the TMxlt
// blocks come out empty.
bool runFormat30(const char* in, const char* out, int) {
  const char* workFile = fs::path(in) == "decomp.0" ? "decomp.0" : "temp.0";
  cnvrt3(placeAsWorkFile(in, workFile));
  if (!ranFromWorkFile(workFile, "cnvrt3.0")) return false;
  algn3(out);
  return ranFromWorkFile("cnvrt3.0", out);
}

const std::vector<Step>& steps() {
  static const std::vector<Step> table = {
      {"cnvrt13", "restamp the file header as format 1.3", {}, 0x13, runRestamp<cnvrt13>},
      {"cnvrtbri", "restamp the file header as format 0x2B", {}, 0x2B, runRestamp<cnvrtbri>},
      {"cnvrt1", "expand and restore as format 2.0", {}, 0x20, runRestore<cnvrt1>, true},
      {"cnvrt2", "expand and restore as format 1.2", {}, 0x12, runRestore<cnvrt2>, true},
      {"cnvrt3", "convert to format 3.0 (and algn3)", {}, 0x30, runFormat30},
      {"cnvrt14", "convert format 1.2 or 1.3 to 1.4", {0x12, 0x13}, 0x14,
       [](const char* in, const char* out, int typeCode) {
         return ranTwoPath(in, out, cnvrt14(in, out, typeCode), true);
       }},
      {"cnvrt4", "convert format 3.0 or 3.1 to 4.0", {0x30, 0x31}, 0x40,
       [](const char* in, const char* out, int typeCode) {
         return ranTwoPath(in, out, cnvrt4(in, out, typeCode), true);
       }},
      {"cnvrt41", "convert format 4.0 to 4.1", {0x40}, 0x41, runChainStep<cnvrt41>},
      {"cnvrt5", "convert format 4.1 to 5.0", {0x41}, 0x50, runChainStep<cnvrt5>},
      {"cnvrt6", "convert format 5.0 to 6.0", {0x50}, 0x60, runChainStep<cnvrt6>},
      {"cnvrt61", "convert format 6.0 to 6.1", {0x60}, 0x61, runChainStep<cnvrt61>},
      {"cnvrt70", "convert format 6.1 to 7.0", {0x61}, 0x70, runChainStep<cnvrt70>},
      {"cnvrtx10", "convert format 7.0 to 8.0", {0x70}, 0x80, runChainStep<cnvrtx10>},
      {"cnvrtx15", "convert format 8.0 to 8.5", {0x80}, 0x85, runChainStep<cnvrtx15>},
      {"cnvrtx20", "convert format 8.5 to 9.0", {0x85}, 0x90, runChainStep<cnvrtx20>},
      {"cnvrtx21", "convert format 9.0 to 9.1", {0x90}, 0x91, runChainStep<cnvrtx21>},
      {"cnvrtx22", "convert format 9.1 to 9.2", {0x91}, 0x92, runChainStep<cnvrtx22>},
  };
  return table;
}

const Step* findStep(std::string_view name) {
  for (const auto& step : steps())
    if (step.name == name) return &step;
  return nullptr;
}

const Step* nextStepFrom(int format) {
  for (const auto& step : steps()) {
    for (const int f : step.from)
      if (f == format) return &step;
  }
  return nullptr;
}

// ---- Commands.

int identify(std::span<char*> paths) {
  if (paths.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  int status = kExitOk;
  for (const char* path : paths) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      std::fprintf(stderr, "blockconv: %s: not a readable file\n", path);
      status = kExitFailed;
      continue;
    }
    const int id = ck_fmid(path);
    const int markField = 28;
    const int mark = vf_file(path, markField, id);
    std::printf("%s\n  format       %s\n  compressed   %s (mark byte %d at offset %d)\n"
                "  version 50+  %s\n  product id   %s\n",
                path, formatName(id).c_str(), mark != 0 ? "yes" : "no", mark & 0xFF,
                isLateMarkFormat(id) ? 53 : 52, ck_vrsn(path) ? "yes" : "no",
                ck_pbid(path) ? "yes" : "no");
  }
  return status;
}

// A format id or code: a number (decimal, or hexadecimal with 0x: "19", "0x13") or a layout
// named by its two format bytes ("1.3", "2.11").
std::optional<long> parseCode(const char* text) {
  const auto number = [](const char* from, const char** end) -> std::optional<long> {
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(from, &stop, 0);
    if (errno != 0 || stop == from) return std::nullopt;
    *end = stop;
    return value;
  };
  const char* end = text;
  const auto first = number(text, &end);
  if (!first) return std::nullopt;
  if (*end == '\0') return first;
  if (*end != '.' || *first < 0 || *first > 0xFF) return std::nullopt;
  const auto second = number(end + 1, &end);
  if (!second || *end != '\0' || *second < 0 || *second > 0xFF) return std::nullopt;
  // The format id combines its two bytes as (byte 54 << 4) | byte 55.
  return (*first << 4) | *second;
}

struct Options {
  std::optional<long> number;  // --variant, --type or --to
  bool fillBB = false;
  std::vector<std::string> positional;
};

std::optional<Options> parseOptions(std::span<char*> args, std::string_view numberFlag,
                                    bool allowFill) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (allowFill && arg == "--fill-bb") {
      options.fillBB = true;
    } else if (!numberFlag.empty() && arg == numberFlag && i + 1 < args.size()) {
      const auto value = parseCode(args[++i]);
      if (!value) return std::nullopt;
      options.number = *value;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.positional.emplace_back(arg);
    }
  }
  if (options.positional.size() != 2) return std::nullopt;
  return options;
}

// Resolves IN and OUT before the tool leaves the user's directory.
bool resolvePaths(const Options& options, fs::path& in, fs::path& out) {
  std::error_code error;
  in = fs::absolute(options.positional[0], error);
  if (error) return false;
  out = fs::absolute(options.positional[1], error);
  if (error) return false;
  if (!fs::is_regular_file(in, error)) {
    std::fprintf(stderr, "blockconv: %s: not a readable file\n", options.positional[0].c_str());
    return false;
  }
  if (fs::exists(out, error) && fs::equivalent(in, out, error)) {
    std::fprintf(stderr, "blockconv: IN and OUT are the same file\n");
    return false;
  }
  return true;
}

// The parsed arguments of a command that reads IN and writes OUT.
struct Job {
  Options options;
  fs::path in;
  fs::path out;
};

// Parses and checks a command's arguments; on failure says why and sets `status`.
std::optional<Job> prepareJob(std::span<char*> args, std::string_view numberFlag, bool allowFill,
                              int& status) {
  auto options = parseOptions(args, numberFlag, allowFill);
  if (!options) {
    std::fputs(kUsage, stderr);
    status = kExitUsage;
    return std::nullopt;
  }
  Job job{std::move(*options), {}, {}};
  if (!resolvePaths(job.options, job.in, job.out)) {
    status = kExitFailed;
    return std::nullopt;
  }
  return job;
}

// Expands `in` into "decomp.0" in the current (work) directory.
bool expandInto(const fs::path& in, bool fillBB, std::optional<long> variant) {
  if (fillBB) {
    dec2(in.string().c_str());
  } else {
    decomp(in.string().c_str(), static_cast<int32_t>(variant.value_or(ck_fmid(in.string().c_str()))));
  }
  return holdsEveryBlock("decomp.0");
}

int expand(std::span<char*> args) {
  int status = kExitOk;
  const auto job = prepareJob(args, "--variant", true, status);
  if (!job) return status;
  WorkDir work;
  if (!work.ok() || !expandInto(job->in, job->options.fillBB, job->options.number) ||
      !deliver("decomp.0", job->out)) {
    std::fprintf(stderr, "blockconv: %s: could not be expanded\n", job->in.string().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int runStep(std::span<char*> args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const Step* step = findStep(args[0]);
  if (step == nullptr) {
    std::fprintf(stderr, "blockconv: no step named %s (see 'blockconv steps')\n", args[0]);
    return kExitUsage;
  }
  int status = kExitOk;
  const auto job = prepareJob(args.subspan(1), "--type", false, status);
  if (!job) return status;
  WorkDir work;
  const int typeCode = static_cast<int>(job->options.number.value_or(ck_fmid(job->in.string().c_str())));
  const char* source = step->expandsFirst ? "decomp.0" : "source.0";
  const bool ready = work.ok() && (step->expandsFirst ? expandInto(job->in, false, std::nullopt)
                                                      : copyInto(job->in, source));
  if (!ready || !step->run(source, "result.0", typeCode) || !deliver("result.0", job->out)) {
    std::fprintf(stderr, "blockconv: %s failed on %s\n", std::string(step->name).c_str(),
                 job->in.string().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int upgrade(std::span<char*> args) {
  int status = kExitOk;
  const auto job = prepareJob(args, "--to", false, status);
  if (!job) return status;
  const auto& [options, in, out] = *job;
  const auto target = options.number;
  WorkDir work;
  int format = ck_fmid(in.string().c_str());
  if (!work.ok() || !expandInto(in, false, format)) {
    std::fprintf(stderr, "blockconv: %s: could not be expanded\n", in.string().c_str());
    return kExitFailed;
  }
  fs::path current = "decomp.0";
  int stepsRun = 0;
  for (const Step* step; (!target || format != *target) &&
                         (step = nextStepFrom(format)) != nullptr;) {
    const fs::path next = "step" + std::to_string(stepsRun) + ".0";
    if (!step->run(current.string().c_str(), next.string().c_str(), format)) {
      std::fprintf(stderr, "blockconv: %s failed on %s (format %s)\n",
                   std::string(step->name).c_str(), in.string().c_str(), formatName(format).c_str());
      return kExitFailed;
    }
    std::printf("%s: %s -> %s\n", std::string(step->name).c_str(), formatName(format).c_str(),
                formatName(step->to).c_str());
    current = next;
    format = step->to;
    ++stepsRun;
  }
  if (target && format != *target) {
    std::fprintf(stderr, "blockconv: no steps lead from %s to format 0x%lX\n",
                 formatName(ck_fmid(in.string().c_str())).c_str(), *target);
    return kExitFailed;
  }
  if (!deliver(current, out)) {
    std::fprintf(stderr, "blockconv: cannot write %s\n", out.string().c_str());
    return kExitFailed;
  }
  if (stepsRun == 0) std::printf("no conversion step reads format %s; written expanded\n",
                                 formatName(format).c_str());
  return kExitOk;
}

int listSteps() {
  for (const auto& step : steps()) {
    std::string from;
    for (const int f : step.from) from += (from.empty() ? "" : ", ") + formatName(f);
    std::printf("%-10s %-40s %s -> %s\n", std::string(step.name).c_str(),
                std::string(step.summary).c_str(), from.empty() ? "any format" : from.c_str(),
                formatName(step.to).c_str());
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string_view command = args[0];
  const auto rest = args.subspan(1);
  if (command == "identify") return identify(rest);
  if (command == "expand") return expand(rest);
  if (command == "run") return runStep(rest);
  if (command == "upgrade") return upgrade(rest);
  if (command == "steps") return listSteps();
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  std::fprintf(stderr, "blockconv: unknown command %s\n", args[0]);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
