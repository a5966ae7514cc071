// What the forms fixture drivers and the application that shows their
// formset share: the package list's GUID (each case loads one driver), the
// variables a driver leaves for the application to print, and the log.
#pragma once

#include <Uefi.h>

inline EFI_GUID gFormsFixturePackageListGuid = {
    0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x50}};

// The buffer varstore FixtureConfig of the formset.
inline EFI_GUID gFixtureConfigGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x48}};

// The EFI varstore FixtureLevels: a UEFI variable of that name.
inline EFI_GUID gFixtureLevelsGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x49}};

// The name/value varstore FixtureTuning: values Speed and Turbo.
inline EFI_GUID gFixtureTuningGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x4a}};

// Each RouteConfig string and Callback the driver saw, one line each.
#define FORMS_FIXTURE_LOG_NAME u"FixtureLog"
// The varstore's bytes after the last RouteConfig.
#define FORMS_FIXTURE_STORED_NAME u"FixtureStored"
// Speed (two bytes, little-endian) and Turbo after the last RouteConfig
// of the name/value varstore.
#define FORMS_FIXTURE_TUNING_NAME u"FixtureTuning"

// Appends a line to the log (FormsFixtureLog.cpp).
VOID FormsFixtureLog(IN CONST CHAR16 *Line);
