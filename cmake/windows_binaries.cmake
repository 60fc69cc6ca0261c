# What the shipped Windows binaries carry besides their code, for convert.dll and blockconv.exe:
# - a version resource (cmake/version.rc.in) with the project's version, the license's holder
#   and the file's own name, compiled by the resource compiler (MinGW's windres);
# and with MinGW:
# - no link timestamp, so that two builds of one commit give the same bytes;
# - their debug information split off into <file>.debug beside them, the binary itself
#   stripped and pointing to it by a debug link (installed in the component "debug", which the
#   ZIP leaves out);
# and, for the library, convert.lib: an import library for MSVC-style linkers, made from the
# module-definition file. scripts/check-windows-build.sh and scripts/check-windows-package.sh
# read all of it back from the built and the packaged files.
enable_language(RC)
include(GNUInstallDirs)

# The holder named by the license's copyright line: "Copyright (c) 2026 The convert developers".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE CONVERT_COPYRIGHT LIMIT_COUNT 1
     REGEX "^Copyright \\(c\\) [0-9]+ ")
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" CONVERT_COPYRIGHT_HOLDER "${CONVERT_COPYRIGHT}")
if(CONVERT_COPYRIGHT_HOLDER STREQUAL "")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holder>\"")
endif()

find_program(CONVERT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)

# Gives TARGET, an executable or a shared library, its version resource saying DESCRIPTION, its
# reproducible link and its split debug information.
function(convert_windows_binary target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(CONVERT_RC_FILE_TYPE 2) # VFT_DLL
    set(CONVERT_RC_FILE_NAME ${target}.dll)
  else()
    set(CONVERT_RC_FILE_TYPE 1) # VFT_APP
    set(CONVERT_RC_FILE_NAME ${target}.exe)
  endif()
  set(CONVERT_RC_INTERNAL_NAME ${target})
  set(CONVERT_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})

  # The rest is for the GNU linker and binutils of MinGW.
  if(NOT MINGW)
    return()
  endif()
  target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)

  # Debug link and strip in one pass, so the binary is never left stripped without its link.
  # objcopy writes the time of its run into the PE header of what it writes unless
  # SOURCE_DATE_EPOCH says otherwise: 0, as the linker left it.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
  if(CONVERT_INSTALL)
    install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT debug EXCLUDE_FROM_ALL)
  endif()
endfunction()

# Makes convert.lib for TARGET from its module-definition file DEF (the decorated names with
# their ordinals): with -k a caller's _name@bytes is bound to the plain name the DLL exports.
# llvm-dlltool's import objects carry the SafeSEH mark that an MSVC-style linker requires by
# default, which the MinGW import library lacks.
function(convert_msvc_import_library target def)
  if(NOT CONVERT_LLVM_DLLTOOL)
    message(WARNING "llvm-dlltool not found: no convert.lib for MSVC-style linkers")
    return()
  endif()
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${target}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CONVERT_LLVM_DLLTOOL} -m i386 -k -d ${def} -D $<TARGET_FILE_NAME:${target}> -l ${lib}
    DEPENDS ${def}
    COMMENT "Making ${target}.lib, the import library for MSVC-style linkers"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  if(CONVERT_INSTALL)
    install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
endfunction()
