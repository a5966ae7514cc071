# Printing, numbers, questions and the older shell's output, against the
# shell double, which keeps what a command writes to standard output apart
# from the console and installs no shell where the older one is tested.
zel_unit_test(UefiShellLibPrintTests
  SOURCES PrintTest.cpp NumbersTest.cpp AskUserTest.cpp OlderShellTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiFileHandleLib
            UefiDevicePathLib UefiHiiServicesLib UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiSortLib UefiShellLib)
zel_string_package(UefiShellLibPrintTest ${CMAKE_CURRENT_SOURCE_DIR}/PrintTest.strings print_test_strings)
target_sources(UefiShellLibPrintTests PRIVATE ${print_test_strings})
