# The CMake package of libhzp.  find_package(hzp CONFIG) gives two targets:
#
#   hzp::hzp         the shared library, libhzp.so.1;
#   hzp::hzp_static  the static library, libhzp.a.
#
# Both carry the folder of hzp.h.  libhzp is written in C++, and
# hzp::hzp_static also links the C++ standard library into a program that
# the C compiler links; the C++ compiler links it by itself.
include("${CMAKE_CURRENT_LIST_DIR}/hzpTargets.cmake")
