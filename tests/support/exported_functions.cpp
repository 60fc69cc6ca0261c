#include "exported_functions.h"

#include <functional>
#include <map>
#include <stdexcept>

#include "convert/convert.h"

namespace convert::test {
namespace {

using Invoke = std::function<std::int32_t(const Arguments&)>;

std::int32_t number(const std::string& text) { return static_cast<std::int32_t>(std::stol(text)); }

Invoke onePath(std::int32_t (*function)(const char*)) {
  return [function](const Arguments& a) { return function(a.at(0).c_str()); };
}
Invoke pathAndNumber(std::int32_t (*function)(const char*, std::int32_t)) {
  return [function](const Arguments& a) { return function(a.at(0).c_str(), number(a.at(1))); };
}
Invoke twoPaths(std::int32_t (*function)(const char*, const char*, std::int32_t)) {
  return [function](const Arguments& a) {
    return function(a.at(0).c_str(), a.at(1).c_str(), number(a.at(2)));
  };
}

const std::map<std::string, Invoke>& functions() {
  static const std::map<std::string, Invoke> table{
      {"decomp", pathAndNumber(decomp)},
      {"dec2", onePath(dec2)},
      {"cnvrt13", pathAndNumber(cnvrt13)},
      {"cnvrtbri", pathAndNumber(cnvrtbri)},
      {"cnvrt1", onePath(cnvrt1)},
      {"convert1", onePath(convert1)},
      {"cnvrt2", onePath(cnvrt2)},
      {"convert2", onePath(convert2)},
      {"cnvrt14", twoPaths(cnvrt14)},
      {"cnvrt3", [](const Arguments& a) { return cnvrt3(number(a.at(0))); }},
      {"algn3", onePath(algn3)},
      {"cnvrt4", twoPaths(cnvrt4)},
      {"cnvrt41", twoPaths(cnvrt41)},
      {"cnvrt5", twoPaths(cnvrt5)},
      {"cnvrt6", twoPaths(cnvrt6)},
      {"cnvrt61", twoPaths(cnvrt61)},
      {"cnvrt70", twoPaths(cnvrt70)},
      {"cnvrtx10", twoPaths(cnvrtx10)},
      {"cnvrtx15", twoPaths(cnvrtx15)},
      {"cnvrtx20", twoPaths(cnvrtx20)},
      {"cnvrtx21", twoPaths(cnvrtx21)},
      {"cnvrtx22", twoPaths(cnvrtx22)},
  };
  return table;
}

}  // namespace

bool isExportedConverter(const std::string& name) { return functions().count(name) != 0; }

std::int32_t callExport(const std::string& name, const Arguments& arguments) {
  const auto function = functions().find(name);
  if (function == functions().end()) throw std::invalid_argument("no function named " + name);
  return function->second(arguments);
}

}  // namespace convert::test
