# Images the HostPkg tests load: fixtures only, never part of a machine.
# Included at the end of the top-level directory, so paths are relative to it.
set(dir HostPkg/Test/Images)
zel_image(HostTestApp TYPE application ENTRY HostTestAppMain SOURCES ${dir}/HostTestApp.cpp)
zel_image(HostTestDriver TYPE driver ENTRY HostTestDriverEntry UNLOAD HostTestDriverUnload
          SOURCES ${dir}/HostTestDriver.cpp
          LIBRARIES BaseIoLibIntrinsic PL011SerialPortLib BaseMemoryLibOptDxe BaseLib BasePrintLib
                    BaseDebugLibSerialPort UefiBootServicesTableLib)

set(fixtures HostTestApp HostTestDriver)
# Kept apart from the deliverable images and out of the image list.
set_target_properties(${fixtures} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-images)
get_property(images GLOBAL PROPERTY ZEL_IMAGES)
list(REMOVE_ITEM images ${fixtures})
set_property(GLOBAL PROPERTY ZEL_IMAGES ${images})
if(TARGET HostPkgTests)
  add_dependencies(HostPkgTests ${fixtures})
  # The headless boot test runs the demo application.
  if(TARGET Demo)
    add_dependencies(HostPkgTests Demo)
  endif()
endif()
