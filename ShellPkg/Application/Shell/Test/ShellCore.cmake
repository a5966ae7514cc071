# The shell core's tests. Most are built once on the whole shell core
# in-process (start-up, command lines, execution, pipes, scripts, the
# protocols, files, consoles, the logger and the manual pages call each other
# throughout); the parts that stand alone also have programs of their own.
zel_test_image(A2ProbeApp TYPE application ENTRY A2ProbeMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/A2ProbeApp.cpp)
zel_shell_core_test(ShellCoreTests
                    SOURCES A1EnvironmentTest.cpp A1MapsTest.cpp A1InstanceTest.cpp A1HelpTest.cpp
                            A2ShellFixture.cpp A2PathTest.cpp A2OpenTest.cpp A2FileListTest.cpp A2ExecuteTest.cpp
                            BParametersTest.cpp BShellFixture.cpp BRedirectionTest.cpp
                            CMemoryFileTest.cpp CAsciiFileTest.cpp CVariableFileTest.cpp CConsoleFileTest.cpp
                            CLineEditorTest.cpp
                            DShellCoreFixture.cpp DFileTextConsoleTest.cpp DManParserFileTest.cpp
                            DConsoleLoggerShellTest.cpp
                            FShellFixture.cpp FCommandLineTest.cpp FStartupTest.cpp
                            GShellFixture.cpp GClassifyTest.cpp GPipeTest.cpp GScriptTest.cpp)
if(TARGET ShellCoreTests)
  # Images the tests start: the probes, the test driver and application, and
  # the shell itself for nested shells.
  add_dependencies(ShellCoreTests A2ProbeApp HostTestDriver HostTestApp ShellProbe Shell)
endif()

# The environment store, argument splitting, the logger over the shell
# double and the manual-page text parser, each on its own sources.
zel_shell_core_test(ShellEnvVarTests SOURCES A1EnvVarTest.cpp CORE_SOURCES ShellEnvVar.cpp)
zel_shell_core_test(ShellArgumentSplitTests SOURCES BArgumentSplitTest.cpp
                    CORE_SOURCES ShellArgumentSplit.cpp ShellBlanks.cpp)
zel_shell_core_test(ConsoleLoggerTests
                    SOURCES DConsoleLoggerTest.cpp ../../../Test/ShellDouble/ShellDouble.cpp
                    CORE_SOURCES ConsoleLogger.cpp ConsoleLoggerOutput.cpp)
zel_shell_core_test(ShellManParserTextTests SOURCES DManParserTextTest.cpp
                    CORE_SOURCES ShellManParserSections.cpp ShellBlanks.cpp)

# Fuzz targets: argument splitting on its own, command-line preparation on
# the whole core.
function(zel_shell_fuzz_target NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;CORE_SOURCES")
  set(core ${shell_dir}/ShellInfo.cpp ${shell_strings})
  foreach(source IN LISTS ARG_CORE_SOURCES)
    list(APPEND core ${shell_dir}/${source})
  endforeach()
  zel_fuzz_target(${NAME} SOURCES ${ARG_SOURCES} FIRMWARE_SOURCES ${core} LIBRARIES ${shell_libraries})
  if(TARGET ${NAME})
    add_dependencies(${NAME}_Firmware Shell.strings)
    target_include_directories(${NAME} PRIVATE ${shell_dir})
  endif()
endfunction()
zel_shell_fuzz_target(ShellArgumentSplitFuzz SOURCES BArgumentSplitFuzz.cpp
                      CORE_SOURCES ShellArgumentSplit.cpp ShellBlanks.cpp)
zel_shell_fuzz_target(ShellCommandLineFuzz SOURCES FCommandLineFuzz.cpp CORE_SOURCES ${shell_core_sources})
