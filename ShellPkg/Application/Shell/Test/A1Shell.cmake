# The environment store, the shell protocol's instance, installation and
# key hooks, and its environment, alias, directory, map and help members.
zel_shell_core_test(A1EnvVarTests
                    SOURCES A1EnvVarTest.cpp
                    CORE_SOURCES ShellEnvVar.cpp)

# The members reach the rest of the shell core (the buffer-to-free list, the
# file members in the instance), so this program builds all of it.
zel_shell_core_test(A1ShellProtocolTests
                    SOURCES A1EnvironmentTest.cpp A1MapsTest.cpp A1InstanceTest.cpp A1HelpTest.cpp)
