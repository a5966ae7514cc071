zel_unit_test(ConsistMappingTests
  SOURCES ConsistMappingTest.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiHiiServicesLib
            UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiDevicePathLib UefiFileHandleLib UefiSortLib UefiShellLib UefiHandleParsingLib UefiShellCommandLib)
