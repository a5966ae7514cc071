# The shell library's file, line-reading, environment, directory, page-break
# and break functions against the real shell core in-process, which answers
# them as the shell does. The shell double stays where a test needs what the
# core cannot give (ShellLibSetup.cmake, Print.cmake, Parser.cmake).
zel_shell_core_test(UefiShellLibOnCoreTests SOURCES ShellLibFileTest.cpp ShellLibEnvironmentTest.cpp ReadLineTest.cpp)
