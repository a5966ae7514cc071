# ls, parse, date, time and timezone on the shell core in-process.
zel_shell_core_test(Level2LsParseTimeTests
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LsParseTimeTest.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/../../../Application/Shell/Test/ExecuteFixture.cpp
                    LIBRARIES UefiShellLevel2CommandsLib)
