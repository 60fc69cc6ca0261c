# The shipped library carries the file seam without the tests' fault hook: its symbol table
# names the seam's functions (so the check sees the objects it is meant to) and nothing of the
# hook's namespace.
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
if(NOT listing MATCHES "7convert2io4open")
  message(FATAL_ERROR "${LIBRARY} has no symbols of the file seam; the check cannot tell")
endif()
if(listing MATCHES "7convert2io4seam")
  message(FATAL_ERROR "${LIBRARY} contains the tests' fault hook")
endif()
message(STATUS "${LIBRARY}: the file seam without the fault hook")
