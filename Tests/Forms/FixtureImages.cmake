# The forms fixture's images: the driver with the formset of every question
# kind (the forms compiler's fixture), the driver whose reading is refreshed
# by an event group and which asks for its controller to be connected again,
# the driver with what the compiler cannot write (a modal form, a signed
# numeric with its checks, a reference to a missing form) and the
# application that shows them. Both targets build them: zelhost's
# cases and the U-Boot run use the same.
set(fixture_dir ${CMAKE_SOURCE_DIR}/Tests/Tools/Forms)
set(forms_fixture_dir ${CMAKE_CURRENT_LIST_DIR})
set(forms_fixture_libraries
    BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib BaseMemoryLibOptDxe
    UefiBootServicesTableLib UefiRuntimeServicesTableLib UefiMemoryAllocationLib UefiHiiServicesLib UefiLib
    UefiDevicePathLib BaseHiiConfigStringLib BaseHiiWalkLib UefiHiiLib)
# A fixture driver and its formset, whose string and form packages are
# named PACKAGE.
function(forms_fixture_driver NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ENTRY;PACKAGE;STRINGS;FORMS" "SOURCES")
  zel_string_package(${ARG_PACKAGE} ${ARG_STRINGS} strings)
  zel_form_package(${ARG_PACKAGE} ${ARG_FORMS} ${ARG_STRINGS} forms)
  zel_test_image(${NAME} TYPE driver ENTRY ${ARG_ENTRY} SOURCES ${ARG_SOURCES} ${strings} ${forms}
                 LIBRARIES ${forms_fixture_libraries})
  add_dependencies(${NAME} ${ARG_PACKAGE}.strings ${ARG_PACKAGE}.forms)
endfunction()

forms_fixture_driver(FormsFixtureDxe ENTRY FormsFixtureEntry PACKAGE BrowserFixture
                     STRINGS ${fixture_dir}/FormsFixture.strings FORMS ${fixture_dir}/FormsFixture.forms
                     SOURCES ${forms_fixture_dir}/FormsFixtureDxe.cpp ${forms_fixture_dir}/FormsFixtureLog.cpp)
set(events_fixture_dir ${forms_fixture_dir}/EventsFixture)
forms_fixture_driver(EventsFixtureDxe ENTRY EventsFixtureEntry PACKAGE EventsFixture
                     STRINGS ${events_fixture_dir}/EventsFixture.strings FORMS ${events_fixture_dir}/EventsFixture.forms
                     SOURCES ${events_fixture_dir}/EventsFixtureDxe.cpp ${forms_fixture_dir}/FormsFixtureLog.cpp)
set(extras_fixture_dir ${forms_fixture_dir}/ExtrasFixture)
forms_fixture_driver(ExtrasFixtureDxe ENTRY ExtrasFixtureEntry PACKAGE ExtrasFixture
                     STRINGS ${extras_fixture_dir}/ExtrasFixture.strings FORMS ${extras_fixture_dir}/ExtrasFixture.forms
                     SOURCES ${extras_fixture_dir}/ExtrasFixtureDxe.cpp)
zel_test_image(FormsFixtureApp TYPE application ENTRY FormsFixtureAppMain
               SOURCES ${forms_fixture_dir}/FormsFixtureApp.cpp LIBRARIES ${forms_fixture_libraries})
