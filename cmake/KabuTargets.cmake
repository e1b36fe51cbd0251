# SPDX-License-Identifier: MIT
# Warnings and sanitizers for every target of the project, and the one way tests are added.

set(KABU_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

if(KABU_SANITIZE)
  string(REPLACE ";" "," _kabu_san "${KABU_SANITIZE}")
  add_compile_options(-fsanitize=${_kabu_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kabu_san})
endif()

# The hardening a Debian package is expected to carry. Sanitizer builds check more on their own,
# and fortified calls would hide accesses from them.
if(NOT KABU_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

function(kabu_warnings target)
  target_compile_options(${target} PRIVATE ${KABU_WARNINGS})
endfunction()

# kabu_test(NAME SOURCES src... LIBS lib... [LABELS l...] [ENV VAR=value...] [LAUNCHER cmd...])
# A GoogleTest or Qt Test executable registered as one CTest test, run through LAUNCHER if given
# (tests/with-display for the Qt tests).
function(kabu_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV;ARGS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  kabu_warnings(${name})
  # Qt 6.8's QTRY_* macros narrow a std::chrono count to int inside every use, a -Wconversion
  # warning at each line of ours that waits. Those tests keep the check where Qt's macros do not
  # trip it (Qt 6.4, Debian 12, which CI builds too).
  if("Qt6::Test" IN_LIST T_LIBS AND Qt6Test_VERSION VERSION_GREATER_EQUAL 6.8)
    target_compile_options(${name} PRIVATE -Wno-conversion)
  endif()
  add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
  if(T_ENV)
    set_property(TEST ${name} PROPERTY ENVIRONMENT ${T_ENV})
  endif()
endfunction()
