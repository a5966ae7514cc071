# Images the HostPkg tests load: fixtures only, never part of a machine.
# Included at the end of the top-level directory, so paths are relative to it.
set(dir HostPkg/Test/Images)
zel_test_image(HostTestApp TYPE application ENTRY HostTestAppMain SOURCES ${dir}/HostTestApp.cpp)
zel_test_image(HostTestDriver TYPE driver ENTRY HostTestDriverEntry UNLOAD HostTestDriverUnload
               SOURCES ${dir}/HostTestDriver.cpp
               LIBRARIES BaseIoLibIntrinsic PL011SerialPortLib BaseMemoryLibOptDxe BaseLib BasePrintLib
                         BaseDebugLibSerialPort UefiBootServicesTableLib)

if(TARGET HostPkgTests)
  add_dependencies(HostPkgTests HostTestApp HostTestDriver)
endif()
