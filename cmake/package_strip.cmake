# Runs on cpack's staged tree before it is packed: drops the compiler's notes as
# Debian's own strip step does (cpack's strip keeps them).
file(GLOB_RECURSE staged_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/sorvane/sorvane")
foreach(p ${staged_programs})
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note "${p}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT staged_programs)
  message(FATAL_ERROR "package: no staged program under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
