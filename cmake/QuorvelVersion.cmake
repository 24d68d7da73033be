# The project version, handed to the code as QuorvelVersion.h (target quorvel-version)
# and to the Windows programs as their version resource.
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/QuorvelVersion.h @ONLY)
add_library(quorvel-version INTERFACE)
target_include_directories(quorvel-version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# Gives a Windows program its version block (file and product version), as
# Explorer shows it under Properties > Details.
function(quorvel_version_resource target name description)
  set(QUORVEL_RC_NAME ${name})
  set(QUORVEL_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_libraries(${target} PRIVATE quorvel-version)
endfunction()
