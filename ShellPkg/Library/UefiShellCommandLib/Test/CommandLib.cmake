# The registry, dispatch and shared-state tests, on the shell double.
set(command_lib_test_libraries
    BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
    UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiLib UefiHiiServicesLib
    UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiDevicePathLib UefiSortLib UefiFileHandleLib UefiShellLib UefiHandleParsingLib
    UefiShellCommandLib)
zel_unit_test(UefiShellCommandLibTests
  SOURCES CommandRegistryTest.cpp CommandLibStateTest.cpp MapListTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
  LIBRARIES ${command_lib_test_libraries})
zel_string_package(CommandRegistryTest ${CMAKE_CURRENT_SOURCE_DIR}/CommandRegistryTest.strings
                   command_registry_test_strings)
target_sources(UefiShellCommandLibTests PRIVATE ${command_registry_test_strings})
add_dependencies(UefiShellCommandLibTests DynamicCommandProvider)
