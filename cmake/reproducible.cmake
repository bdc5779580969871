# The same commit builds to the same bytes on any machine, in any folder, at any time, so that
# anyone can check a published release against the source. What would differ is left out: link
# time stamps, and the source and build folders in debug information and assertion texts.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/tolva/src>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/tolva/build>)

# The instant every dated output says it was made: the commit's time, or what the caller set.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TOLVA_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE TOLVA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result OR NOT TOLVA_SOURCE_DATE_EPOCH)
    set(TOLVA_SOURCE_DATE_EPOCH 0)
  endif()
endif()

# Dates the build writes itself (string(TIMESTAMP) reads this) are the commit's, not today's.
set(ENV{SOURCE_DATE_EPOCH} ${TOLVA_SOURCE_DATE_EPOCH})

# tools/reproduce.py rebuilds with the same instant.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/source-date-epoch.txt CONTENT "${TOLVA_SOURCE_DATE_EPOCH}\n")
