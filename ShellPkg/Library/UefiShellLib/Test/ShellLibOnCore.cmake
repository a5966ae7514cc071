# The shell library's file functions against the real shell core in-process,
# which answers them as a shell does (the double stands in only where a test
# needs what the core cannot give: see ShellLibSetup.cmake).
zel_shell_core_test(UefiShellLibOnCoreTests SOURCES ShellLibFileTest.cpp ShellLibEnvironmentTest.cpp)
