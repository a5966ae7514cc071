# The parameter parser, against the shell double, which hands the parser
# whatever arguments a test chooses.
zel_unit_test(UefiShellLibParserTests
  SOURCES ParserTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiFileHandleLib
            UefiDevicePathLib UefiHiiServicesLib UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiSortLib UefiShellLib)
