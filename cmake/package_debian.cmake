# Debian packages by CPack (`cpack -G DEB` in a build configured with the `package` preset), one
# per install component, in the usual split of a shared library:
#   libconvert0     runtime      the shared library (named after its SONAME, libconvert.so.0)
#   libconvert-dev  development  the header, the libconvert.so link, convert.pc and the CMake
#                                package files; depends on libconvert0 of the same version
#   blockconv       tool         the tool (the library linked in), its manual page, its bash
#                                completion, the example remap file and the documents
# The dependencies on the system's libraries come from dpkg-shlibdeps. The binaries are shipped
# stripped; their debug information goes to a -dbgsym package beside each (libconvert0-dbgsym,
# blockconv-dbgsym, .ddeb files), found by the debugger through the build-id, as the
# distribution's own packages do. scripts/check-debian-packages.sh builds, checks, installs and
# removes them.
set(CONVERT_PACKAGE_MAINTAINER "The convert developers <convert@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CONVERT_PACKAGE_HOMEPAGE "" CACHE STRING "The Homepage field of the Debian packages, if any")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # The packages install under /usr, and the tool and the library directory were set up for
  # CMAKE_INSTALL_PREFIX: only /usr gives the multiarch library directory and the right paths.
  message(STATUS "Debian packages want -DCMAKE_INSTALL_PREFIX=/usr (the package preset)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME convert)
set(CPACK_PACKAGE_VENDOR "The convert developers")
set(CPACK_PACKAGE_CONTACT "${CONVERT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONVERT_PACKAGE_MAINTAINER}")
if(CONVERT_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CONVERT_PACKAGE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The conventional file names: name_version_architecture.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack strips the binaries itself once it has copied their debug information out.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)

# What the library's two packages say of it.
list(LENGTH CONVERT_EXPORT_NAMES function_count)
set(about_library "The convert library identifies a host application's block files by their
header, expands their zero-run-compressed data and converts them from old
layouts to new ones, exact to the byte, through ${function_count} plain C functions.")

# The library's package is named after its SONAME, libconvert.so.<SOVERSION>.
get_target_property(soversion convert SOVERSION)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libconvert${soversion})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file: a program linked against this version asks for it or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "identification, expansion and conversion of block files
${about_library}
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libconvert-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "identification, expansion and conversion of block files (development)
${about_library}
.
This package holds the C header, the link to the shared library, the
pkg-config file and the CMake package files (find_package(convert)).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME blockconv)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "identify block files and carry them to newer layouts
blockconv identifies a host application's block files, expands their
zero-run-compressed data and upgrades them to newer layouts, one file, a
list or a whole tree at a time, with the remap file the newer layouts need.
It has the convert library linked in.")

# The control files of the library: ldconfig runs once, through its trigger, when the library
# is installed or removed. The maintainer scripts of its own stand in for the ones CPack would
# write, which call ldconfig themselves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)

# Each package's copyright file (the license in the machine-readable format) and changelog, in
# its own documentation directory. They belong to the packages only: a plain `cmake --install`
# leaves them out (EXCLUDE_FROM_ALL), and the documents stay in CMAKE_INSTALL_DOCDIR.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder_line "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\nCopyright[^\n]*\n\n" "" license_text "${license}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: convert

Files: *
Copyright: @copyright_holder@
License: Expat
@license_text@
" @ONLY)
# The changelog is written by hand; its newest entry names the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^convert \\(${PROJECT_VERSION}\\) ")
  message(AUTHOR_WARNING "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top")
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/runtime.lintian-overrides
  RENAME ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT runtime EXCLUDE_FROM_ALL)
# Compresses the manual page and the changelogs in the staging tree, as the packages want them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/compress.cmake)

include(CPack)
