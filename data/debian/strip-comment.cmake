# Runs in CPack after the staging install: CPack's strip keeps the compiler's
# .comment section, which a Debian binary leaves out.
file(GLOB_RECURSE binaries "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${CPACK_STRIP}" --remove-section=.comment --remove-section=.note "${binary}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
