# Writes a help2man include file with the help of every calvo-cli command, so
# that the manual page shows each command's options as --help does.
#   cmake -DCLI=path/to/calvo-cli -DOUTPUT=file.h2m -P CliCommands.cmake
# The commands are those that 'calvo-cli --help' lists.

function(run_help out)
  execute_process(COMMAND ${CLI} ${ARGN} --help
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    string(JOIN " " shown ${ARGN})
    message(FATAL_ERROR "calvo-cli ${shown} --help failed (${result}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as roff lines kept as they are (no filling), so that option
# columns stay aligned.
function(to_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(top)
string(REGEX MATCH "\nCommands:\n(.*)" _ "${top}")
set(listing "${CMAKE_MATCH_1}")
# The listing ends at the first blank line.
string(FIND "${listing}" "\n\n" end)
string(SUBSTRING "${listing}" 0 ${end} listing)
string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" names "${listing}")
set(commands)
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  list(APPEND commands ${name})
endforeach()
list(REMOVE_DUPLICATES commands)
if(NOT commands)
  message(FATAL_ERROR "calvo-cli --help lists no commands")
endif()

set(section "[COMMAND OPTIONS]\n")
foreach(command IN LISTS commands)
  run_help(help ${command})
  to_roff("${help}" help)
  string(APPEND section ".SS \"${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${section}")
