# Runs make_examples (TOOL) into a fresh directory (OUT) and compares what it writes with the
# committed files in EXPECTED, byte for byte.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_examples failed: ${rc}")
endif()
foreach(name original.blk tm_data.c)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${EXPECTED}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${EXPECTED}/${name} is not what make_examples writes")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
message(STATUS "examples/ is what make_examples writes")
