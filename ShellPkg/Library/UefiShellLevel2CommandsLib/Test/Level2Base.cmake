# The library's set-up and path helpers, and reset, set, mkdir, cd, attrib
# and vol, on the shell core in-process.
zel_shell_core_test(Level2BaseTests
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/Level2HelperTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Level2CommandTest.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/../../../Application/Shell/Test/ExecuteFixture.cpp
                    LIBRARIES UefiShellLevel2CommandsLib)

# The constructor at support levels other than the build's: nothing at 1,
# the time commands only under debug names above 3.
foreach(level 1 4)
  zel_unit_test(Level2SupportLevel${level}Tests
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/Level2SupportLevelTest.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/../../../Test/ShellDouble/ShellDouble.cpp
                LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib
                          BaseMemoryLibOptDxe UefiBootServicesTableLib UefiRuntimeServicesTableLib
                          UefiMemoryAllocationLib UefiLib UefiHiiServicesLib UefiHiiLib BaseHiiWalkLib BaseHiiConfigStringLib UefiDevicePathLib UefiSortLib
                          UefiFileHandleLib UefiShellLib UefiHandleParsingLib UefiShellCommandLib
                          UefiShellLevel2CommandsLib
                SETTINGS PcdShellSupportLevel=${level})
  if(TARGET Level2SupportLevel${level}Tests)
    target_compile_definitions(Level2SupportLevel${level}Tests PRIVATE LEVEL2_TEST_SUPPORT_LEVEL=${level})
  endif()
endforeach()
