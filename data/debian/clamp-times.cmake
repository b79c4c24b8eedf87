# Runs in CPack after the staging install: every file and folder of the
# package is dated SOURCE_DATE_EPOCH (the last commit or the changelog's
# entry, as `make deb` sets it), so that the same sources always give the
# same package, as Debian's reproducible builds expect. Without it the dates are the build's own.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
