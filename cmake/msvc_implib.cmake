# TALVIN2.lib, the import library an MSVC host links (cl host.c TALVIN2.lib),
# and TALVIN2.def, the list it is made from, beside TALVIN2.dll in bin/
# (a copy of the .def file the build made from the export table).
#
# llvm-dlltool writes the short import format of Microsoft's own lib.exe,
# which link.exe and lld-link take with /SAFESEH (their 32-bit default);
# mingw's dlltool writes whole objects without SEH tables, which /SAFESEH
# refuses. 32-bit: the symbols keep the decoration cl gives the stdcall
# prototypes of talvin2.h (_Start@0, _NewPos@36), and -k makes each import
# the plain exported name. 64-bit has no decoration.
#
# Included from the root CMakeLists.txt after src/, in the cross builds only.
find_program(TALVIN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15)
if(NOT TALVIN_LLVM_DLLTOOL)
  message(WARNING "llvm-dlltool not found (Debian package llvm): no TALVIN2.lib for MSVC hosts")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_talvin_msvc_def ${TALVIN_EXPORT_DEFS_DIR}/talvin2_win64.def)
  set(_talvin_msvc_flags -m i386:x86-64)
else()
  set(_talvin_msvc_def ${TALVIN_EXPORT_DEFS_DIR}/talvin2_implib.def)
  set(_talvin_msvc_flags -m i386 -k)
endif()

add_custom_command(
  OUTPUT ${TALVIN_BIN_DIR}/TALVIN2.lib ${TALVIN_BIN_DIR}/TALVIN2.def
  COMMAND ${CMAKE_COMMAND} -E copy ${_talvin_msvc_def} ${TALVIN_BIN_DIR}/TALVIN2.def
  COMMAND ${TALVIN_LLVM_DLLTOOL} ${_talvin_msvc_flags} -d ${TALVIN_BIN_DIR}/TALVIN2.def
          -D TALVIN2.dll -l ${TALVIN_BIN_DIR}/TALVIN2.lib
  DEPENDS ${_talvin_msvc_def}
  COMMENT "MSVC import library TALVIN2.lib and TALVIN2.def"
  VERBATIM)
add_custom_target(talvin2_msvc_implib ALL
  DEPENDS ${TALVIN_BIN_DIR}/TALVIN2.lib ${TALVIN_BIN_DIR}/TALVIN2.def)
# The .def files are made in src/'s part of the build (export_defs.cmake).
add_dependencies(talvin2_msvc_implib talvin2_defs)
# Whoever builds the library alone (the 64-bit tree builds only chosen
# targets) gets the import libraries with it.
add_dependencies(TALVIN2 talvin2_msvc_implib)
