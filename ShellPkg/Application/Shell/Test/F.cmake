# Start-up and shut-down, the prompt loop and command-line preparation, on
# the shell core built in-process with every shell source (start-up calls
# nearly all of them).
zel_shell_core_test(FShellStartupTests
                    SOURCES FShellFixture.cpp FCommandLineTest.cpp FStartupTest.cpp)

# Command-line preparation on arbitrary lines and loop-variable values.
set(f_fuzz_core ${shell_dir}/ShellInfo.cpp ${shell_strings})
foreach(source IN LISTS shell_core_sources)
  list(APPEND f_fuzz_core ${shell_dir}/${source})
endforeach()
zel_fuzz_target(FCommandLineFuzz SOURCES FCommandLineFuzz.cpp FIRMWARE_SOURCES ${f_fuzz_core}
                LIBRARIES ${shell_libraries})
if(TARGET FCommandLineFuzz)
  add_dependencies(FCommandLineFuzz_Firmware Shell.strings)
  target_include_directories(FCommandLineFuzz PRIVATE ${shell_dir})
endif()
