# Installs the build in BUILD_DIR into a temporary prefix and builds and runs the consumer
# project against it, once through find_package and once through pkg-config; then builds the
# consumer with convert added as a subdirectory of a project that has no GoogleTest.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DGENERATOR=... [-DMODE=install|subproject] -P check_consumers.cmake
string(RANDOM LENGTH 8 suffix)
if(DEFINED ENV{TMPDIR})
  set(work $ENV{TMPDIR}/convert-consumers-${suffix})
else()
  set(work /tmp/convert-consumers-${suffix})
endif()
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${work})
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed: ${command}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

set(consumer ${SOURCE_DIR}/tests/consumer)
if(MODE STREQUAL "subproject")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${work}/subproject -G ${GENERATOR}
      -DCONVERT_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  run(${CMAKE_COMMAND} --build ${work}/subproject --target consumer)
  run(${work}/subproject/consumer)
else()
  set(prefix ${work}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  list(SORT installed)
  list(JOIN installed "\n  " listing)
  message(STATUS "installed:\n  ${listing}")
  foreach(expected IN ITEMS include/convert/convert.h bin/blockconv share/doc/convert/LICENSE)
    if(NOT EXISTS ${prefix}/${expected})
      file(REMOVE_RECURSE ${work})
      message(FATAL_ERROR "the install lacks ${expected}")
    endif()
  endforeach()
  # The installed tool runs from the prefix.
  run(${prefix}/bin/blockconv steps)
  file(GLOB_RECURSE pc_file ${prefix}/*/convert.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)

  run(${CMAKE_COMMAND} -S ${consumer} -B ${work}/with-find-package -G ${GENERATOR}
      -DCONVERT_FIND_WITH=find_package -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${work}/with-find-package)
  run(${work}/with-find-package/consumer)

  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
      ${CMAKE_COMMAND} -S ${consumer} -B ${work}/with-pkg-config -G ${GENERATOR}
      -DCONVERT_FIND_WITH=pkg-config)
  run(${CMAKE_COMMAND} --build ${work}/with-pkg-config)
  run(${work}/with-pkg-config/consumer)
endif()
file(REMOVE_RECURSE ${work})
