# cp and mv onto a FAT disk that fails one write, at every point of the copy.
zel_shell_core_test(Level2CopyFaultTests
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/Level2CopyFaultTest.cpp
                    LIBRARIES UefiShellLevel2CommandsLib)
