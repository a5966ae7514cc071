# Device path from text: golden nodes of every keyword, the path and
# instance structure, the lenient number, GUID and address rules, the texts
# too long for a node, and the round trip through the text writer.
set(device_path_from_text_libraries
    BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
    UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiDevicePathLib)
zel_unit_test(DevicePathFromTextTest
  SOURCES FromTextGoldenTest.cpp FromTextLimitsTest.cpp FromTextRoundTripTest.cpp
  LIBRARIES ${device_path_from_text_libraries})
