# A cross build for s390x, 64-bit and big-endian, whose tests run under
# qemu-s390x: "cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake".
# It needs Debian's g++-s390x-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(HZP_CROSS_TRIPLE s390x-linux-gnu)
set(HZP_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
