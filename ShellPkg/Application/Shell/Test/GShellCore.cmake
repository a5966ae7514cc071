# Classification and execution, pipes and scripts, on the shell core built
# in-process with every shell source (they call each other throughout).
zel_shell_core_test(GShellExecuteTests
                    SOURCES GShellFixture.cpp GClassifyTest.cpp GPipeTest.cpp GScriptTest.cpp)
if(TARGET GShellExecuteTests)
  # The application cases start the probe image from the build folder.
  add_dependencies(GShellExecuteTests ShellProbe)
endif()
