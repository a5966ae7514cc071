# zel_library(), zel_image() and zel_unit_test(): how firmware code is built.
#
# A library is only recorded here; every image (and every unit test) that
# lists it compiles its own copy of the library's sources with the image's
# generated AutoGen.h force-included, so build-time settings and the module
# name are per image constants, as they are in the delivered images.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZEL_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
set(ZEL_TOOLS_DIR ${CMAKE_SOURCE_DIR}/Tools)
file(GLOB ZEL_SETTINGS_DECLARATIONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*Pkg/*.settings)

# Settings an image's build type gives before its own SETTINGS. A release
# image leaves out the walk every list operation makes to check its list
# (it makes each step along a list cost the list's length), as release
# firmware does; the debug builds, where the tests run, keep it.
set(ZEL_BUILD_TYPE_SETTINGS)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(ZEL_BUILD_TYPE_SETTINGS PcdMaximumLinkedListLength=0)
endif()

# Include folders of every package; generated string headers sit under gen/.
set(ZEL_INCLUDE_DIRS
    ${CMAKE_SOURCE_DIR}/ZelPkg/Include
    ${CMAKE_SOURCE_DIR}/ZelModulePkg/Include
    ${CMAKE_SOURCE_DIR}/ShellPkg/Include
    ${CMAKE_SOURCE_DIR}/ArmPkg/Include
    ${CMAKE_SOURCE_DIR}/EmbeddedPkg/Include
    ${CMAKE_SOURCE_DIR}/SupportPkg/Include
    ${ZEL_GEN_DIR}/include)

# Compile options of all firmware code, both targets.
set(ZEL_FIRMWARE_CXX_OPTIONS
    -std=c++20
    -ffreestanding
    -fno-exceptions
    -fno-rtti
    -fno-threadsafe-statics
    -fno-stack-protector
    -fno-strict-aliasing
    -Wall
    -Wextra
    -Wno-unused-parameter)
if(ZEL_WERROR)
  list(APPEND ZEL_FIRMWARE_CXX_OPTIONS -Werror)
endif()

if(ZEL_TARGET STREQUAL "aarch64")
  list(APPEND ZEL_FIRMWARE_CXX_OPTIONS
       --target=aarch64-unknown-windows
       -mno-stack-arg-probe
       -mstrict-align
       -fno-ms-compatibility
       -Os
       -Wglobal-constructors)
else()
  list(APPEND ZEL_FIRMWARE_CXX_OPTIONS -fPIC -fvisibility=hidden -fvisibility-inlines-hidden)
endif()

# Options shared by everything built for the host: HostPkg, images and tests.
# The fuzz build (clang) adds coverage instrumentation for libFuzzer.
set(ZEL_HOST_SANITIZE_OPTIONS)
if(ZEL_TARGET STREQUAL "host" AND ZEL_SANITIZE)
  set(ZEL_HOST_SANITIZE_OPTIONS -fsanitize=address,undefined -fno-sanitize=vptr
                                -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's function-type check needs RTTI, which firmware code has not.
    list(APPEND ZEL_HOST_SANITIZE_OPTIONS -fno-sanitize=function)
  endif()
  if(ZEL_FUZZ)
    list(APPEND ZEL_HOST_SANITIZE_OPTIONS -fsanitize=fuzzer-no-link)
  endif()
endif()

# Options of hosted code (HostPkg, test and benchmark programs). g++ 12 at -O3
# reports -Wrestrict, -Wstringop-overread, -Wstringop-overflow and
# -Warray-bounds inside the standard library's own string and vector copies,
# known false positives of that compiler.
set(ZEL_HOSTED_CXX_OPTIONS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers $<$<BOOL:${ZEL_WERROR}>:-Werror>
                           $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-stringop-overread -Wno-stringop-overflow -Wno-array-bounds>)

# zel_library(NAME SOURCES ... [HOST_SOURCES ...] [AARCH64_SOURCES ...]
#             [CONSTRUCTOR fn | BASE_CONSTRUCTOR fn] [DESTRUCTOR fn]
#             [STRINGS file ...] [FORMS file] [LIBRARIES ...])
# Several STRINGS files (a library's messages and its commands' own) make
# one string package. FORMS (with STRINGS) adds the library's forms package.
function(zel_library NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "CONSTRUCTOR;BASE_CONSTRUCTOR;DESTRUCTOR;FORMS"
                        "SOURCES;HOST_SOURCES;AARCH64_SOURCES;STRINGS;LIBRARIES")
  set(sources ${ARG_SOURCES})
  if(ZEL_TARGET STREQUAL "aarch64")
    list(APPEND sources ${ARG_AARCH64_SOURCES})
  else()
    list(APPEND sources ${ARG_HOST_SOURCES})
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(string_target "")
  if(ARG_STRINGS)
    _zel_absolute_sources(string_sources "${ARG_STRINGS}")
    zel_string_package(${NAME} "${string_sources}" generated)
    list(APPEND sources ${generated})
    set(string_target ${NAME}.strings)
  endif()
  if(ARG_FORMS)
    zel_form_package(${NAME} ${ARG_FORMS} "${string_sources}" generated_forms)
    list(APPEND sources ${generated_forms})
    list(APPEND string_target ${NAME}.forms)
  endif()
  set(constructor "")
  if(ARG_CONSTRUCTOR)
    set(constructor "efi:${ARG_CONSTRUCTOR}")
  elseif(ARG_BASE_CONSTRUCTOR)
    set(constructor "base:${ARG_BASE_CONSTRUCTOR}")
  endif()
  if(ZEL_TARGET STREQUAL "aarch64" AND sources)
    # Every library compiles for the delivered target, used by an image or
    # not yet, so nothing that would not build there waits to be found.
    add_library(${NAME}.aarch64check OBJECT ${sources})
    _zel_firmware_target(${NAME}.aarch64check ZelLibraryCheck)
    add_dependencies(${NAME}.aarch64check ZelLibraryCheckAutoGen)
  endif()
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_DEFINED TRUE)
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_SOURCES ${sources})
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_CONSTRUCTOR "${constructor}")
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_DESTRUCTOR "${ARG_DESTRUCTOR}")
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_LIBRARIES "${ARG_LIBRARIES}")
  set_property(GLOBAL PROPERTY ZEL_LIB_${NAME}_STRING_TARGET "${string_target}")
endfunction()

# Turns string source files (SOURCES: a list) into <NAME>StrDefs.h (symbolic
# ids) and a source holding the package array <NAME>Strings; OUT_SOURCES
# receives the source.
function(zel_string_package NAME SOURCES OUT_SOURCES)
  set(header ${ZEL_GEN_DIR}/include/${NAME}StrDefs.h)
  set(array ${ZEL_GEN_DIR}/strings/${NAME}Strings.cpp)
  add_custom_command(
    OUTPUT ${header} ${array}
    COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/StrGather.py --name ${NAME} --header ${header}
            --source ${array} ${SOURCES}
    DEPENDS ${SOURCES} ${ZEL_TOOLS_DIR}/StrGather.py ${ZEL_TOOLS_DIR}/GeneratedFiles.py
    COMMENT "String package ${NAME}")
  # Targets in other folders compile the generated source; they wait for it
  # through this target, since a folder's generating rules are its own.
  add_custom_target(${NAME}.strings DEPENDS ${header} ${array})
  set(${OUT_SOURCES} ${array} PARENT_SCOPE)
endfunction()

# Compiles a forms source (FORMS) into <NAME>Forms.h (the array's declaration
# and the varstores' structs) and a source holding the forms package array
# <NAME>Forms, whose strings are the STR_ names of STRINGS (a list of the
# module's string sources); the tool decodes the package back and fails on
# any difference from the source. OUT_SOURCES receives the source; targets in
# other folders wait for <NAME>.forms.
function(zel_form_package NAME FORMS STRINGS OUT_SOURCES)
  cmake_path(ABSOLUTE_PATH FORMS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  _zel_absolute_sources(strings "${STRINGS}")
  set(header ${ZEL_GEN_DIR}/include/${NAME}Forms.h)
  set(array ${ZEL_GEN_DIR}/forms/${NAME}Forms.cpp)
  set(tools GenForms.py FormSource.py FormWriter.py FormDecoder.py FormModel.py StrGather.py GeneratedFiles.py)
  list(TRANSFORM tools PREPEND ${ZEL_TOOLS_DIR}/)
  add_custom_command(
    OUTPUT ${header} ${array}
    COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/GenForms.py --name ${NAME} --strings ${strings} --header ${header}
            --source ${array} ${FORMS}
    DEPENDS ${FORMS} ${strings} ${tools}
    COMMENT "Forms package ${NAME}")
  add_custom_target(${NAME}.forms DEPENDS ${header} ${array})
  set(${OUT_SOURCES} ${array} PARENT_SCOPE)
endfunction()

# zel_pcd_database(SETTINGS ARRAY OUT_SOURCES [AFTER earlier.settings])
# Generates the PCD database that a settings file describes (checked by
# decoding it back) as a source defining the image `ARRAY` and its size
# `ARRAYSize`, and <ARRAY>Tokens.h with the token numbers; OUT_SOURCES
# receives the source. AFTER names the earlier phase's settings, whose tokens
# come first in the numbering. Targets in other folders wait for ARRAY.pcddb.
function(zel_pcd_database SETTINGS ARRAY OUT_SOURCES)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "AFTER" "")
  cmake_path(ABSOLUTE_PATH SETTINGS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(source ${ZEL_GEN_DIR}/pcd/${ARRAY}.cpp)
  set(header ${ZEL_GEN_DIR}/include/${ARRAY}Tokens.h)
  set(binary ${ZEL_GEN_DIR}/pcd/${ARRAY}.bin)
  set(after_args)
  set(after_depends)
  if(ARG_AFTER)
    cmake_path(ABSOLUTE_PATH ARG_AFTER BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(after_args --after ${ARG_AFTER})
    set(after_depends ${ARG_AFTER})
  endif()
  set(tools GenPcdDatabase.py PcdSettings.py PcdDatabaseWriter.py PcdDatabaseDecoder.py GeneratedFiles.py)
  list(TRANSFORM tools PREPEND ${ZEL_TOOLS_DIR}/)
  add_custom_command(
    OUTPUT ${source} ${header} ${binary}
    COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/GenPcdDatabase.py ${SETTINGS} ${after_args} --array ${ARRAY}
            --source ${source} --header ${header} --binary ${binary}
    DEPENDS ${SETTINGS} ${after_depends} ${tools}
    COMMENT "PCD database ${ARRAY}")
  add_custom_target(${ARRAY}.pcddb DEPENDS ${source} ${header} ${binary})
  set(${OUT_SOURCES} ${source} PARENT_SCOPE)
endfunction()

# Sources given relative to the calling folder, or absolute (generated ones).
function(_zel_absolute_sources OUT SOURCES)
  set(result)
  foreach(source IN LISTS SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND result ${source})
  endforeach()
  set(${OUT} ${result} PARENT_SCOPE)
endfunction()

# Collects the sources and the constructor and destructor lists of LIBRARIES,
# in the order given; every library a listed library needs must be listed too,
# so the constructor order of an image is always written out in its list.
function(_zel_collect OWNER LIBRARIES OUT_SOURCES OUT_ARGS OUT_STRING_TARGETS)
  set(sources)
  set(args)
  set(destructors)
  set(string_targets)
  foreach(lib IN LISTS LIBRARIES)
    get_property(defined GLOBAL PROPERTY ZEL_LIB_${lib}_DEFINED)
    if(NOT defined)
      message(FATAL_ERROR "${OWNER}: unknown library ${lib}")
    endif()
    get_property(needs GLOBAL PROPERTY ZEL_LIB_${lib}_LIBRARIES)
    foreach(need IN LISTS needs)
      if(NOT need IN_LIST LIBRARIES)
        message(FATAL_ERROR "${OWNER}: library ${lib} needs ${need}, which the list lacks")
      endif()
    endforeach()
    get_property(lib_sources GLOBAL PROPERTY ZEL_LIB_${lib}_SOURCES)
    list(APPEND sources ${lib_sources})
    get_property(string_target GLOBAL PROPERTY ZEL_LIB_${lib}_STRING_TARGET)
    if(string_target)
      list(APPEND string_targets ${string_target})
    endif()
    get_property(constructor GLOBAL PROPERTY ZEL_LIB_${lib}_CONSTRUCTOR)
    if(constructor)
      list(APPEND args --constructor ${constructor})
    endif()
    get_property(destructor GLOBAL PROPERTY ZEL_LIB_${lib}_DESTRUCTOR)
    if(destructor)
      list(PREPEND destructors --destructor ${destructor})
    endif()
  endforeach()
  list(APPEND args ${destructors})
  set(${OUT_SOURCES} ${sources} PARENT_SCOPE)
  set(${OUT_ARGS} ${args} PARENT_SCOPE)
  set(${OUT_STRING_TARGETS} ${string_targets} PARENT_SCOPE)
endfunction()

# Generates AutoGen.h and AutoGen.cpp for one image or test into gen/<NAME>/.
function(_zel_autogen NAME TYPE ENTRY UNLOAD LIST_ARGS SETTINGS OUT_SOURCE)
  set(dir ${ZEL_GEN_DIR}/${NAME})
  set(settings_args)
  foreach(setting IN LISTS SETTINGS)
    list(APPEND settings_args --set ${setting})
  endforeach()
  set(decl_args)
  foreach(decl IN LISTS ZEL_SETTINGS_DECLARATIONS)
    list(APPEND decl_args --declarations ${decl})
  endforeach()
  set(entry_args)
  if(ENTRY)
    list(APPEND entry_args --entry ${ENTRY})
  endif()
  if(UNLOAD)
    list(APPEND entry_args --unload ${UNLOAD})
  endif()
  add_custom_command(
    OUTPUT ${dir}/AutoGen.h ${dir}/AutoGen.cpp
    COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/GenAutoGen.py --name ${NAME} --type ${TYPE} ${entry_args}
            ${LIST_ARGS} ${decl_args} ${settings_args} --out ${dir}
    DEPENDS ${ZEL_TOOLS_DIR}/GenAutoGen.py ${ZEL_TOOLS_DIR}/GeneratedFiles.py ${ZEL_SETTINGS_DECLARATIONS}
    COMMENT "Entry code and settings of ${NAME}")
  set(${OUT_SOURCE} ${dir}/AutoGen.cpp PARENT_SCOPE)
endfunction()

function(_zel_firmware_target TARGET NAME)
  target_include_directories(${TARGET} PRIVATE ${ZEL_INCLUDE_DIRS})
  target_compile_options(${TARGET} PRIVATE ${ZEL_FIRMWARE_CXX_OPTIONS} ${ZEL_HOST_SANITIZE_OPTIONS}
                                           "SHELL:-include ${ZEL_GEN_DIR}/${NAME}/AutoGen.h")
  target_compile_definitions(${TARGET} PRIVATE $<IF:$<STREQUAL:${ZEL_TARGET},aarch64>,ZEL_AARCH64=1,ZEL_HOST=1>)
endfunction()

# zel_image(NAME TYPE application|driver ENTRY fn [UNLOAD fn]
#           SOURCES ... LIBRARIES ... [SETTINGS Name=Value ...] [STRINGS file]
#           [REQUIRED_REVISION value])
function(zel_image NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TYPE;ENTRY;UNLOAD;STRINGS;REQUIRED_REVISION"
                        "SOURCES;LIBRARIES;SETTINGS")
  if(NOT ARG_TYPE MATCHES "^(application|driver)$")
    message(FATAL_ERROR "zel_image(${NAME}): TYPE must be application or driver")
  endif()
  set(entry_library UefiApplicationEntryPoint)
  set(subsystem efi_application)
  set(pe_entry _ModuleEntryPoint)
  if(ARG_TYPE STREQUAL "driver")
    set(entry_library UefiDriverEntryPoint)
    set(subsystem efi_boot_service_driver)
    set(pe_entry DriverImageEntryPoint)
  endif()
  set(libraries ${entry_library} CompilerIntrinsicsLib ${ARG_LIBRARIES})
  _zel_collect(${NAME} "${libraries}" lib_sources list_args string_targets)
  if(ARG_REQUIRED_REVISION)
    list(APPEND list_args --required-revision ${ARG_REQUIRED_REVISION})
  endif()
  set(settings ${ZEL_BUILD_TYPE_SETTINGS} ${ARG_SETTINGS})
  _zel_autogen(${NAME} ${ARG_TYPE} "${ARG_ENTRY}" "${ARG_UNLOAD}" "${list_args}" "${settings}" autogen)
  _zel_absolute_sources(sources "${ARG_SOURCES}")
  if(ARG_STRINGS)
    zel_string_package(${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_STRINGS} image_strings)
    list(APPEND sources ${image_strings})
  endif()

  if(ZEL_TARGET STREQUAL "aarch64")
    add_executable(${NAME} ${sources} ${lib_sources} ${autogen})
    set_target_properties(${NAME} PROPERTIES OUTPUT_NAME ${NAME} SUFFIX ".efi"
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/images)
    target_link_options(${NAME} PRIVATE /subsystem:${subsystem} /entry:${pe_entry} /nodefaultlib
                        /machine:arm64 /dynamicbase /debug:none)
    add_custom_command(
      TARGET ${NAME} POST_BUILD
      COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/CheckPeImage.py --subsystem ${subsystem} $<TARGET_FILE:${NAME}>
      COMMENT "Checking ${NAME}.efi")
  else()
    add_library(${NAME} SHARED ${sources} ${lib_sources} ${autogen})
    set_target_properties(${NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${NAME} SUFFIX ".efi"
                                             LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/images)
    target_link_options(${NAME} PRIVATE ${ZEL_HOST_SANITIZE_OPTIONS} -nodefaultlibs -Wl,--exclude-libs,ALL
                        -Wl,-Bsymbolic -Wl,-z,now -Wl,-e,${pe_entry}
                        -Wl,--version-script=${ZEL_TOOLS_DIR}/HostImage.map)
    # The linked shared object is checked, then wrapped into the PE32+ file
    # the machine loads, which is checked in turn.
    add_custom_command(
      TARGET ${NAME} POST_BUILD
      COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/CheckHostImage.py --entry ${pe_entry} $<TARGET_FILE:${NAME}>
      COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/WrapHostImage.py --subsystem ${subsystem} --name ${NAME}
              $<TARGET_FILE:${NAME}>
      COMMAND Python3::Interpreter ${ZEL_TOOLS_DIR}/CheckPeImage.py --kind host --subsystem ${subsystem}
              $<TARGET_FILE:${NAME}>
      COMMENT "Checking and wrapping ${NAME}.efi")
  endif()
  _zel_firmware_target(${NAME} ${NAME})
  if(string_targets)
    add_dependencies(${NAME} ${string_targets})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEL_IMAGES ${NAME})
endfunction()

# Firmware libraries built for a hosted program: the listed libraries keep
# their firmware flags in a static library; the program's own sources are
# hosted C++ (exceptions and the standard library allowed) and link HostPkg.
# FIRMWARE_SOURCES are an image's own sources (or fixtures) that a test
# program builds as firmware code beside the libraries.
function(_zel_host_program NAME LIBRARIES SETTINGS SOURCES FIRMWARE_SOURCES)
  _zel_collect(${NAME} "${LIBRARIES}" lib_sources list_args string_targets)
  _zel_autogen(${NAME} test "" "" "${list_args}" "${SETTINGS}" autogen)
  set(firmware ${NAME}_Firmware)
  _zel_absolute_sources(own_firmware "${FIRMWARE_SOURCES}")
  add_library(${firmware} STATIC ${own_firmware} ${lib_sources} ${autogen})
  _zel_firmware_target(${firmware} ${NAME})
  if(string_targets)
    add_dependencies(${firmware} ${string_targets})
  endif()
  _zel_absolute_sources(SOURCES "${SOURCES}")
  add_executable(${NAME} ${SOURCES})
  target_include_directories(${NAME} PRIVATE ${ZEL_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/HostPkg/Include)
  target_compile_options(${NAME} PRIVATE -std=c++20 ${ZEL_HOSTED_CXX_OPTIONS} ${ZEL_HOST_SANITIZE_OPTIONS}
                                         "SHELL:-include ${ZEL_GEN_DIR}/${NAME}/AutoGen.h")
  target_compile_definitions(${NAME} PRIVATE ZEL_HOST=1 ZEL_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_options(${NAME} PRIVATE ${ZEL_HOST_SANITIZE_OPTIONS})
  target_link_libraries(${NAME} PRIVATE ${firmware} HostPkgCore)
endfunction()

# zel_test_image(NAME ...): an image built only as a fixture for tests (the
# arguments of zel_image); it goes to test-images/ and is no deliverable.
# Fixtures are declared in host-only folders, except those the U-Boot runs
# need, which Tests/UBoot/Fixtures.cmake declares for the aarch64 build.
function(zel_test_image NAME)
  zel_image(${NAME} ${ARGN})
  set_target_properties(${NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-images
                                           RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-images)
  get_property(images GLOBAL PROPERTY ZEL_IMAGES)
  list(REMOVE_ITEM images ${NAME})
  set_property(GLOBAL PROPERTY ZEL_IMAGES ${images})
endfunction()

# zel_unit_test(NAME SOURCES ... [FIRMWARE_SOURCES ...] LIBRARIES ... [SETTINGS Name=Value ...])
# A GoogleTest program that runs firmware libraries against an in-process
# HostPkg machine; ctest discovers its tests, except those named *OnATapLink:
# they need the namespace and TAP device that Tests/Network makes and are run
# from there, as Network.* tests.
function(zel_unit_test NAME)
  if(NOT ZEL_TARGET STREQUAL "host")
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;FIRMWARE_SOURCES;LIBRARIES;SETTINGS")
  _zel_host_program(${NAME} "${ARG_LIBRARIES}" "${ARG_SETTINGS}" "${ARG_SOURCES}" "${ARG_FIRMWARE_SOURCES}")
  target_link_libraries(${NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${NAME}." WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       TEST_FILTER "-*OnATapLink")
endfunction()

# zel_fuzz_target(NAME SOURCES ... [FIRMWARE_SOURCES ...] LIBRARIES ... [SETTINGS Name=Value ...])
# A libFuzzer program over firmware libraries (or HostPkg code); built only
# in the fuzz preset. `./zel test` runs each one briefly from its corpus
# folder Corpus/<NAME>/ beside the sources, when there is one.
function(zel_fuzz_target NAME)
  if(NOT ZEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;FIRMWARE_SOURCES;LIBRARIES;SETTINGS")
  _zel_host_program(${NAME} "${ARG_LIBRARIES}" "${ARG_SETTINGS}" "${ARG_SOURCES}" "${ARG_FIRMWARE_SOURCES}")
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz ${NAME})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/Corpus/${NAME})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${NAME} ${corpus}\n")
endfunction()

# zel_benchmark(NAME SOURCES ... LIBRARIES ... [SETTINGS Name=Value ...])
# A Google Benchmark program over firmware libraries. Benchmarks are not
# tests: `./zel bench` runs them in the host-release build.
function(zel_benchmark NAME)
  if(NOT ZEL_TARGET STREQUAL "host")
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;FIRMWARE_SOURCES;LIBRARIES;SETTINGS")
  _zel_host_program(${NAME} "${ARG_LIBRARIES}" "${ARG_SETTINGS}" "${ARG_SOURCES}" "${ARG_FIRMWARE_SOURCES}")
  target_link_libraries(${NAME} PRIVATE benchmark::benchmark)
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY ZEL_BENCHMARKS ${NAME})
endfunction()

# The shell core as firmware sources: ShellInfo.cpp and the string package,
# then the CORE_SOURCES named (relative to the shell folder), or all of them.
function(_zel_shell_core OUT)
  get_property(shell_dir GLOBAL PROPERTY ZEL_SHELL_DIR)
  get_property(shell_strings GLOBAL PROPERTY ZEL_SHELL_STRINGS)
  file(GLOB shell_core_sources RELATIVE ${shell_dir} CONFIGURE_DEPENDS ${shell_dir}/*.cpp)
  list(REMOVE_ITEM shell_core_sources ShellInfo.cpp)
  set(core ${shell_dir}/ShellInfo.cpp ${shell_strings})
  set(chosen ${ARGN})
  if(NOT chosen)
    set(chosen ${shell_core_sources})
  endif()
  foreach(source IN LISTS chosen)
    list(APPEND core ${shell_dir}/${source})
  endforeach()
  set(${OUT} ${core} PARENT_SCOPE)
endfunction()

# What a program built on the shell core needs beyond its sources.
function(_zel_shell_core_program NAME)
  if(TARGET ${NAME})
    get_property(shell_dir GLOBAL PROPERTY ZEL_SHELL_DIR)
    add_dependencies(${NAME}_Firmware Shell.strings)
    target_include_directories(${NAME} PRIVATE ${shell_dir} ${CMAKE_SOURCE_DIR}/ShellPkg/Test)
  endif()
endfunction()

# zel_shell_core_test(NAME SOURCES test.cpp ... [CORE_SOURCES ShellEnvVar.cpp ...] [LIBRARIES ...])
# A unit test on the shell core built in-process: the shell's own sources
# as firmware code beside the shell's libraries (and LIBRARIES, such as a
# command library under test): all of them, or only the CORE_SOURCES named
# (relative to the shell folder) for a part that stands alone. ShellInfo.cpp
# and the string package are always included. The test sources may include
# the shell's internal headers and, on the whole core, the shared fixture
# "ShellCoreFixture/ShellCoreFixture.h" (ShellPkg/Test), whose source is
# then built in.
function(zel_shell_core_test NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;CORE_SOURCES;LIBRARIES")
  get_property(shell_libraries GLOBAL PROPERTY ZEL_SHELL_LIBRARIES)
  _zel_shell_core(core ${ARG_CORE_SOURCES})
  if(NOT ARG_CORE_SOURCES)
    list(APPEND ARG_SOURCES ${CMAKE_SOURCE_DIR}/ShellPkg/Test/ShellCoreFixture/ShellCoreFixture.cpp)
  endif()
  zel_unit_test(${NAME} SOURCES ${ARG_SOURCES} FIRMWARE_SOURCES ${core}
                LIBRARIES ${shell_libraries} ${ARG_LIBRARIES})
  _zel_shell_core_program(${NAME})
endfunction()

# zel_shell_fuzz_target(NAME SOURCES fuzz.cpp ... [CORE_SOURCES ...] [LIBRARIES ...])
# A libFuzzer target on the shell core built in-process, made as
# zel_shell_core_test makes a test; its sources may include the shell's
# internal headers and the shell test folder's ShellFuzzCore.h.
function(zel_shell_fuzz_target NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;CORE_SOURCES;LIBRARIES")
  get_property(shell_libraries GLOBAL PROPERTY ZEL_SHELL_LIBRARIES)
  _zel_shell_core(core ${ARG_CORE_SOURCES})
  zel_fuzz_target(${NAME} SOURCES ${ARG_SOURCES} FIRMWARE_SOURCES ${core} LIBRARIES ${shell_libraries} ${ARG_LIBRARIES})
  _zel_shell_core_program(${NAME})
  if(TARGET ${NAME})
    get_property(shell_dir GLOBAL PROPERTY ZEL_SHELL_DIR)
    target_include_directories(${NAME} PRIVATE ${shell_dir}/Test)
  endif()
endfunction()
