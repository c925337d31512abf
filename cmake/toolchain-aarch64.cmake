# A cross build for aarch64, whose tests run under qemu-aarch64:
# "cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake".
# It needs Debian's g++-aarch64-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HZP_CROSS_TRIPLE aarch64-linux-gnu)
set(HZP_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
