# Sourced, from the root of the source tree, by the scripts that check what a build made against
# the project's own definitions:
#   version  the project's version, x.y.z, from the project() call of CMakeLists.txt;
#   exports  the export list of src/CMakeLists.txt, "name:ordinal" a line in its order.
version=$(sed -n 's/^project(convert VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
exports=$(sed -n '/^set(CONVERT_EXPORTS/,/^)/p' src/CMakeLists.txt |
  grep -oE '^  [a-z0-9_]+:[0-9]+' | tr -d ' ')
