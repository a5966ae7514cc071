// Form browser 2 protocol (UEFI specification, HII protocols): shows forms
// and lets a driver's callback read and write the values of a varstore that
// the browser holds but has not yet submitted.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/HiiConfigAccess.h>

inline EFI_GUID gEfiFormBrowser2ProtocolGuid = {
    0xb9d4c360, 0xbcfb, 0x4f9b, {0x92, 0x98, 0x53, 0xc1, 0x36, 0x98, 0x22, 0x58}};

struct EFI_FORM_BROWSER2_PROTOCOL;

// The part of the screen a form may use.
struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};

typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handle,
                                           IN UINTN HandleCount, IN EFI_GUID *FormSetGuid OPTIONAL,
                                           IN EFI_FORM_ID FormId OPTIONAL,
                                           IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
                                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);
// Retrieve TRUE copies the varstore's results text into ResultsData (size
// in bytes in ResultsDataSize); FALSE hands the browser new results.
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This,
                                                  IN OUT UINTN *ResultsDataSize, IN OUT EFI_STRING ResultsData,
                                                  IN BOOLEAN RetrieveData, IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                                  IN CONST CHAR16 *VariableName OPTIONAL);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 2 * sizeof(VOID *), "form browser 2 protocol");
