# Installs the build in BUILD_DIR into a temporary prefix and builds and runs the consumer
# project against it, once through find_package and once through pkg-config; then builds the
# consumer with convert added as a subdirectory of a project that has no GoogleTest. Each
# consumer is also installed and run from its own prefix, where the loader finds the library as
# the README says: the find_package one through the rpath of CMAKE_INSTALL_RPATH_USE_LINK_PATH
# with no LD_LIBRARY_PATH, the pkg-config one (no rpath) through LD_LIBRARY_PATH.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DGENERATOR=... [-DMODE=install|subproject] -P check_consumers.cmake
string(RANDOM LENGTH 8 suffix)
if(DEFINED ENV{TMPDIR})
  set(work $ENV{TMPDIR}/convert-consumers-${suffix})
else()
  set(work /tmp/convert-consumers-${suffix})
endif()
file(MAKE_DIRECTORY ${work})

function(fail message)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${message}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    fail("failed: ${command}\n${out}\n${err}")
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
  # Stripped, as the README installs it: the consumers below run against the stripped library.
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  list(SORT installed)
  list(JOIN installed "\n  " listing)
  message(STATUS "installed:\n  ${listing}")
  foreach(expected IN ITEMS include/convert/convert.h bin/blockconv share/doc/convert/LICENSE)
    if(NOT EXISTS ${prefix}/${expected})
      fail("the install lacks ${expected}")
    endif()
  endforeach()
  find_program(READELF readelf)
  if(READELF)
    file(GLOB binaries ${prefix}/lib*/libconvert.so.*.*.* ${prefix}/lib*/*/libconvert.so.*.*.*)
    if(NOT binaries)
      fail("the install lacks libconvert.so")
    endif()
    foreach(binary IN LISTS binaries ITEMS ${prefix}/bin/blockconv)
      execute_process(COMMAND ${READELF} -SW ${binary} OUTPUT_VARIABLE sections)
      if(sections MATCHES "\\.symtab|\\.debug_")
        fail("${binary} is not stripped")
      endif()
    endforeach()
  endif()
  # The installed tool runs from the prefix.
  run(${prefix}/bin/blockconv steps)
  file(GLOB_RECURSE pc_file ${prefix}/*/convert.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  get_filename_component(lib_dir "${pc_dir}" DIRECTORY)

  run(${CMAKE_COMMAND} -S ${consumer} -B ${work}/with-find-package -G ${GENERATOR}
      -DCONVERT_FIND_WITH=find_package -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_INSTALL_RPATH_USE_LINK_PATH=ON)
  run(${CMAKE_COMMAND} --build ${work}/with-find-package)
  run(${work}/with-find-package/consumer)
  run(${CMAKE_COMMAND} --install ${work}/with-find-package --prefix ${work}/app-rpath)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${work}/app-rpath/bin/consumer)

  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
      ${CMAKE_COMMAND} -S ${consumer} -B ${work}/with-pkg-config -G ${GENERATOR}
      -DCONVERT_FIND_WITH=pkg-config)
  run(${CMAKE_COMMAND} --build ${work}/with-pkg-config)
  run(${work}/with-pkg-config/consumer)
  run(${CMAKE_COMMAND} --install ${work}/with-pkg-config --prefix ${work}/app-plain)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${work}/app-plain/bin/consumer)
endif()
file(REMOVE_RECURSE ${work})
