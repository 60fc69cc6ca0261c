// The outcome of one file of `blockconv upgrade`, as its JSON line says it: "status" converted,
// skipped or failed; a failure carries "error": {"kind", "message"} with one of a fixed set of
// kinds, so that a record of a batch can be sorted without reading the messages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace blockconv {

enum class FailureKind {
  input,   // IN cannot be read, is no block file, or of no layout the steps know
  route,   // no steps lead from IN's layout to the target
  remap,   // the route needs a remap file, or the one named cannot be used
  exists,  // OUT (or the backup of an IN replaced in place) exists
  output,  // OUT or its directory cannot take the result (a directory, a link, IN itself)
  step,    // a step failed, or its input or result is not of the layout expected
  io,      // reading or writing failed (the staging file, OUT)
};

inline const char* kindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::input:
      return "input";
    case FailureKind::route:
      return "route";
    case FailureKind::remap:
      return "remap";
    case FailureKind::exists:
      return "exists";
    case FailureKind::output:
      return "output";
    case FailureKind::step:
      return "step";
    case FailureKind::io:
      return "io";
  }
  return "io";
}

// Every kind, in the order the documentation lists them.
inline constexpr FailureKind kFailureKinds[] = {
    FailureKind::input,  FailureKind::route, FailureKind::remap, FailureKind::exists,
    FailureKind::output, FailureKind::step,  FailureKind::io};

inline void setFailure(nlohmann::json& outcome, FailureKind kind, const std::string& message) {
  outcome["ok"] = false;
  outcome["status"] = "failed";
  outcome["error"] = {{"kind", kindName(kind)}, {"message", message}};
}

// The message of a failed outcome; empty for one that did not fail.
inline std::string failureMessage(const nlohmann::json& outcome) {
  const auto error = outcome.find("error");
  if (error == outcome.end() || !error->is_object()) return {};
  return error->value("message", std::string());
}

inline bool skipped(const nlohmann::json& outcome) { return outcome.value("skipped", false); }

}  // namespace blockconv
