# Fails when a file of the core (src/) includes a browser's header: the web page's
# serial device and sleep live in web/device, outside the core, so that the core
# builds the same for every front end. Run with -DSOURCE_DIR=<the checkout>.
file(GLOB_RECURSE core_files ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(offenders "")
foreach(file IN LISTS core_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]emscripten")
  if(includes)
    list(APPEND offenders ${file})
  endif()
endforeach()
list(LENGTH core_files checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no file of the core found under ${SOURCE_DIR}/src")
endif()
if(offenders)
  message(FATAL_ERROR "the core includes a browser header in: ${offenders}")
endif()
