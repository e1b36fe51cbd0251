# SPDX-License-Identifier: MIT
# Fails when a C++ file of the tree is not laid out as .clang-format says.
# The glob must not follow links: build trees hold links back into the tree (include-roots/).
cmake_policy(VERSION 3.25)
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  if("$ENV{CI}" MATCHES "^(1|[Tt][Rr][Uu][Ee]|[Yy][Ee][Ss]|[Oo][Nn])$")
    message(FATAL_ERROR "clang-format is missing in CI (Debian package clang-format)")
  endif()
  message("clang-format is not installed: the layout is not checked")
  return()
endif()
file(GLOB_RECURSE files RELATIVE ${ROOT}
     ${ROOT}/*.cpp ${ROOT}/*.h)
list(FILTER files EXCLUDE REGEX "^build/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  # Releases of clang-format differ in a few layouts; the tree is kept in a form that 14 and 19
  # (Debian 12 and 13) agree on, so the version is part of the finding.
  execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  message(FATAL_ERROR "${version}: the files above need formatting (clang-format -i), "
                      "in a layout that clang-format 14 and 19 both keep")
endif()
