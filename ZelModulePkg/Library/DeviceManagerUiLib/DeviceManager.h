// The device manager page's parts: the page (its registration, forms and
// config access) and its network device list (MAC texts and the
// interfaces of the pages found).
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// The formset and its package list.
inline EFI_GUID gDeviceManagerFormSetGuid = {
    0x3ebfa8e6, 0x511d, 0x4b5b, {0xa9, 0x5f, 0xfb, 0x38, 0x26, 0x0f, 0x1c, 0x27}};

constexpr EFI_FORM_ID DEVICE_MANAGER_FORM_ID = 0x1000;
constexpr EFI_FORM_ID NETWORK_DEVICE_LIST_FORM_ID = 0x1001;
constexpr EFI_FORM_ID NETWORK_DEVICE_FORM_ID = 0x1002;
// The n-th interface of the network device list.
constexpr EFI_QUESTION_ID DEVICE_MANAGER_KEY_DRIVER_BASE = 0x2000;
constexpr EFI_QUESTION_ID DEVICE_MANAGER_KEY_MAC_LIMIT = 0x2FFF;
constexpr EFI_QUESTION_ID QUESTION_NETWORK_DEVICE_ID = 0x3FFF;
// The goto to the formset of the i-th HII handle.
constexpr EFI_QUESTION_ID DEVICE_KEY_OFFSET = 0x4000;

// The device manager's package list.
extern EFI_HII_HANDLE gDeviceManagerHiiHandle;

// "MAC:" and the address bytes of a MAC-address node, with "\" and the
// VLAN id when a VLAN node with a non-zero id follows later in the path
// that ends the node's walk; FALSE when the node is too short or the text
// cannot be allocated. *Text is pool the caller frees.
BOOLEAN GetMacAddressString(IN CONST EFI_DEVICE_PATH_PROTOCOL *MacAddressNode, OUT CHAR16 **Text);

// ---- The network device list (NetworkDeviceList.cpp) ----
// Whether the package list of HiiHandle belongs to a network interface;
// on the network device list form *ItemCount tells how many interfaces it
// added to the list.
BOOLEAN NetworkEntriesOfHandle(IN EFI_HII_HANDLE HiiHandle, IN EFI_FORM_ID FormId, OUT UINTN *ItemCount);
// Empties the list of interfaces before the network device list is built.
VOID ResetMacDeviceList(VOID);
// The list's entries: Count of them, each with its prompt and question.
UINTN MacDeviceCount(VOID);
EFI_STRING_ID MacDevicePrompt(IN UINTN Index);
EFI_QUESTION_ID MacDeviceQuestion(IN UINTN Index);
// Chooses the interface of the question, whose pages the network device
// form lists; FALSE when the question names no interface.
BOOLEAN SelectMacDevice(IN EFI_QUESTION_ID QuestionId);
// The MAC text of the chosen interface, or NULL.
CONST CHAR16 *SelectedMacText(VOID);
VOID FreeMacDeviceList(VOID);

// ---- The forms (DeviceManagerForms.cpp) ----
VOID CreateDeviceManagerForm(IN EFI_FORM_ID NextShowFormId);
