# cp, rm and mv on the shell core in-process, on two volumes.
zel_shell_core_test(Level2FilesTests
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/Level2FilesTest.cpp
                    LIBRARIES UefiShellLevel2CommandsLib)
