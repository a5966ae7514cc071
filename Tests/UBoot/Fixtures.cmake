# The aarch64 build of the fixture application the shell's end-to-end cases
# call as probe.efi, so that the same cases run on U-Boot. It goes to
# test-images/ beside the deliverables, not among them.
zel_test_image(ShellProbe TYPE application ENTRY ShellProbeMain SOURCES ${CMAKE_SOURCE_DIR}/Tests/Shell/Images/ShellProbe.cpp
               LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib
                         BaseMemoryLibOptDxe UefiBootServicesTableLib UefiMemoryAllocationLib)

# The demo application the U-Boot boot check starts.
add_subdirectory(${CMAKE_SOURCE_DIR}/Tests/Images/Demo ${CMAKE_BINARY_DIR}/Tests/Images/Demo)

# The application the U-Boot check of Corvane starts to print the values served.
add_subdirectory(${CMAKE_SOURCE_DIR}/Tests/Images/PcdProbe ${CMAKE_BINARY_DIR}/Tests/Images/PcdProbe)
# The network check the U-Boot network run starts after the network drivers.
add_subdirectory(${CMAKE_SOURCE_DIR}/Tests/Images/NetworkProbe ${CMAKE_BINARY_DIR}/Tests/Images/NetworkProbe)
# The forms fixture (driver and application) the U-Boot run of the form
# browser shows.
include(${CMAKE_SOURCE_DIR}/Tests/Forms/FixtureImages.cmake)
