# The .def files of TALVIN2.dll, made in the build folder from
# TALVIN_EXPORT_TABLE of include/talvin2.h by cmake/talvin2_def.c, a
# program of the build machine. The table is their one source: the names,
# ordinals and @bytes are written nowhere else.
#
# Sets TALVIN_EXPORT_DEFS_DIR (where they are), TALVIN_EXPORT_DEFS (their
# paths) and the target talvin2_defs that makes them. Included from
# src/CMakeLists.txt, in every tree: the native tree makes them too, so that
# the ctest exports.def_files checks them without Wine.
set(TALVIN_EXPORT_DEFS_DIR ${CMAKE_BINARY_DIR}/exports)
set(TALVIN_EXPORT_DEFS
  ${TALVIN_EXPORT_DEFS_DIR}/talvin2.def
  ${TALVIN_EXPORT_DEFS_DIR}/talvin2_implib.def
  ${TALVIN_EXPORT_DEFS_DIR}/talvin2_win64.def)

# The cross trees' compiler makes Windows programs; the generator runs here.
if(CMAKE_CROSSCOMPILING)
  find_program(TALVIN_BUILD_MACHINE_CC NAMES cc gcc clang
               DOC "C compiler of the build machine, for the generator of the .def files")
  if(NOT TALVIN_BUILD_MACHINE_CC)
    message(FATAL_ERROR "no C compiler for the build machine (cc, gcc or clang): "
                        "the .def files of TALVIN2.dll are made by a program of it")
  endif()
else()
  set(TALVIN_BUILD_MACHINE_CC ${CMAKE_C_COMPILER})
endif()

set(_talvin_def_generator ${TALVIN_EXPORT_DEFS_DIR}/talvin2_def${CMAKE_HOST_EXECUTABLE_SUFFIX})
file(MAKE_DIRECTORY ${TALVIN_EXPORT_DEFS_DIR})
add_custom_command(
  OUTPUT ${_talvin_def_generator}
  COMMAND ${TALVIN_BUILD_MACHINE_CC} -std=c99 -Wall -Wextra -Werror
          -I${PROJECT_SOURCE_DIR}/include -o ${_talvin_def_generator}
          ${PROJECT_SOURCE_DIR}/cmake/talvin2_def.c
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/talvin2_def.c ${PROJECT_SOURCE_DIR}/include/talvin2.h
  COMMENT "generator of the .def files (build machine)"
  VERBATIM)
add_custom_command(
  OUTPUT ${TALVIN_EXPORT_DEFS}
  COMMAND ${_talvin_def_generator} ${TALVIN_EXPORT_DEFS_DIR}
  DEPENDS ${_talvin_def_generator}
  COMMENT "TALVIN2.dll's .def files from TALVIN_EXPORT_TABLE"
  VERBATIM)
add_custom_target(talvin2_defs ALL DEPENDS ${TALVIN_EXPORT_DEFS})
