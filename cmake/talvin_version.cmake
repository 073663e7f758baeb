# The kit's version: the one VERSION of the top-level project(), as the
# generated header talvin_version.h (target talvin_version) and as a
# Windows version resource in every DLL and program a user gets.
#
# TALVIN_VERSION_OVERRIDE is for test builds only: the upgrade test needs a
# package that calls itself older than the one it upgrades to.
set(TALVIN_VERSION_OVERRIDE "" CACHE STRING "test builds only: a version other than the project's")
if(TALVIN_VERSION_OVERRIDE)
  set(TALVIN_VERSION ${TALVIN_VERSION_OVERRIDE})
else()
  set(TALVIN_VERSION ${PROJECT_VERSION})
endif()
# MINOR and PATCH below 100: TALVIN_VERSION_NUMBER packs them two digits each.
if(NOT TALVIN_VERSION MATCHES "^([0-9]+)\\.([0-9]?[0-9])\\.([0-9]?[0-9])$")
  message(FATAL_ERROR "the version must be MAJOR.MINOR.PATCH (MINOR and PATCH below 100), not '${TALVIN_VERSION}'")
endif()
set(TALVIN_VERSION_MAJOR ${CMAKE_MATCH_1})
set(TALVIN_VERSION_MINOR ${CMAKE_MATCH_2})
set(TALVIN_VERSION_PATCH ${CMAKE_MATCH_3})

set(TALVIN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvin_version.h.in ${TALVIN_GENERATED_DIR}/talvin_version.h @ONLY)
add_library(talvin_version INTERFACE)
target_include_directories(talvin_version INTERFACE ${TALVIN_GENERATED_DIR})

# talvin_version_resource(<target> <file name> <description>): a version
# resource (file and product version, product name, description, original
# file name) linked into the target, and the target sees talvin_version.h.
# Targets that are not built in this tree are passed over, so the call
# list stays one for both widths.
function(talvin_version_resource target file description)
  if(NOT TARGET ${target})
    return()
  endif()
  target_link_libraries(${target} PRIVATE talvin_version)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(TALVIN_RC_FILETYPE VFT_DLL)
  else()
    set(TALVIN_RC_FILETYPE VFT_APP)
  endif()
  set(TALVIN_RC_FILE ${file})
  string(REGEX REPLACE "\\.[^.]*$" "" TALVIN_RC_INTERNAL ${file})
  set(TALVIN_RC_DESCRIPTION ${description})
  set(rc ${TALVIN_GENERATED_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS ${TALVIN_GENERATED_DIR}/talvin_version.h)
endfunction()
