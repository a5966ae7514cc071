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
zel_string_package(BrowserFixture ${fixture_dir}/FormsFixture.strings browser_fixture_strings)
zel_form_package(BrowserFixture ${fixture_dir}/FormsFixture.forms ${fixture_dir}/FormsFixture.strings
                 browser_fixture_forms)
zel_test_image(FormsFixtureDxe TYPE driver ENTRY FormsFixtureEntry
               SOURCES ${forms_fixture_dir}/FormsFixtureDxe.cpp ${forms_fixture_dir}/FormsFixtureLog.cpp
                       ${browser_fixture_strings} ${browser_fixture_forms}
               LIBRARIES ${forms_fixture_libraries})
add_dependencies(FormsFixtureDxe BrowserFixture.strings BrowserFixture.forms)
set(events_fixture_dir ${forms_fixture_dir}/EventsFixture)
zel_string_package(EventsFixture ${events_fixture_dir}/EventsFixture.strings events_fixture_strings)
zel_form_package(EventsFixture ${events_fixture_dir}/EventsFixture.forms ${events_fixture_dir}/EventsFixture.strings
                 events_fixture_forms)
zel_test_image(EventsFixtureDxe TYPE driver ENTRY EventsFixtureEntry
               SOURCES ${events_fixture_dir}/EventsFixtureDxe.cpp ${forms_fixture_dir}/FormsFixtureLog.cpp
                       ${events_fixture_strings} ${events_fixture_forms}
               LIBRARIES ${forms_fixture_libraries})
add_dependencies(EventsFixtureDxe EventsFixture.strings EventsFixture.forms)
zel_test_image(FormsFixtureApp TYPE application ENTRY FormsFixtureAppMain
               SOURCES ${forms_fixture_dir}/FormsFixtureApp.cpp LIBRARIES ${forms_fixture_libraries})
set(extras_fixture_dir ${forms_fixture_dir}/ExtrasFixture)
zel_string_package(ExtrasFixture ${extras_fixture_dir}/ExtrasFixture.strings extras_fixture_strings)
zel_form_package(ExtrasFixture ${extras_fixture_dir}/ExtrasFixture.forms ${extras_fixture_dir}/ExtrasFixture.strings
                 extras_fixture_forms)
zel_test_image(ExtrasFixtureDxe TYPE driver ENTRY ExtrasFixtureEntry
               SOURCES ${extras_fixture_dir}/ExtrasFixtureDxe.cpp
                       ${extras_fixture_strings} ${extras_fixture_forms}
               LIBRARIES ${forms_fixture_libraries})
add_dependencies(ExtrasFixtureDxe ExtrasFixture.strings ExtrasFixture.forms)
