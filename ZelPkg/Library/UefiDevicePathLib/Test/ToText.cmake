# Device path to text: golden texts of every node form, the two switches,
# instances, the generic form, refused inputs, and the machine's own paths.
zel_unit_test(DevicePathToTextTest
  SOURCES ToTextGoldenTest.cpp ToTextMachineTest.cpp
  LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
            UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiDevicePathLib)
