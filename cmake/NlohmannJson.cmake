# nlohmann/json, the JSON library of the command-line tool and its tests: headers
# only (Debian: nlohmann-json3-dev), so the host's copy serves every target.
#
# A cross build (mingw-w64, the Pi's) looks for packages only in its own sysroot,
# which hides the host's /usr/share/cmake/nlohmann_json. The headers are then taken
# from the host's /usr/include, but never by naming that folder to the compiler: it
# would put the host's C library headers before the cross compiler's own. A folder in
# the build holds a link to nlohmann/ alone, and the target names that folder.
find_package(nlohmann_json 3.10 CONFIG QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(QUORVEL_NLOHMANN_JSON_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QUORVEL_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found (Debian: apt-get install nlohmann-json3-dev)")
  endif()
  set(included ${CMAKE_BINARY_DIR}/nlohmann-json)
  file(MAKE_DIRECTORY ${included})
  file(CREATE_LINK ${QUORVEL_NLOHMANN_JSON_DIR}/nlohmann ${included}/nlohmann SYMBOLIC COPY_ON_ERROR)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${included})
endif()
