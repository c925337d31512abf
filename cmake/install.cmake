# Install rules and the Debian packages.  What is installed falls into
# four install components, and "cpack -G DEB" in the build folder packs
# each as a Debian package of its own:
#
#   library      libhzp1: the shared library and its SONAME link;
#   development  libhzp-dev: hzp.h, the libhzp.so link, the static library,
#                hzp.pc for pkg-config, the CMake package "hzp" and the
#                manual pages of section 3;
#   programs     hzp-filters: every program in HZP_PROGRAMS, with its
#                manual page, gzipped, in man1, and the README.
#   python       python3-hzp: the Python package hzp, where the
#                interpreter of the prefix finds it (python/CMakeLists.txt),
#                when HZP_PYTHON is on.
#
# Each package has the copyright file and the changelog in a documentation
# folder named after it.  "cmake --install" without --component installs
# them all; nothing of the tests is installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HZP_PACKAGE_NAME hzp-filters)
set(HZP_LIBRARY_PACKAGE_NAME libhzp${PROJECT_VERSION_MAJOR})
set(HZP_DEV_PACKAGE_NAME libhzp-dev)
set(HZP_PYTHON_PACKAGE_NAME python3-hzp)
set(HZP_MAINTAINER "The HZP developers <hzp@example.org>"
  CACHE STRING "Maintainer named in the Debian packages")

# Debian looks for a package's copyright and changelog in a folder named
# after the package, not after the CMake project.  An explicit
# CMAKE_INSTALL_DOCDIR still wins for the programs' folder; the library's
# two packages keep theirs, as packages may not share a file.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${HZP_PACKAGE_NAME}")
endif()
set(HZP_LIBRARY_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${HZP_LIBRARY_PACKAGE_NAME}")
set(HZP_DEV_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${HZP_DEV_PACKAGE_NAME}")

# Where the CMake package goes; find_package() looks there under every
# prefix it searches.
set(HZP_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/hzp")

# The umask of whoever installs must not leak into the folders made.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# The changelog's newest entry must name the source of the packages and the
# project's version, or the packages would carry a history that is not
# their own.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" hzp_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^([^ ]+) \\(([^)]+)\\)" hzp_entry "${hzp_changelog_head}")
if(NOT CMAKE_MATCH_1 STREQUAL HZP_PACKAGE_NAME OR NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog does not start with an entry for "
    "${HZP_PACKAGE_NAME} ${PROJECT_VERSION}: ${hzp_changelog_head}")
endif()

# A folder of the install as the install script names it: relative ones
# under the prefix given when installing, which may not be the one given
# when configuring (cmake --install --prefix, and CPack, which installs
# under /usr).
function(hzp_install_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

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
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
endforeach()

# The library's pages in section 3.  A page may describe several functions,
# each named in its NAME section; every name but the page's own is
# installed as a symbolic link to the page, as Debian prefers to ".so"
# pages.  Every function of hzp.h must be named by a page.
set(HZP_MAN3_PAGES hzp hzp_open hzp_convert hzp_convert_buffer hzp_find_cut hzp_get_state hzp_strerror)
file(STRINGS "${PROJECT_SOURCE_DIR}/include/hzp.h" hzp_declarations REGEX "^HZP_EXPORT ")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/include/hzp.h")
set(hzp_functions)
foreach(declaration IN LISTS hzp_declarations)
  if(declaration MATCHES "(hzp_[a-z_0-9]+)\\(")
    list(APPEND hzp_functions "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(hzp_man3_names)
foreach(page IN LISTS HZP_MAN3_PAGES)
  set(source "${PROJECT_SOURCE_DIR}/man/${page}.3")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "man/${page}.3 is missing")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  hzp_gzip("${source}" "${PROJECT_BINARY_DIR}/man/${page}.3.gz")
  install(FILES "${PROJECT_BINARY_DIR}/man/${page}.3.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man3" COMPONENT development)
  # The names are the .Nm lines between ".Sh NAME" and ".Nd".
  file(STRINGS "${source}" lines)
  set(in_name FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL ".Sh NAME")
      set(in_name TRUE)
    elseif(line MATCHES "^\\.Nd ")
      break()
    elseif(in_name AND line MATCHES "^\\.Nm ([a-z_0-9]+)")
      set(name "${CMAKE_MATCH_1}")
      list(APPEND hzp_man3_names "${name}")
      if(NOT name STREQUAL page)
        file(CREATE_LINK "${page}.3.gz" "${PROJECT_BINARY_DIR}/man/${name}.3.gz" SYMBOLIC)
        install(FILES "${PROJECT_BINARY_DIR}/man/${name}.3.gz"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man3" COMPONENT development)
      endif()
    endif()
  endforeach()
endforeach()
foreach(function IN LISTS hzp_functions)
  if(NOT function IN_LIST hzp_man3_names)
    message(FATAL_ERROR "${function} of include/hzp.h is named by no page in HZP_MAN3_PAGES")
  endif()
endforeach()

hzp_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${PROJECT_BINARY_DIR}/changelog.gz")
add_custom_target(hzp_gzipped_docs ALL DEPENDS ${hzp_gzipped})

# The libraries, and the header.  The SONAME link libhzp.so.1 is the
# shared library's package's; the link libhzp.so, which only the linker
# reads, goes with the header.
install(TARGETS hzp EXPORT hzpTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT library
    NAMELINK_COMPONENT development)
install(TARGETS hzp_static EXPORT hzpTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/include/hzp.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)

# What a program that links libhzp.a needs besides: the C++ standard
# library that libhzp is built against, which the shared library brings
# along by itself.  A program that the C++ compiler links gets it anyway;
# hzp.pc names it in Libs.private, and hzp::hzp_static for programs that
# the C compiler links.
set(hzp_runtime)
foreach(library IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(library MATCHES "^(stdc\\+\\+|c\\+\\+|c\\+\\+abi)$" AND NOT library IN_LIST hzp_runtime)
    list(APPEND hzp_runtime "${library}")
  endif()
endforeach()
if(NOT hzp_runtime)
  set(hzp_runtime stdc++)
endif()
foreach(library IN LISTS hzp_runtime)
  target_link_libraries(hzp_static INTERFACE "$<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:C>:${library}>>")
endforeach()

# The CMake package: find_package(hzp CONFIG) gives hzp::hzp, the shared
# library, and hzp::hzp_static.  Any 1.x library serves a project that asks
# for 1.y with y up to x, as the SONAME promises.
install(EXPORT hzpTargets NAMESPACE hzp::
  DESTINATION "${HZP_CMAKE_DIR}" COMPONENT development)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/hzpConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/hzpConfig.cmake" "${PROJECT_BINARY_DIR}/hzpConfigVersion.cmake"
  DESTINATION "${HZP_CMAKE_DIR}" COMPONENT development)

# hzp.pc.  Its folders are filled in now, each under ${prefix} when it is
# relative, but the prefix only when installing, since the prefix given
# then may not be the one given now.  The C++ standard library is private
# to the static library: "pkg-config --static" adds it.
set(HZP_PC_PREFIX "@HZP_INSTALL_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(HZP_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(HZP_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(HZP_PC_LIBS_PRIVATE ${hzp_runtime})
list(TRANSFORM HZP_PC_LIBS_PRIVATE PREPEND -l)
list(JOIN HZP_PC_LIBS_PRIVATE " " HZP_PC_LIBS_PRIVATE)
configure_file("${PROJECT_SOURCE_DIR}/cmake/hzp.pc.in" "${PROJECT_BINARY_DIR}/pkgconfig/hzp.pc.in" @ONLY)
install(CODE "set(HZP_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/hzp.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/hzp.pc\" @ONLY)"
  COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/hzp.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

install(TARGETS ${HZP_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)

# A stripped install ("cmake --install --strip", and the packages) also
# drops the compilers' notes, which a plain strip keeps and nobody reads,
# and strips the static library too, which CMake leaves as it is: of its
# debugging information, deterministically, like Debian's own packages.
function(hzp_strip component dir file)
  hzp_install_path(path "${dir}")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" ${ARGN} --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}${path}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
foreach(program IN LISTS HZP_PROGRAMS)
  hzp_strip(programs "${CMAKE_INSTALL_BINDIR}" "$<TARGET_FILE_NAME:${program}>")
endforeach()
hzp_strip(library "${CMAKE_INSTALL_LIBDIR}" "$<TARGET_FILE_NAME:hzp>")
hzp_strip(development "${CMAKE_INSTALL_LIBDIR}" "$<TARGET_FILE_NAME:hzp_static>"
  --strip-debug --enable-deterministic-archives)

install(FILES
  "${PROJECT_SOURCE_DIR}/README.md"
  "${PROJECT_SOURCE_DIR}/packaging/copyright"
  "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT programs)
install(FILES
  "${PROJECT_SOURCE_DIR}/packaging/copyright"
  "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION "${HZP_LIBRARY_DOCDIR}" COMPONENT library)
install(FILES
  "${PROJECT_SOURCE_DIR}/packaging/copyright"
  "${PROJECT_BINARY_DIR}/changelog.gz"
  DESTINATION "${HZP_DEV_DOCDIR}" COMPONENT development)

include(cmake/debian.cmake)
