# Set-up, environment and file functions of the shell library, against the
# shell double and, for the older shell's interfaces, a provider of those.
zel_unit_test(UefiShellLibSetupTests
  SOURCES ShellLibBindTest.cpp ShellLibSearchTest.cpp ShellLibOldShellTest.cpp
          ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiFileHandleLib
            UefiDevicePathLib UefiHiiServicesLib UefiHiiLib UefiSortLib UefiShellLib)
target_include_directories(UefiShellLibSetupTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
