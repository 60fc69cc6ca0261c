# The Windows package: a ZIP made by CPack from the cross build (cpack -G ZIP in the build
# directory), holding what `cmake --install` puts in a prefix:
#   bin/       convert.dll, blockconv.exe (stripped; their .debug files are the component
#              "debug", installed only on request and not in the ZIP)
#   lib/       convert.lib (MSVC-style linkers), libconvert.dll.a (MinGW), convert.def (the
#              names and ordinals), cmake/convert/ (find_package), pkgconfig/convert.pc
#   include/   convert/convert.h
#   share/doc/convert/  README.md, LICENSE, examples/tm_data.c
# all under one directory, convert-<version>-win32/. scripts/check-windows-package.sh builds it,
# checks its list of files and links and runs programs against what it unpacks to.
if(NOT CONVERT_INSTALL)
  return()
endif()

set(CPACK_PACKAGE_NAME convert)
set(CPACK_PACKAGE_VENDOR "${CONVERT_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Identification, zero-run expansion and layout conversion of block files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME convert-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One archive of everything a plain install writes: the runtime and the development files.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
