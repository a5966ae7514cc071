# The device-path utilities: checking, measuring, copying, joining and
# splitting paths, nodes and file paths, on an in-process machine.
set(device_path_utilities_libraries
    BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
    UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiDevicePathLib)
zel_unit_test(DevicePathUtilitiesTest
  SOURCES DevicePathUtilitiesTest.cpp
  LIBRARIES ${device_path_utilities_libraries})

# A build with a node limit: at most three nodes, the end node included.
zel_unit_test(DevicePathNodeLimitTest
  SOURCES DevicePathNodeLimitTest.cpp
  LIBRARIES ${device_path_utilities_libraries}
  SETTINGS PcdMaximumDevicePathNodeCount=3)
