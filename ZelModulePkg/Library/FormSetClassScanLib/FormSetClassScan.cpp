// The class scan of FORM_SET opcodes: which formsets carry a class GUID,
// and their titles and helps.
#include <Library/BaseMemoryLib.h>
#include <Library/FormSetClassScanLib.h>

namespace {

// A FORM_SET opcode: header, GUID, title and help, then the class count in
// the low two bits of its flags and the class GUIDs.
constexpr UINTN kFormSetGuid = 2, kFormSetTitle = 18, kFormSetHelp = 20, kFormSetFlags = 22, kFormSetClasses = 23;

UINT16 Read16(CONST UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8);
}

BOOLEAN NamesClass(IN CONST UINT8 *Bytes, IN UINTN Length, IN CONST EFI_GUID *ClassGuid) {
  const UINTN Classes = Bytes[kFormSetFlags] & 0x3;
  // A class GUID counts only when it lies inside its opcode.
  for (UINTN At = kFormSetClasses; At < kFormSetClasses + Classes * sizeof(EFI_GUID) && At + sizeof(EFI_GUID) <= Length;
       At += sizeof(EFI_GUID)) {
    if (CompareMem(Bytes + At, ClassGuid, sizeof(EFI_GUID)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN EFIAPI NextFormSetOfClass(IN OUT HII_WALK *Walk, IN CONST EFI_GUID *ClassGuid,
                                  OUT FORM_SET_CLASS_MATCH *Match) {
  while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(Walk)) {
    CONST UINT8 *Bytes = reinterpret_cast<CONST UINT8 *>(OpCode);
    if (OpCode->OpCode != EFI_IFR_FORM_SET_OP || OpCode->Length < kFormSetClasses ||
        !NamesClass(Bytes, OpCode->Length, ClassGuid)) {
      continue;
    }
    Match->TitleId = Read16(Bytes + kFormSetTitle);
    Match->HelpId = Read16(Bytes + kFormSetHelp);
    CopyMem(&Match->FormSetGuid, Bytes + kFormSetGuid, sizeof(EFI_GUID));
    return TRUE;
  }
  return FALSE;
}

BOOLEAN EFIAPI FindFormSetByClassIn(IN CONST UINT8 *Buffer, IN UINTN Size, IN CONST EFI_GUID *ClassGuid,
                                    OUT EFI_STRING_ID *PromptId, OUT EFI_STRING_ID *HelpId, OUT EFI_GUID *FormSetGuid) {
  BOOLEAN Found = FALSE;
  HII_WALK Walk;
  HiiWalkOpCodes(Buffer, Size, &Walk);
  FORM_SET_CLASS_MATCH Match;
  while (NextFormSetOfClass(&Walk, ClassGuid, &Match)) {
    *PromptId = Match.TitleId;
    *HelpId = Match.HelpId;
    *FormSetGuid = Match.FormSetGuid;
    Found = TRUE;
  }
  return Found;
}
