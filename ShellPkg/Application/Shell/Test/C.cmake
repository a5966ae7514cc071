# Console file objects and the line editor, variable files, memory files
# and the 8-bit wrapper, on the shell core built in-process with every
# shell source (the editor reaches the shell protocol, the environment, the
# console logger and the history).
zel_shell_core_test(CShellFilesTests
                    SOURCES CMemoryFileTest.cpp CAsciiFileTest.cpp CVariableFileTest.cpp CConsoleFileTest.cpp
                            CLineEditorTest.cpp)
