# Writes OUTPUT, a C header that lists the library's exports (CONVERT_EXPORTS, name:ordinal:
# arguments) as an X-macro, so that the programs that check the export table follow the list.
function(convert_write_exports_header output)
  set(lines "")
  set(has_set_remap_dir 0)
  list(LENGTH CONVERT_EXPORTS count)
  foreach(entry IN LISTS CONVERT_EXPORTS)
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 arguments)
    string(APPEND lines "  X(${name}, ${ordinal}, ${arguments}) \\\n")
    if(name STREQUAL "set_remap_dir")
      set(has_set_remap_dir 1)
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT [[
/* Generated from the library's export list; X(name, ordinal, arguments) per function. */
#ifndef CONVERT_EXPORT_LIST_H
#define CONVERT_EXPORT_LIST_H

#define CONVERT_EXPORT_COUNT @count@
/* 1 when the library can be told the directory of its remap file "tm_data.c". */
#define CONVERT_HAS_SET_REMAP_DIR @has_set_remap_dir@

#define CONVERT_EXPORT_LIST(X) \
@lines@
#endif
]] @ONLY)
endfunction()
