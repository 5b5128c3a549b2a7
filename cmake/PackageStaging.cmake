# CPack runs this after it staged the packages' files and before it packs them. The programs
# lose the compiler's .comment section, as Debian's own packages do; every file gets
# SOURCE_DATE_EPOCH (the commit's time) as its time, so that two builds pack the same bytes.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(TOUCH touch REQUIRED)
  execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec ${TOUCH} -h -d
                          @$ENV{SOURCE_DATE_EPOCH} {} + COMMAND_ERROR_IS_FATAL ANY)
endif()
