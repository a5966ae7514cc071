# Real AArch64 PE32+ UEFI images: clang for the Windows-on-Arm object format,
# lld-link for the PE image. Nothing here links a C or C++ runtime.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET aarch64-unknown-windows)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(ZEL_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE "${ZEL_LLD_LINK} <LINK_FLAGS> <OBJECTS> /out:<TARGET>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX ".efi")
# The generic platform gives clang no dependency-file flags, so without these
# a changed header would not rebuild the objects that include it.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
