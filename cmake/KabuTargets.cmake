# SPDX-License-Identifier: MIT
# Warnings and sanitizers for every target of the project, and the one way tests are added. The
# hardening flags are the distribution's: debian/rules takes them from dpkg-buildflags.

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

function(kabu_warnings target)
  target_compile_options(${target} PRIVATE ${KABU_WARNINGS})
endfunction()

# kabu_add_test(NAME name COMMAND ...): add_test, for every test of the tree. The test runs with
# KABU_TEST_RUN set to the build tree, which whatever it starts inherits, and requires the fixture
# kabu_tests, whose cleanup (no_process_left, kabu_check_every_test) runs after the last of them.
function(kabu_add_test)
  cmake_parse_arguments(A "" "NAME" "" ${ARGN})
  add_test(${ARGN})
  set_tests_properties(${A_NAME} PROPERTIES FIXTURES_REQUIRED kabu_tests
                       ENVIRONMENT_MODIFICATION "KABU_TEST_RUN=set:${PROJECT_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY KABU_TESTS ${A_NAME})
endfunction()

function(_kabu_tests_of dir out)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _kabu_tests_of(${subdir} more)
    list(APPEND tests ${more})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# Called once, after every test is added: fails the configure when a test was added without
# kabu_add_test, and adds the last test, which fails when a process the tests started is left.
function(kabu_check_every_test)
  _kabu_tests_of(${PROJECT_SOURCE_DIR} tests)
  get_property(marked GLOBAL PROPERTY KABU_TESTS)
  list(REMOVE_ITEM tests ${marked})
  if(tests)
    message(FATAL_ERROR "Tests added without kabu_add_test (cmake/KabuTargets.cmake): ${tests}")
  endif()
  add_test(NAME no_process_left
           COMMAND /usr/bin/python3 -B ${PROJECT_SOURCE_DIR}/tests/no_process_left.py
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(no_process_left PROPERTIES FIXTURES_CLEANUP kabu_tests TIMEOUT 60)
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
  kabu_add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}> ${T_ARGS})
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
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
