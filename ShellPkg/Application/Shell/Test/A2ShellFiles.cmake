# The shell protocol's file, file-list and image-running members, on the
# shell core built in-process with every shell source, over real folder
# volumes; A2ProbeApp is the application the image tests start.
zel_test_image(A2ProbeApp TYPE application ENTRY A2ProbeMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/A2ProbeApp.cpp)
zel_shell_core_test(A2ShellProtocolFilesTests
                    SOURCES A2ShellFixture.cpp A2PathTest.cpp A2OpenTest.cpp A2FileListTest.cpp A2ExecuteTest.cpp)
if(TARGET A2ShellProtocolFilesTests)
  add_dependencies(A2ShellProtocolFilesTests A2ProbeApp HostTestDriver Shell)
endif()
