# The Debian packages, made with "cpack -G DEB" in the build folder: one
# for each install component of cmake/install.cmake, all from one
# source, the one that packaging/changelog names.  Only a build configured
# with -DCMAKE_INSTALL_PREFIX=/usr packs (cmake/debian-prefix.cmake.in): it
# puts the library into Debian's folder for this machine's architecture
# (lib/x86_64-linux-gnu, ...), as a package must for its pkg-config file to
# serve cross builds, and the Python package where Debian's python3 looks.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${HZP_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${HZP_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development programs)
if(HZP_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_PACKAGE_SOURCE "${HZP_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HZP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The development package, the programs' and the Python package depend on
# the shared library's package of the very same version, as all are built
# together.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
set(CPACK_COMPONENT_PYTHON_DEPENDS library)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "${HZP_LIBRARY_PACKAGE_NAME}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${HZP_DEV_PACKAGE_NAME}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "${HZP_PACKAGE_NAME}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "${HZP_PYTHON_PACKAGE_NAME}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
if(HZP_PYTHON)
  # The extension is built for one version of the interpreter, whose name
  # it carries (_hzp.cpython-311-...so): Debian's python3 of that version.
  math(EXPR hzp_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${hzp_python_next})")
endif()
# The static library needs the C++ standard library's development files,
# which a C compiler alone does not bring.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS libstdc++-dev)

# Each description begins with its own synopsis line.  CPack puts the
# project's summary before every description unless that is empty.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
string(CONCAT hzp_about
  "HZP is a 7-bit text form for Chinese that uses the escape conventions\n"
  "of HZ (RFC 1843), so that GB and Big5 text can pass through mail, news\n"
  "and other channels made for ASCII.")
string(CONCAT hzp_library_about
  "libhzp converts 8-bit GB text and Big5 text to HZP and back, in\n"
  "stretches of any size and into output room of any size, as the\n"
  "programs of hzp-filters do; nothing is converted wrongly in silence.")
# The long descriptions go into the control files line by line as written
# here, so their lines are kept short.
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "Conversions between GB or Big5 text and HZP - shared library\n"
  "${hzp_about}\n"
  "\n"
  "${hzp_library_about}\n"
  "\n"
  "This package holds the shared library.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Conversions between GB or Big5 text and HZP - development files\n"
  "${hzp_about}\n"
  "\n"
  "${hzp_library_about}\n"
  "\n"
  "This package holds what programs that use libhzp are built with: the\n"
  "C header hzp.h, the static library, the files for pkg-config and for\n"
  "CMake's find_package, and the manual pages of the functions.")
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "HZP filters for Chinese GB and Big5 text\n"
  "${hzp_about}\n"
  "\n"
  "sellow turns 8-bit GB text into HZP. varnock turns Big5 text into HZP,\n"
  "with a shift of its own for each of the two halves of Big5. Both read\n"
  "standard input and write standard output, double the lone tildes\n"
  "already in the text, and can fold long lines with soft line breaks.")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Conversions between GB or Big5 text and HZP - Python 3 package\n"
  "${hzp_about}\n"
  "\n"
  "${hzp_library_about}\n"
  "\n"
  "This package holds the Python 3 package hzp: the codecs hzp and\n"
  "hzp-big5, registered by importing it, for str.encode, bytes.decode\n"
  "and open(), with every errors handler; and functions and a streaming\n"
  "converter for GB, Big5 and HZP bytes.")
if("unsellow" IN_LIST HZP_PROGRAMS AND "unvarnock" IN_LIST HZP_PROGRAMS)
  string(APPEND CPACK_DEBIAN_PROGRAMS_DESCRIPTION "\n"
    "\n"
    "unsellow and unvarnock read HZP text back into GB and Big5; what they\n"
    "cannot read they keep as it was, and report.")
endif()

# dpkg-shlibdeps computes the programs' dependencies from the libraries
# they link; libhzp.so.1 it finds among the library package's files, and
# the dependency on that package is the one above.  The shared library's
# own dependencies are computed before packing, by the script below: CPack
# would add maintainer scripts that call ldconfig to a package of shared
# libraries whose dependencies it computes, where Debian has the trigger
# below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(hzp_packaged_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(hzp_packaged_libdir "/usr/${CMAKE_INSTALL_LIBDIR}")
endif()
# dpkg-shlibdeps runs in the staging folder of the programs or of the
# Python package, beside which CPack stages each other component.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../library${hzp_packaged_libdir}")

# The control files below are given their modes here, and CPack keeps
# them: the strict rule of CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION
# is not the same in every cpack (one takes "triggers" for a script).
set(hzp_data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(hzp_script_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The shared library's control files: the symbols file, whose list of
# symbols and the versions that brought them in is kept by hand, the shlibs
# file for what reads no symbols file, naming the newest of those versions,
# and the ldconfig trigger.
set(hzp_control "${PROJECT_BINARY_DIR}/debian/${HZP_LIBRARY_PACKAGE_NAME}")
set(hzp_symbols "${PROJECT_SOURCE_DIR}/packaging/${HZP_LIBRARY_PACKAGE_NAME}.symbols")
configure_file("${hzp_symbols}" "${hzp_control}/symbols" COPYONLY)
file(STRINGS "${hzp_symbols}" hzp_symbol_lines REGEX "^ ")
set(hzp_abi_version 0)
foreach(line IN LISTS hzp_symbol_lines)
  if(line MATCHES " ([0-9.]+)$" AND CMAKE_MATCH_1 VERSION_GREATER hzp_abi_version)
    set(hzp_abi_version "${CMAKE_MATCH_1}")
  endif()
endforeach()
get_target_property(hzp_soversion hzp SOVERSION)
file(WRITE "${hzp_control}/shlibs"
  "libhzp ${hzp_soversion} ${HZP_LIBRARY_PACKAGE_NAME} (>= ${hzp_abi_version})\n")
file(WRITE "${hzp_control}/triggers" "activate-noawait ldconfig\n")
file(CHMOD "${hzp_control}/symbols" "${hzp_control}/shlibs" "${hzp_control}/triggers" PERMISSIONS ${hzp_data_mode})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  "${hzp_control}/symbols;${hzp_control}/shlibs;${hzp_control}/triggers")

# The Python package's maintainer scripts, as Debian's Python packages have
# them: postinst byte-compiles the modules, and prerm removes what was
# compiled, by postinst or by an import, so that nothing is left behind.
if(HZP_PYTHON)
  set(hzp_python_control "${PROJECT_BINARY_DIR}/debian/${HZP_PYTHON_PACKAGE_NAME}")
  foreach(script postinst prerm)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/${HZP_PYTHON_PACKAGE_NAME}.${script}"
      "${hzp_python_control}/${script}" COPYONLY)
    file(CHMOD "${hzp_python_control}/${script}" PERMISSIONS ${hzp_script_mode})
  endforeach()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA "${hzp_python_control}/postinst;${hzp_python_control}/prerm")
endif()

# Before anything is staged: the packages install under /usr, and only a
# build configured for /usr puts the library into Debian's folder for the
# architecture, which its pkg-config and CMake files name, and the Python
# package where Debian's python3 looks; packing any other build fails at
# once and says how to make one that packs.
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-prefix.cmake.in"
  "${PROJECT_BINARY_DIR}/debian/prefix.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/debian/prefix.cmake")

# Before packing: the shared library's symbols must be those of the
# symbols file, no fewer and no more, or packing fails; the shared
# library's package gets its dependencies; and the Python package must lie
# where Debian's python3 looks.
set(HZP_SYMBOLS_FILE "${hzp_control}/symbols")
set(HZP_PACKAGED_LIBDIR "${hzp_packaged_libdir}")
get_target_property(hzp_version hzp VERSION)
set(HZP_LIBRARY_FILE "libhzp.so.${hzp_version}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-library.cmake.in"
  "${PROJECT_BINARY_DIR}/debian/library.cmake" @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/debian/library.cmake")
if(HZP_PYTHON)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/debian-python.cmake.in"
    "${PROJECT_BINARY_DIR}/debian/python.cmake" @ONLY)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/debian/python.cmake")
endif()

include(CPack)
