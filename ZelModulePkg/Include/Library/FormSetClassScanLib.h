// The scan of FORM_SET opcodes for the formsets of a class, which the
// setup pages use to find the pages they list.
#pragma once

#include <Uefi.h>
#include <Library/HiiWalkLib.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// A FORM_SET opcode that names a class: its title, help and GUID.
struct FORM_SET_CLASS_MATCH {
  EFI_STRING_ID TitleId;
  EFI_STRING_ID HelpId;
  EFI_GUID FormSetGuid;
};

// Moves Walk to the next FORM_SET opcode that names ClassGuid among the
// class GUIDs inside its length, and describes it in Match; FALSE when the
// walk ends (a malformed opcode ends it too).
BOOLEAN EFIAPI NextFormSetOfClass(IN OUT HII_WALK *Walk, IN CONST EFI_GUID *ClassGuid, OUT FORM_SET_CLASS_MATCH *Match);

// Whether a FORM_SET opcode among the Size bytes of opcodes at Buffer names
// ClassGuid; the last that does gives the title, help and formset GUID.
BOOLEAN EFIAPI FindFormSetByClassIn(IN CONST UINT8 *Buffer, IN UINTN Size, IN CONST EFI_GUID *ClassGuid,
                                    OUT EFI_STRING_ID *PromptId, OUT EFI_STRING_ID *HelpId, OUT EFI_GUID *FormSetGuid);
