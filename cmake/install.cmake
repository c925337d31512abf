# Install rules and the Debian package.  Every program in HZP_PROGRAMS goes
# to the bin directory with its manual page, gzipped, in man1; the README,
# the copyright file and the changelog go to the documentation directory.
# Nothing of the tests is installed.  "cpack -G DEB" in the build folder
# packs the same files as hzp-filters.
include(GNUInstallDirs)

set(HZP_PACKAGE_NAME hzp-filters)
set(HZP_MAINTAINER "The HZP developers <hzp@example.org>"
  CACHE STRING "Maintainer named in the Debian package")

# Debian looks for a package's copyright and changelog in a folder named
# after the package, not after the CMake project.  An explicit
# CMAKE_INSTALL_DOCDIR still wins.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${HZP_PACKAGE_NAME}")
endif()

# The umask of whoever installs must not leak into the folders made.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# The changelog's newest entry must name this package and the project's
# version, or the package would carry a history that is not its own.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" hzp_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^([^ ]+) \\(([^)]+)\\)" hzp_entry "${hzp_changelog_head}")
if(NOT CMAKE_MATCH_1 STREQUAL HZP_PACKAGE_NAME OR NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog does not start with an entry for "
    "${HZP_PACKAGE_NAME} ${PROJECT_VERSION}: ${hzp_changelog_head}")
endif()

# "gzip -n" leaves out the name and the time stamp, so the same page always
# gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(hzp_gzipped)
function(hzp_gzip source target)
  add_custom_command(OUTPUT "${target}"
    COMMAND "${GZIP_PROGRAM}" -9n -c "${source}" > "${target}"
    DEPENDS "${source}"
    VERBATIM)
  set(hzp_gzipped ${hzp_gzipped} "${target}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/man")
foreach(program IN LISTS HZP_PROGRAMS)
  set(page "${PROJECT_SOURCE_DIR}/man/${program}.1")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "${program} has no manual page: man/${program}.1 is missing")
  endif()
  hzp_gzip("${page}" "${PROJECT_BINARY_DIR}/man/${program}.1.gz")
  install(FILES "${PROJECT_BINARY_DIR}/man/${program}.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
hzp_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${PROJECT_BINARY_DIR}/changelog.gz")
add_custom_target(hzp_gzipped_docs ALL DEPENDS ${hzp_gzipped})

install(TARGETS ${HZP_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES
  "${PROJECT_SOURCE_DIR}/README.md"
  "${PROJECT_SOURCE_DIR}/packaging/copyright"
  "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")
