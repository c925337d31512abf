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

# A stripped install ("cmake --install --strip", and the package) also
# drops the compilers' notes, which a plain strip keeps and nobody reads.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(hzp_bindir "${CMAKE_INSTALL_BINDIR}")
else()
  set(hzp_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
foreach(program IN LISTS HZP_PROGRAMS)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}${hzp_bindir}/$<TARGET_FILE_NAME:${program}>\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()
install(FILES
  "${PROJECT_SOURCE_DIR}/README.md"
  "${PROJECT_SOURCE_DIR}/packaging/copyright"
  "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The Debian package, made with "cpack -G DEB" in the build folder.
# dpkg-shlibdeps computes the dependencies from the programs' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${HZP_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${HZP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HZP filters for Chinese GB and Big5 text")
# The long description goes into the control file line by line as written
# here, so its lines are kept short.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "HZP is a 7-bit text form for Chinese that uses the escape conventions\n"
  "of HZ (RFC 1843), so that GB and Big5 text can pass through mail, news\n"
  "and other channels made for ASCII.\n"
  "\n"
  "sellow turns 8-bit GB text into HZP. varnock turns Big5 text into HZP,\n"
  "with a shift of its own for each of the two halves of Big5. Both read\n"
  "standard input and write standard output, double the lone tildes\n"
  "already in the text, and can fold long lines with soft line breaks.")
if("unsellow" IN_LIST HZP_PROGRAMS AND "unvarnock" IN_LIST HZP_PROGRAMS)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n"
    "\n"
    "unsellow and unvarnock read HZP text back into GB and Big5; what they\n"
    "cannot read they keep as it was, and report.")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HZP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
