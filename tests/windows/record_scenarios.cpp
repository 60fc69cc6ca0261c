// Runs the conformance scenarios on the Linux build of the library and records what they give,
// for the Windows host (windows_host.c) to replay on convert.dll and compare byte for byte.
//
// usage: convert_record_scenarios LIBRARY GOLDEN_DIR OUT_DIR
//
// The scenarios are the chains of the conformance vectors in GOLDEN_DIR/VECTORS.tsv, the
// identification checks on a few of their files, and some runs that fail or refuse. Each runs
// in a child process that loads LIBRARY afresh, in a directory of its own holding only its input
// files. OUT_DIR receives:
//   manifest.tsv        one scenario a line: id, calls, results (comma-separated)
//   inputs/<id>/        the files the scenario starts with
//   files/<id>/         every file left in its directory after the calls
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include "calls.h"
#include "convert_export_list.h"
}

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string name;                   // its name in the scenario's directory
  fs::path source;                    // the file it is copied from
  std::optional<std::uintmax_t> cut;  // only this many bytes of it, when set
};

struct Scenario {
  std::string id;
  std::vector<Input> inputs;
  std::string calls;
};

struct ExportInfo {
  int ordinal;
  int arguments;
};

const std::map<std::string, ExportInfo>& exportTable() {
  static const std::map<std::string, ExportInfo> table = {
#define X(name, ordinal, arguments) {#name, {ordinal, arguments}},
      CONVERT_EXPORT_LIST(X)
#undef X
  };
  return table;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(text);
  while (std::getline(stream, field, separator)) fields.push_back(field);
  return fields;
}

// The library's functions, called with the argument types their declarations give: each
// argument a path (const char*) or a 32-bit integer.
std::int32_t invoke(void* function, const Call& call) {
  std::string kinds;
  for (int i = 0; i < call.argumentCount; ++i) kinds += call.isText[i] ? 's' : 'i';
  const char* const text[CALL_MAX_ARGUMENTS] = {call.text[0], call.text[1], call.text[2]};
  const std::int32_t* const value = call.value;
  if (kinds == "s") return reinterpret_cast<std::int32_t (*)(const char*)>(function)(text[0]);
  if (kinds == "i") return reinterpret_cast<std::int32_t (*)(std::int32_t)>(function)(value[0]);
  if (kinds == "si")
    return reinterpret_cast<std::int32_t (*)(const char*, std::int32_t)>(function)(text[0],
                                                                                   value[1]);
  if (kinds == "ssi")
    return reinterpret_cast<std::int32_t (*)(const char*, const char*, std::int32_t)>(function)(
        text[0], text[1], value[2]);
  if (kinds == "sii")
    return reinterpret_cast<std::int32_t (*)(const char*, std::int32_t, std::int32_t)>(function)(
        text[0], value[1], value[2]);
  fail(std::string("no function of the library takes the arguments of ") + call.name);
}

// Runs the calls in a child that loads the library afresh in `directory`; returns the results.
std::string runCalls(const fs::path& library, const fs::path& directory, const std::string& text) {
  Call calls[32];
  const int count = parseCalls(text.c_str(), calls, 32);
  if (count <= 0) fail("malformed calls: " + text);
  for (int i = 0; i < count; ++i) {
    const auto found = exportTable().find(calls[i].name);
    if (found == exportTable().end()) fail(std::string("not an export: ") + calls[i].name);
    if (found->second.arguments != calls[i].argumentCount)
      fail(std::string("wrong argument count for ") + calls[i].name);
  }
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) fail("pipe failed");
  std::cout.flush();
  const pid_t child = ::fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string results;
    void* handle = nullptr;
    if (::chdir(directory.c_str()) == 0) handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) ::_exit(3);
    for (int i = 0; i < count; ++i) {
      void* function = ::dlsym(handle, calls[i].name);
      if (function == nullptr) ::_exit(4);
      if (i > 0) results += ',';
      results += std::to_string(invoke(function, calls[i]));
    }
    const bool written = ::write(pipeEnds[1], results.data(), results.size()) ==
                         static_cast<ssize_t>(results.size());
    ::_exit(written ? 0 : 5);
  }
  ::close(pipeEnds[1]);
  std::string results;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    results.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the calls did not complete (status " + std::to_string(status) + "): " + text);
  return results;
}

void place(const Input& input, const fs::path& directory) {
  const fs::path target = directory / input.name;
  fs::copy_file(input.source, target);
  if (input.cut) fs::resize_file(target, *input.cut);
}

// The chains of the conformance vectors. An input names a file of the profile or the file that
// an earlier vector of the profile produced; a vector that needs the remap file places it and
// names its directory when the library can be told one, and otherwise runs without it.
std::vector<Scenario> vectorScenarios(const fs::path& golden, const fs::path& out) {
  std::vector<Scenario> scenarios;
  std::map<std::string, fs::path> produced;  // "p0/f12" -> the file it wrote
  std::ifstream table(golden / "VECTORS.tsv");
  if (!table) fail("cannot read " + (golden / "VECTORS.tsv").string());
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("profile\t", 0) == 0) continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() < 6) fail("short line in VECTORS.tsv: " + line);
    const std::string& profile = fields[0];
    Scenario scenario{profile + "_" + fields[1], {}, fields[3]};
    for (const std::string& input : split(fields[2], ' ')) {
      const std::size_t equals = input.find('=');
      if (equals == std::string::npos) fail("bad input in VECTORS.tsv: " + input);
      const std::string name = input.substr(0, equals);
      const std::string key = input.substr(equals + 1);
      if (name == "@remap") {
        if (CONVERT_HAS_SET_REMAP_DIR) {
          scenario.inputs.push_back({"tm_data.c", golden / profile / key, {}});
          scenario.calls = "set_remap_dir(.); " + scenario.calls;
        }
        continue;
      }
      const auto earlier = produced.find(profile + "/" + key);
      scenario.inputs.push_back(
          {name,
           earlier != produced.end() ? earlier->second : golden / profile / (key + ".blk"),
           {}});
    }
    produced[profile + "/" + fields[1]] = out / "files" / scenario.id / fields[5];
    scenarios.push_back(scenario);
  }
  return scenarios;
}

// Identification on a few files, and runs that fail, refuse or carry state from call to call.
std::vector<Scenario> otherScenarios(const fs::path& golden, const fs::path& out) {
  const auto vectorFile = [&](const std::string& id, const char* name) {
    return out / "files" / id / name;
  };
  const std::string identify =
      "ck_fmid(in.blk); ck_vrsn(in.blk); ck_pbid(in.blk); vf_file(in.blk,28,16); "
      "vf_file(in.blk,28,133); vf_file(in.blk,29,0); vf_file(in.blk,30,0); vf_file(in.blk,7,0)";
  std::vector<Scenario> scenarios;
  for (const char* key : {"orig_z", "orig_u", "orig13_z", "f31", "zx"})
    scenarios.push_back({std::string("identify_p0_") + key,
                         {{"in.blk", golden / "p0" / (std::string(key) + ".blk"), {}}},
                         identify});
  for (const char* id : {"p0_f14", "p1_f70", "p2_f92"})
    scenarios.push_back(
        {std::string("identify_") + id, {{"in.blk", vectorFile(id, "out.blk"), {}}}, identify});
  scenarios.push_back({"identify_short", {{"in.blk", golden / "p0" / "orig_z.blk", 40}}, identify});
  scenarios.push_back(
      {"missing_inputs",
       {},
       "ck_fmid(none.blk); ck_vrsn(none.blk); ck_pbid(none.blk); vf_file(none.blk,28,16); "
       "decomp(none.blk,16); dec2(none.blk); cnvrt1(out.blk); convert2(out.blk); "
       "cnvrt13(out.blk,0); cnvrtbri(out.blk,1); cnvrt3(0); algn3(out.blk); "
       "cnvrt14(none.blk,out.blk,18); cnvrt4(none.blk,out.blk,48); cnvrt70(none.blk,out.blk,0)"});
  scenarios.push_back({"convert2_p0",
                       {{"in.blk", golden / "p0" / "orig_z.blk", {}}},
                       "decomp(in.blk,16); convert2(out.blk)"});
  // The stored-uncompressed flag, once set, stays set for the rest of the load.
  scenarios.push_back(
      {"stored_flag_kept",
       {{"u.blk", golden / "p1" / "orig_u.blk", {}}, {"z.blk", golden / "p1" / "orig_z.blk", {}}},
       "decomp(u.blk,16); decomp(z.blk,16); cnvrt1(out.blk)"});
  scenarios.push_back(
      {"restamp_257_and_temp",
       {{"in.blk", golden / "p2" / "orig_z.blk", {}}, {"temp.0", golden / "p2" / "f31.blk", {}}},
       "decomp(in.blk,16); cnvrt13(a.blk,257); cnvrtbri(b.blk,0)"});
  scenarios.push_back(
      {"same_file_refused",
       {{"in.blk", vectorFile("p0_f40", "out.blk"), {}}},
       "cnvrt41(in.blk,in.blk,0); cnvrtx22(in.blk,in.blk,0); cnvrt14(in.blk,in.blk,18)"});
  scenarios.push_back({"cut_short_cnvrt70",
                       {{"in.blk", vectorFile("p0_f61", "out.blk"), 100000}},
                       "cnvrt70(in.blk,out.blk,0)"});
  scenarios.push_back({"cut_short_cnvrtx20",
                       {{"in.blk", vectorFile("p1_f85", "out.blk"), 150000}},
                       "cnvrtx20(in.blk,out.blk,0)"});
  scenarios.push_back({"cut_short_decomp",
                       {{"in.blk", golden / "p0" / "orig_z.blk", 60000}},
                       "decomp(in.blk,16); cnvrt1(out.blk)"});
  scenarios.push_back({"cut_short_cnvrt4",
                       {{"in.blk", vectorFile("p2_f30", "out.blk"), 120000}},
                       "cnvrt4(in.blk,out.blk,48)"});
  return scenarios;
}

void record(const fs::path& library, const fs::path& golden, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out / "files");
  std::ofstream manifest(out / "manifest.tsv");
  std::vector<Scenario> scenarios = vectorScenarios(golden, out);
  for (Scenario& other : otherScenarios(golden, out)) scenarios.push_back(std::move(other));
  for (const Scenario& scenario : scenarios) {
    const fs::path inputs = out / "inputs" / scenario.id;
    const fs::path files = out / "files" / scenario.id;
    fs::create_directories(inputs);
    fs::create_directories(files);
    for (const Input& input : scenario.inputs) {
      place(input, inputs);
      place(input, files);
    }
    const std::string results = runCalls(library, files, scenario.calls);
    manifest << scenario.id << '\t' << scenario.calls << '\t' << results << '\n';
  }
  manifest.close();
  if (!manifest) fail("cannot write " + (out / "manifest.tsv").string());
  std::cout << "recorded " << scenarios.size() << " scenarios in " << out.string()
            << (CONVERT_HAS_SET_REMAP_DIR ? "" : " (remap vectors without the remap file)") << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: convert_record_scenarios LIBRARY GOLDEN_DIR OUT_DIR\n";
    return 2;
  }
  try {
    record(fs::absolute(argv[1]), fs::absolute(argv[2]), fs::absolute(argv[3]));
  } catch (const std::exception& error) {
    std::cerr << "convert_record_scenarios: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
