# Writes OUT, the header with the build date the About box shows: the date
# of the sources built, so that a build of the same commit is the same.
# SOURCE_DATE_EPOCH when it is set, else the date of the commit checked out
# (SOURCE is the checkout), else the time of this build. In UTC.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
endif()
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP day "%b %d %Y" UTC)
string(TIMESTAMP clock "%H:%M:%S" UTC)
set(text "#define VARNEL_BUILD_DATE \"${day}\"\n#define VARNEL_BUILD_TIME \"${clock}\"\n")
# Rewritten only when it changes: what includes it is not rebuilt for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
