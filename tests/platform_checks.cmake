# Included from tests/CMakeLists.txt.

# The scenarios that the Windows conformance host replays on convert.dll, run here on the shared
# library as a host loads it.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/exports.cmake)
convert_write_exports_header(${CMAKE_CURRENT_BINARY_DIR}/windows/convert_export_list.h)
add_executable(convert_record_scenarios windows/record_scenarios.cpp windows/calls.c)
target_include_directories(convert_record_scenarios PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows
                           ${CMAKE_CURRENT_BINARY_DIR}/windows)
target_link_libraries(convert_record_scenarios PRIVATE ${CMAKE_DL_LIBS} convert_warnings)
add_dependencies(convert_record_scenarios convert)
add_test(NAME conformance_scenarios_recorded
  COMMAND convert_record_scenarios $<TARGET_FILE:convert> ${CMAKE_CURRENT_SOURCE_DIR}/data/golden
          ${CMAKE_CURRENT_BINARY_DIR}/conformance-scenarios)

# The public header compiles as strict C99, and a C program links against the library.
add_executable(convert_header_c99 header_c99.c)
set_target_properties(convert_header_c99 PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                      C_EXTENSIONS OFF)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(convert_header_c99 PRIVATE -pedantic-errors -Wall -Wextra -Werror)
endif()
target_link_libraries(convert_header_c99 PRIVATE convert)
# A library built with clang's undefined-behaviour sanitizer calls the C++ half of its runtime
# (the function-type checks), which only the C++ driver links; the program stays C.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  set_target_properties(convert_header_c99 PROPERTIES LINKER_LANGUAGE CXX)
endif()
add_test(NAME header_c99 COMMAND convert_header_c99)

# The installed tree used through find_package and pkg-config, and the project added to another
# with add_subdirectory. Sanitizer builds leave these out: their library needs the sanitizers'
# runtime in every program that links it.
if(CONVERT_INSTALL AND NOT CONVERT_SANITIZED)
  foreach(mode IN ITEMS install subproject)
    add_test(NAME consumer_${mode}
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
              -DGENERATOR=${CMAKE_GENERATOR} -DMODE=${mode}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/check_consumers.cmake)
  endforeach()
endif()
