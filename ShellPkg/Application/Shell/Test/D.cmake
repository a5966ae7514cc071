# The console logger, the text console over files and the manual-page
# parser. The logger and the text parsing run on their own sources (the
# logger prints through the shell double); the file and application paths
# run on the whole shell core.
zel_shell_core_test(DConsoleLoggerTests
                    SOURCES DConsoleLoggerTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
                    CORE_SOURCES ConsoleLogger.cpp ConsoleLoggerOutput.cpp)
zel_shell_core_test(DManParserTextTests
                    SOURCES DManParserTextTest.cpp
                    CORE_SOURCES ShellManParserSections.cpp)

# The file and application paths of the help search and the text console
# over files, on the whole shell core over real folder volumes.
zel_shell_core_test(DShellCoreTests
                    SOURCES DShellCoreFixture.cpp DFileTextConsoleTest.cpp DManParserFileTest.cpp DConsoleLoggerShellTest.cpp)
if(TARGET DShellCoreTests)
  add_dependencies(DShellCoreTests HostTestApp)
endif()
