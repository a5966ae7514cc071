# The forms fixture's images: the driver with the formset of every question
# kind (the forms compiler's fixture) and the application that shows it.
# Both targets build them: zelhost's cases and the U-Boot run use the same.
set(fixture_dir ${CMAKE_SOURCE_DIR}/Tests/Tools/Forms)
set(forms_fixture_dir ${CMAKE_CURRENT_LIST_DIR})
zel_string_package(BrowserFixture ${fixture_dir}/FormsFixture.strings browser_fixture_strings)
zel_form_package(BrowserFixture ${fixture_dir}/FormsFixture.forms ${fixture_dir}/FormsFixture.strings
                 browser_fixture_forms)
zel_test_image(FormsFixtureDxe TYPE driver ENTRY FormsFixtureEntry
               SOURCES ${forms_fixture_dir}/FormsFixtureDxe.cpp ${browser_fixture_strings} ${browser_fixture_forms}
               LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib
                         BaseMemoryLibOptDxe UefiBootServicesTableLib UefiRuntimeServicesTableLib
                         UefiMemoryAllocationLib UefiHiiServicesLib UefiLib UefiDevicePathLib BaseHiiConfigStringLib
                         BaseHiiWalkLib UefiHiiLib)
add_dependencies(FormsFixtureDxe BrowserFixture.strings BrowserFixture.forms)
zel_test_image(FormsFixtureApp TYPE application ENTRY FormsFixtureAppMain SOURCES ${forms_fixture_dir}/FormsFixtureApp.cpp
               LIBRARIES BaseDebugLibSerialPort PL011SerialPortLib BaseIoLibIntrinsic BasePrintLib BaseLib
                         BaseMemoryLibOptDxe UefiBootServicesTableLib UefiRuntimeServicesTableLib
                         UefiMemoryAllocationLib UefiHiiServicesLib UefiLib UefiDevicePathLib BaseHiiConfigStringLib
                         BaseHiiWalkLib UefiHiiLib)

