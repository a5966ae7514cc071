// HII configuration access protocol (UEFI specification, HII protocols): a
// driver's side of configuration routing, installed on the driver handle
// its package list was registered for.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Declares the entry points a driver offers so that its settings can be read, written and followed
// while a form is on screen. ExtractConfig turns current settings into text, RouteConfig takes
// such text and stores it, and Callback hears of single questions as the user works. The action
// numbers tell Callback what happened, and the request numbers are its answer to the browser.
inline EFI_GUID gEfiHiiConfigAccessProtocolGuid = {
    0x330d4706, 0xf2a0, 0x4e4f, {0xa3, 0x69, 0xb6, 0x6f, 0xa8, 0xd5, 0x43, 0x85}};

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

using EFI_BROWSER_ACTION = UINTN;
// Compare for equality, as these are not bits: 3 is FORM_OPEN, not CHANGED and RETRIEVE together.
// CHANGING comes before a new value is taken, and an error from Callback then refuses it; CHANGED
// comes afterwards.
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001

using EFI_BROWSER_ACTION_REQUEST = UINTN;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

// *Progress points into Request, at its terminator on success, so it must not be freed; *Results
// is allocated by the driver and freed by the caller.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                          IN CONST EFI_STRING Request, OUT EFI_STRING *Progress,
                                                          OUT EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        IN CONST EFI_STRING Configuration, OUT EFI_STRING *Progress);
// Type tells which member of *Value holds the answer.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                         IN EFI_BROWSER_ACTION Action, IN EFI_QUESTION_ID QuestionId,
                                                         IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                                         OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 3 * sizeof(VOID *), "config access protocol");
