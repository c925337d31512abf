# What the cross builds share: Debian's cross compiler for HZP_CROSS_TRIPLE,
# the target's libraries from Debian's cross packages in /usr/TRIPLE, and
# qemu-user to run the target's programs on this machine.  The toolchain
# files beside this one name the machine and include it.
#
# Tests that start the built programs are given the same emulator command
# by the test files, since this machine cannot exec the target's programs by
# itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${HZP_CROSS_TRIPLE}-g++)
set(CMAKE_C_COMPILER ${HZP_CROSS_TRIPLE}-gcc)

# Libraries, headers and CMake packages come from the target's tree alone,
# so that none of this machine's is picked by mistake; programs that run
# during the build (Python, gzip) are this machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${HZP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A full path, since the process tests exec() it without a search of PATH.
find_program(HZP_QEMU qemu-${HZP_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HZP_QEMU} -L /usr/${HZP_CROSS_TRIPLE})
