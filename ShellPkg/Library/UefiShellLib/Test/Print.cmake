zel_unit_test(UefiShellLibPrintTests
  SOURCES PrintTest.cpp NumbersTest.cpp AskUserTest.cpp ReadLineTest.cpp OlderShellTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiFileHandleLib
            UefiDevicePathLib UefiHiiServicesLib UefiHiiLib UefiSortLib UefiShellLib)
zel_string_package(UefiShellLibPrintTest ${CMAKE_CURRENT_SOURCE_DIR}/PrintTest.strings print_test_strings)
target_sources(UefiShellLibPrintTests PRIVATE ${print_test_strings})
