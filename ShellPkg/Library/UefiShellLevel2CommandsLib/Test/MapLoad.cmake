# map and load: in-process tests on the shell core, the fixture drivers
# load needs, and the end-to-end cases that need those drivers on the boot
# volume (the other cases of the two commands are under Tests/Shell/Cases).
set(map_load_dir ${CMAKE_CURRENT_LIST_DIR})
set(map_load_driver_libraries BaseIoLibIntrinsic PL011SerialPortLib BaseMemoryLibOptDxe BaseLib BasePrintLib
                              BaseDebugLibSerialPort UefiBootServicesTableLib)
zel_test_image(LoadTestDriver TYPE driver ENTRY LoadTestDriverEntry SOURCES ${map_load_dir}/LoadTestDriver.cpp
               LIBRARIES ${map_load_driver_libraries})
zel_test_image(LoadTestFailingDriver TYPE driver ENTRY LoadTestFailingEntry
               SOURCES ${map_load_dir}/LoadTestDriver.cpp LIBRARIES ${map_load_driver_libraries})

zel_shell_core_test(Level2MapLoadTests
                    SOURCES ${map_load_dir}/MapTest.cpp ${map_load_dir}/LoadTest.cpp
                            ${map_load_dir}/MapLoadPoolTest.cpp
                    LIBRARIES UefiShellLevel2CommandsLib)
if(TARGET Level2MapLoadTests)
  add_dependencies(Level2MapLoadTests LoadTestDriver LoadTestFailingDriver ShellProbe)
endif()

if(TARGET Shell)
  file(GLOB map_load_cases LIST_DIRECTORIES true CONFIGURE_DEPENDS ${map_load_dir}/Cases/*)
  foreach(case IN LISTS map_load_cases)
    if(NOT EXISTS ${case}/expected)
      continue()
    endif()
    get_filename_component(name ${case} NAME)
    add_test(NAME ShellCase.${name}
             COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/Tests/Shell/RunShellCase.py --zelhost $<TARGET_FILE:zelhost>
                     --boot $<TARGET_FILE:Shell> --image $<TARGET_FILE:ShellProbe>=probe.efi
                     --image $<TARGET_FILE:LoadTestDriver>=driver.efi
                     --image $<TARGET_FILE:LoadTestFailingDriver>=failing.efi --case ${case})
    set_tests_properties(ShellCase.${name} PROPERTIES TIMEOUT 120 LABELS e2e)
  endforeach()
endif()
