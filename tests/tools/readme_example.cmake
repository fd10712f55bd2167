# Compiles and runs the C example of the top-level README exactly as it stands there, against the
# built library, so the README cannot drift from the header.
#   cmake -DREADME=... -DCC=... -DFLAGS=... -DINCLUDE=... -DLIBRARY=... -DWORK=... \
#         -P readme_example.cmake
file(READ ${README} text)
string(FIND "${text}" "## Using the library from C" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README has no section 'Using the library from C'")
endif()
string(SUBSTRING "${text}" ${section} -1 text)
string(FIND "${text}" "```c\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "the section has no ```c block")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n```" end)
string(SUBSTRING "${text}" 0 ${end} example)

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/readme_example.c "${example}\n")
get_filename_component(library_dir ${LIBRARY} DIRECTORY)
separate_arguments(extra_flags UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND ${CC} -std=c11 -Wall -Wextra -Werror ${extra_flags} -I${INCLUDE}
          ${WORK}/readme_example.c
          ${LIBRARY} -Wl,-rpath,${library_dir} -o ${WORK}/readme_example
  RESULT_VARIABLE compiled ERROR_VARIABLE errors)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "the README's C example does not compile:\n${errors}")
endif()
execute_process(COMMAND ${WORK}/readme_example RESULT_VARIABLE ran OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the README's C example failed (${ran}):\n${output}${errors}")
endif()
if(NOT output MATCHES "^latency [0-9]+ frames")
  message(FATAL_ERROR "the README's C example printed '${output}'")
endif()
message(STATUS "README C example: ${output}")
