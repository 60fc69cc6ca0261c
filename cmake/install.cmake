# Install rules: the public header, the shared library, the tool, the example remap file and the
# license in their GNU places, and the package files that let other projects find the library
# through find_package(convert 0.1 CONFIG) (target convert::convert) or pkg-config (convert.pc).
# Three components, one per Debian package (cmake/package_debian.cmake): runtime, the shared
# library (libconvert0); development, what a project builds against (libconvert-dev); tool, the
# tool with its manual page, completion, example remap file and documents (blockconv). A plain
# `cmake --install` installs all three.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CONVERT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/convert
    CACHE STRING "Where convertConfig.cmake is installed, relative to the prefix")

install(TARGETS convert EXPORT convertTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/convert
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The tool has the library linked in (convert_static, which is not installed): it runs from any
# prefix and looks for no library of its own at start-up.
install(TARGETS blockconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

# The tool's manual page and bash completion, written at build time from its command definitions.
if(DEFINED BLOCKCONV_MAN_PAGE)
  install(FILES ${BLOCKCONV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${BLOCKCONV_COMPLETION} RENAME blockconv
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tool)
endif()

if(WIN32)
  # The module-definition file that gives the plain names their fixed ordinals, beside the
  # import library, for hosts that make their own import library or check the ordinals.
  install(FILES ${PROJECT_BINARY_DIR}/src/convert.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/examples/tm_data.c)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/tm_data.c
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tool)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)

install(EXPORT convertTargets NAMESPACE convert:: DESTINATION ${CONVERT_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/convertConfig.cmake.in
  ${PROJECT_BINARY_DIR}/convertConfig.cmake
  INSTALL_DESTINATION ${CONVERT_INSTALL_CMAKEDIR})
# 0.x releases promise nothing to one another: a request for 0.1 takes any 0.1.z.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/convertConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/convertConfig.cmake ${PROJECT_BINARY_DIR}/convertConfigVersion.cmake
  DESTINATION ${CONVERT_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the prefix found from the file's own place, so that a tree installed with
# `cmake --install --prefix` or moved afterwards still describes itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CONVERT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CONVERT_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(CONVERT_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(CONVERT_PC_PREFIX "\${pcfiledir}/${up}")
  set(CONVERT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(CONVERT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/convert.pc.in ${PROJECT_BINARY_DIR}/convert.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/convert.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
