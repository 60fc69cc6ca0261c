#include "tree.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace blockconv {
namespace {

// A path of a list, to be kept below the output directory: relative and not leaving it.
bool keepable(const fs::path& path) {
  if (path.empty() || path.is_absolute() || path.has_root_name()) return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

std::optional<std::vector<std::string>> readList(const std::string& name, bool nul,
                                                 std::string& error) {
  std::string text;
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(name, std::ios::binary);
    if (!file) {
      error = "--files-from " + name + ": cannot be read";
      return std::nullopt;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
      error = "--files-from " + name + ": cannot be read";
      return std::nullopt;
    }
  }
  std::vector<std::string> names;
  const char separator = nul ? '\0' : '\n';
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

class Gatherer {
 public:
  explicit Gatherer(const BatchInputs& inputs) : inputs_(inputs) {
    if (inputs.outputDir) outputDir_ = fs::absolute(*inputs.outputDir);
  }

  // `name` as the user wrote it; `kept` its path below the output directory, for a listed
  // directory (`listed`) the path its files go below.
  bool add(const std::string& name, const fs::path& kept, bool listed, std::string& error) {
    if (name == "-") {
      error = "-: standard input is no input of a batch";
      return false;
    }
    std::error_code code;
    const fs::path in = fs::absolute(name, code);
    if (fs::is_directory(in, code)) {
      if (!inputs_.recursive) {
        error = name + ": is a directory (-r converts the files below it)";
        return false;
      }
      return addTree(name, in, listed ? kept : fs::path(), error);
    }
    return addFile(name, in, kept, error);
  }

  std::vector<FileJob> take() { return std::move(jobs_); }

 private:
  // The regular files below `root`, each under its path below it; links are not followed.
  bool addTree(const std::string& name, const fs::path& root, const fs::path& base,
               std::string& error) {
    std::vector<fs::path> found;
    std::error_code code;
    // The output directory, when it is below the tree, holds results, not inputs.
    const fs::path outputDir = outputDir_.lexically_normal();
    for (fs::recursive_directory_iterator it(root, code), end; !code && it != end;
         it.increment(code)) {
      if (!outputDir.empty() && it->is_directory(code) &&
          it->path().lexically_normal() == outputDir) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(code) && !it->is_symlink(code)) found.push_back(it->path());
    }
    if (code) {
      error = name + ": " + code.message();
      return false;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) {
      const fs::path below = file.lexically_relative(root);
      if (!addFile((fs::path(name) / below).string(), file, base / below, error)) return false;
    }
    return true;
  }

  bool addFile(const std::string& name, const fs::path& in, const fs::path& kept,
               std::string& error) {
    FileJob job;
    job.in = in;
    job.inName = name;
    if (inputs_.outputDir) {
      job.out = (outputDir_ / kept).lexically_normal();
      job.outName = (fs::path(*inputs_.outputDir) / kept).lexically_normal().string();
      job.makeParent = true;
    } else {
      job.out = in.lexically_normal();
      job.outName = name;
    }
    const auto [at, fresh] = outputs_.emplace(job.out.string(), name);
    if (!fresh) {
      error = inputs_.outputDir
                  ? at->second + " and " + name + " would both be written to " + job.outName
                  : name + ": named twice (also as " + at->second + ")";
      return false;
    }
    jobs_.push_back(std::move(job));
    return true;
  }

  const BatchInputs& inputs_;
  fs::path outputDir_;  // --output-dir made absolute; empty without it
  std::vector<FileJob> jobs_;
  std::map<std::string, std::string> outputs_;  // OUT -> the input that goes there
};

}  // namespace

std::optional<std::vector<FileJob>> gatherJobs(const BatchInputs& inputs, std::string& error) {
  Gatherer gatherer(inputs);
  for (const std::string& name : inputs.files)
    if (!gatherer.add(name, fs::path(name).filename(), false, error)) return std::nullopt;
  if (inputs.filesFrom) {
    const auto listed = readList(*inputs.filesFrom, inputs.nulSeparated, error);
    if (!listed) return std::nullopt;
    for (const std::string& name : *listed) {
      const fs::path kept = fs::path(name).lexically_normal();
      if (inputs.outputDir && !keepable(kept)) {
        error = "--files-from: " + name +
                ": an absolute path or one leaving its directory (..) cannot be kept below "
                "--output-dir; list paths relative to where blockconv runs";
        return std::nullopt;
      }
      if (!gatherer.add(name, kept, true, error)) return std::nullopt;
    }
  }
  return gatherer.take();
}

}  // namespace blockconv
