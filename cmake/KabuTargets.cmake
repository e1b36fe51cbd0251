# SPDX-License-Identifier: MIT
# Warnings and sanitizers for every target of the project, and the one way tests are added.

set(KABU_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# The ci preset turns them into errors, so that the build stays warning-free.
option(KABU_WERROR "Treat the project's warnings as errors" OFF)
if(KABU_WERROR)
  list(APPEND KABU_WARNINGS -Werror)
endif()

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

# kabu_include_root(TARGET FOLDER [HEADERS_ONLY])
# Gives TARGET, and whoever links it, an include root of its own in the build tree that holds
# FOLDER alone (a link to it), so that "FOLDER/X.h" is found there and nothing of another layer
# is: an include against the layers' direction fails to compile. HEADERS_ONLY links FOLDER's own
# headers one by one and leaves its subfolders out, for a folder whose subfolder is a layer of
# its own (platform/ and platform/qt/).
function(kabu_include_root target folder)
  cmake_parse_arguments(R "HEADERS_ONLY" "" "" ${ARGN})
  string(REPLACE "/" "+" root_name "${folder}")
  set(root ${PROJECT_BINARY_DIR}/include-roots/${root_name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  # Made anew at every configure, so that a header gone from the tree is gone from the root.
  # Links only are removed, never what they point to.
  if(IS_SYMLINK ${root}/${folder})
    file(REMOVE ${root}/${folder})
  elseif(IS_DIRECTORY ${root}/${folder})
    file(GLOB old_links ${root}/${folder}/*)
    file(REMOVE ${old_links})
  endif()
  if(R_HEADERS_ONLY)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
         ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${headers})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header}
           SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
