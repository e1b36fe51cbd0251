# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it builds the package: Debian wants its manual pages
# compressed and a changelog beside the copyright file.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})

file(GLOB manpages ${root}/share/man/man*/*.[1-9] ${root}/share/man/*/man*/*.[1-9])
foreach(page ${manpages})
  execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
configure_file(${CPACK_KABU_CHANGELOG} ${doc}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
