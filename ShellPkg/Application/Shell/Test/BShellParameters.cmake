# Argument splitting on its own (and its fuzz target), then the
# shell-parameters protocol and redirection on the whole shell core.
zel_shell_core_test(BArgumentSplitTests
                    SOURCES BArgumentSplitTest.cpp
                    CORE_SOURCES ShellArgumentSplit.cpp)

zel_fuzz_target(BArgumentSplitFuzz
                SOURCES BArgumentSplitFuzz.cpp
                FIRMWARE_SOURCES ${shell_dir}/ShellArgumentSplit.cpp
                LIBRARIES ${shell_libraries})
if(TARGET BArgumentSplitFuzz)
  add_dependencies(BArgumentSplitFuzz_Firmware Shell.strings)
  target_include_directories(BArgumentSplitFuzz PRIVATE ${shell_dir})
endif()

# The shell-parameters protocol and redirection call into most of the core
# (files, variables, console objects), so these link every shell source.
zel_shell_core_test(BShellParametersTests
                    SOURCES BParametersTest.cpp BShellFixture.cpp BRedirectionTest.cpp)
