// The class scan of the FORM_SET opcodes a package list holds: which
// formset carries a class GUID, and its title and help.
#include <Library/BaseMemoryLib.h>
#include <Library/HiiWalkLib.h>

#include "FormSetClassScan.h"

namespace {

// A FORM_SET opcode: header, GUID, title and help, then the class count in
// the low two bits of its flags and the class GUIDs.
constexpr UINTN kFormSetGuid = 2, kFormSetTitle = 18, kFormSetHelp = 20, kFormSetFlags = 22, kFormSetClasses = 23;

UINT16 Read16(CONST UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8);
}

}  // namespace

BOOLEAN FindFormSetByClassIn(IN CONST UINT8 *Buffer, IN UINTN Size, IN CONST EFI_GUID *ClassGuid,
                             OUT EFI_STRING_ID *PromptId, OUT EFI_STRING_ID *HelpId, OUT EFI_GUID *FormSetGuid) {
  BOOLEAN Found = FALSE;
  HII_WALK Walk;
  HiiWalkOpCodes(Buffer, Size, &Walk);
  while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&Walk)) {
    CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
    const UINTN Length = OpCode->Length;
    if (Length < kFormSetClasses) {
      continue;
    }
    const UINTN Classes = Bytes[kFormSetFlags] & 0x3;
    // A class GUID counts only when it lies inside its opcode.
    for (UINTN At = kFormSetClasses;
         At < kFormSetClasses + Classes * sizeof(EFI_GUID) && At + sizeof(EFI_GUID) <= Length; At += sizeof(EFI_GUID)) {
      if (CompareMem(Bytes + At, ClassGuid, sizeof(EFI_GUID)) == 0) {
        *PromptId = Read16(Bytes + kFormSetTitle);
        *HelpId = Read16(Bytes + kFormSetHelp);
        CopyMem(FormSetGuid, Bytes + kFormSetGuid, sizeof(EFI_GUID));
        Found = TRUE;
        break;
      }
    }
  }
  return Found;
}
