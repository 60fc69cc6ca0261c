# Builds that do not depend on where they happen: two build trees of one commit, at any two paths,
# give the same libconvert.so and blockconv byte for byte (scripts/check-reproducible.sh builds
# twice and compares). The compiler writes the source and build directories into the debug
# information (the compilation directory, the file names) and into __FILE__; both are mapped
# to fixed names, the build tree last so that it wins where it lies inside the source tree. No
# source uses __DATE__ or __TIME__, and the linker's build-id is a hash of the linked contents.
# Debug builds keep the full paths, so that a debugger run in the tree finds the sources.
if(NOT CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
