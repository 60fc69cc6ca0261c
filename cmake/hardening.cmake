# The hardening of the shipped binaries, in one INTERFACE target that the library's objects, the
# shared library and the tool link: convert_hardening.
#
# ELF (Linux and the like): the strong stack protector, the checked forms of the C library's
# string and memory functions (_FORTIFY_SOURCE, only where optimisation is on: without it the C
# library warns and checks nothing), full RELRO (relocations done at start-up, then the tables
# made read-only) and position-independent executables. Sanitizer builds keep the first and
# the last two but not _FORTIFY_SOURCE, whose checked functions hide the calls the sanitizers
# intercept. Windows (MinGW): the address-space layout randomisation and no-execute marks of the
# PE header (--dynamicbase, --nxcompat); --high-entropy-va does not apply to 32-bit images.
# scripts/check-hardening.sh reads the built files and fails when one of these is missing.
option(CONVERT_HARDENING "Build the library and the tool with the hardening flags" ON)

add_library(convert_hardening INTERFACE)
if(NOT CONVERT_HARDENING OR MSVC OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

if(WIN32)
  target_link_options(convert_hardening INTERFACE LINKER:--dynamicbase LINKER:--nxcompat)
elseif(NOT APPLE)
  target_compile_options(convert_hardening INTERFACE -fstack-protector-strong)
  if(NOT CONVERT_SANITIZED)
    # Level 3 where the compiler and C library know it; they fall back to level 2 otherwise.
    # Undefined first, so that a level already in the flags gives no redefinition warning.
    target_compile_options(convert_hardening INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  endif()
  target_link_options(convert_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
  # Every executable position-independent: -fPIE for its objects and -pie for its link.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
