// The front page's scan for the formsets of a class.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Whether a FORM_SET opcode among the Size bytes of opcodes at Buffer names
// ClassGuid; the last that does gives the title, help and formset GUID. A
// malformed opcode ends the scan.
BOOLEAN FindFormSetByClassIn(IN CONST UINT8 *Buffer, IN UINTN Size, IN CONST EFI_GUID *ClassGuid,
                             OUT EFI_STRING_ID *PromptId, OUT EFI_STRING_ID *HelpId, OUT EFI_GUID *FormSetGuid);
