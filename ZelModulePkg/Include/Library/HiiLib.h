// Registering string packages with the HII database, and reading and
// writing their strings in the best language.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Builds one package list from the GUID and the package arrays that follow
// (each a UINT32 length counting itself, then packages; the list ends with
// NULL) and registers it for DeviceHandle. NULL when there is nothing to
// add, memory runs out or the database refuses it.
EFI_HII_HANDLE EFIAPI HiiAddPackages(IN CONST EFI_GUID *PackageListGuid, IN EFI_HANDLE DeviceHandle OPTIONAL, ...);

VOID EFIAPI HiiRemovePackages(IN EFI_HII_HANDLE HiiHandle);

// Creates (StringId 0) or replaces a string in every language of
// SupportedLanguages, or of the package list when that is NULL (then
// without its "x-UEFI" languages). The string id, or 0 on failure.
EFI_STRING_ID EFIAPI HiiSetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId, IN CONST EFI_STRING String,
                                  IN CONST CHAR8 *SupportedLanguages OPTIONAL);

// A pool copy of the string in the best language for Language, else for
// the platform language, else the package list's first language; NULL
// when there is none.
EFI_STRING EFIAPI HiiGetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId,
                               IN CONST CHAR8 *Language OPTIONAL);

// The package list's languages as a pool ';'-separated list, or NULL.
CHAR8 *EFIAPI HiiGetSupportedLanguages(IN EFI_HII_HANDLE HiiHandle);
