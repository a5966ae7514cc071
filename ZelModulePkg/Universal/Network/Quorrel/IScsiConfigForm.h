// The page's side of an interface's settings: the browser's buffer, the
// checks of each answer as the user leaves it and of "Save Changes", and
// writing the two variables once every check passes.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>

#include "IScsiConfigNVData.h"
#include "QuorrelLibForms.h"
#include "IScsiMisc.h"

#define ISCSI_ISID_TEXT_CHARS 13
#define ISCSI_DEFAULT_TARGET_PORT 3260

#define ISCSI_QUESTION_INITIATOR_NAME 0x101
#define ISCSI_QUESTION_INITIATOR_DHCP 0x102
#define ISCSI_QUESTION_LOCAL_IP 0x103
#define ISCSI_QUESTION_SUBNET_MASK 0x104
#define ISCSI_QUESTION_GATEWAY 0x105
#define ISCSI_QUESTION_TARGET_IP 0x106
#define ISCSI_QUESTION_CHAP_NAME 0x107
#define ISCSI_QUESTION_CHAP_SECRET 0x108
#define ISCSI_QUESTION_REVERSE_CHAP_NAME 0x109
#define ISCSI_QUESTION_REVERSE_CHAP_SECRET 0x10A
#define ISCSI_QUESTION_SAVE 0x10B
#define ISCSI_QUESTION_TARGET_NAME 0x10C
#define ISCSI_QUESTION_BOOT_LUN 0x10D
#define ISCSI_QUESTION_ISID 0x10E

// A text of the page's buffer: the characters the page lets the user type
// and the End field after them that holds the NUL.
#define ISCSI_FORM_TEXT(Field) (Field), (sizeof(Field) / sizeof(CHAR16) + 1)

static_assert(OFFSET_OF(ISCSI_CONFIG_IFR_NVDATA, TargetPort) == 1026, "ISCSI_CONFIG_IFR_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_CONFIG_IFR_NVDATA, CHAPType) == 1071, "ISCSI_CONFIG_IFR_NVDATA layout");
static_assert(OFFSET_OF(ISCSI_CONFIG_IFR_NVDATA, IsId) == 1648, "ISCSI_CONFIG_IFR_NVDATA layout");

// The working copy of one interface's settings that the page edits; the
// variables of MacString are written only by "Save Changes".
struct ISCSI_CONFIG_FORM_ENTRY {
  LIST_ENTRY Link;
  EFI_HANDLE Controller;
  EFI_STRING_ID PortTitleToken;
  EFI_STRING_ID PortTitleHelpToken;
  CHAR16 MacString[ISCSI_MAX_MAC_STRING_LEN];
  ISCSI_SESSION_CONFIG_NVDATA SessionConfigData;
  ISCSI_CHAP_AUTH_CONFIG_NVDATA AuthConfigData;
};

// Fills the buffer from the entry, all but the initiator name. Secrets are
// left empty: the page never shows them back.
VOID IScsiConfigToFormData(IN CONST ISCSI_CONFIG_FORM_ENTRY *Entry, OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData);

// Takes the answer to QuestionId from the buffer into the entry (the
// initiator name into the initiator-name protocol; Entry may be NULL for
// that one). A refused answer leaves the entry as it was, sets *Message to
// the pop-up's text and returns EFI_INVALID_PARAMETER (or the protocol's
// error for the initiator name).
EFI_STATUS IScsiFormAnswerChanged(IN OUT ISCSI_CONFIG_FORM_ENTRY *Entry, IN EFI_QUESTION_ID QuestionId,
                                  IN OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData, OUT CONST CHAR16 **Message);

// "Save Changes": copies the flags, port and CHAP type from the buffer into
// the entry, checks the whole of it and writes both variables. A refusal or
// a failed write sets *Message and returns the error.
EFI_STATUS IScsiFormSave(IN OUT ISCSI_CONFIG_FORM_ENTRY *Entry, IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData,
                         OUT CONST CHAR16 **Message);

// Six hex digits into ISID bytes 3 to 5; the pop-up's text otherwise.
EFI_STATUS IScsiParseIsidString(IN CONST CHAR16 *Text, IN OUT UINT8 *Isid, OUT CONST CHAR16 **Message);

// The six ISID bytes as 12 upper-case hex digits; Text holds 13 characters.
VOID IScsiConvertIsidToString(OUT CHAR16 *Text, IN CONST UINT8 *Isid);
