# Binding and the search along "path", against the shell double (the moment
# before binding, chosen arguments, a shell protocol that can go away, the
# names a search opens, in order) and, for the older shell's interfaces, a
# provider of those.
zel_unit_test(UefiShellLibSetupTests
  SOURCES ShellLibBindTest.cpp ShellLibSearchTest.cpp ShellLibOldShellTest.cpp
          ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiFileHandleLib
            UefiDevicePathLib UefiHiiServicesLib UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiSortLib UefiShellLib)
target_include_directories(UefiShellLibSetupTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
