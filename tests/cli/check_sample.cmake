# Regenerates the sample under its own name (which the file carries) in a
# scratch folder and compares it byte for byte with the committed one.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH}/sample.mac RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_sample failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/sample.mac ${SAMPLE}
                RESULT_VARIABLE different)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT different EQUAL 0)
  message(FATAL_ERROR "examples/sample.mac is not what make_sample makes; regenerate it")
endif()
