# The shell core's tests. Most are built once on the whole shell core
# in-process (start-up, command lines, execution, pipes, scripts, the
# protocols, files, consoles, the logger and the manual pages call each other
# throughout); the parts that stand alone also have programs of their own.
zel_test_image(ShellCoreProbe TYPE application ENTRY ShellCoreProbeMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellCoreProbe.cpp)
zel_shell_core_test(ShellCoreTests
                    SOURCES EnvironmentTest.cpp MapsTest.cpp InstanceTest.cpp HelpTest.cpp
                            ProtocolFilesFixture.cpp PathTest.cpp OpenTest.cpp FileListTest.cpp ProtocolExecuteTest.cpp
                            ParametersTest.cpp RedirectionTest.cpp
                            MemoryFileTest.cpp AsciiFileTest.cpp VariableFileTest.cpp ConsoleFileTest.cpp
                            LineEditorTest.cpp
                            ConsoleAndHelpFixture.cpp FileTextConsoleTest.cpp ManParserFileTest.cpp
                            ConsoleLoggerShellTest.cpp
                            CommandLineTest.cpp StartupTest.cpp
                            ExecuteFixture.cpp ClassificationTest.cpp PipeTest.cpp ScriptRunTest.cpp)
if(TARGET ShellCoreTests)
  # Images the tests start: the probes, the test driver and application, and
  # the shell itself for nested shells.
  add_dependencies(ShellCoreTests ShellCoreProbe HostTestDriver HostTestApp ShellProbe Shell)
endif()

# The environment store, argument splitting, the logger over the shell
# double and the manual-page text parser, each on its own sources.
zel_shell_core_test(ShellEnvVarTests SOURCES EnvVarTest.cpp CORE_SOURCES ShellEnvVar.cpp)
zel_shell_core_test(ShellArgumentSplitTests SOURCES ArgumentSplitTest.cpp
                    CORE_SOURCES ShellArgumentSplit.cpp ShellBlanks.cpp)
zel_shell_core_test(ConsoleLoggerTests
                    SOURCES ConsoleLoggerTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
                    CORE_SOURCES ConsoleLogger.cpp ConsoleLoggerOutput.cpp)
zel_shell_core_test(ShellManParserTextTests SOURCES ManParserTextTest.cpp
                    CORE_SOURCES ShellManParserSections.cpp ShellBlanks.cpp)

# Fuzz targets: argument splitting on its own; command-line preparation,
# manual-page files and redirection on the whole core.
zel_shell_fuzz_target(ShellArgumentSplitFuzz SOURCES ArgumentSplitFuzz.cpp
                      CORE_SOURCES ShellArgumentSplit.cpp ShellBlanks.cpp)
zel_shell_fuzz_target(ShellCommandLineFuzz SOURCES CommandLineFuzz.cpp)
zel_shell_fuzz_target(ShellManFileFuzz SOURCES ManFileFuzz.cpp)
zel_shell_fuzz_target(ShellRedirectionFuzz SOURCES RedirectionFuzz.cpp)
