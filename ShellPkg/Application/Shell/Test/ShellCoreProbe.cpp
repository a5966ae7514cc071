// An application the image-running tests start through the shell. It
// reports what it was given in variables under its own GUID, so a test can
// read them after it returned:
//   "Argv"     its shell-parameters Argv, entries joined by "|"
//   "Options"  its load options
//   "Env"      with the words "getenv NAME": "<attributes>:<value>" of the
//              shell variable NAME as the store holds it, or "missing"
// Further words: "write TEXT" writes TEXT to its StdOut; "status HEX"
// returns HEX.
#include <Uefi.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>

#include "ShellCoreProbe.h"

namespace {

EFI_RUNTIME_SERVICES *mRt;

UINTN Length(CONST CHAR16 *Text) {
  UINTN Count = 0;
  while (Text[Count] != 0) {
    Count++;
  }
  return Count;
}

BOOLEAN Same(CONST CHAR16 *Left, CONST CHAR16 *Right) {
  while (*Left != 0 && *Left == *Right) {
    Left++;
    Right++;
  }
  return *Left == *Right;
}

VOID Report(CONST CHAR16 *Name, CONST CHAR16 *Text, UINTN Characters) {
  EFI_GUID Guid = A2_PROBE_GUID;
  mRt->SetVariable((CHAR16 *)Name, &Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Characters * sizeof(CHAR16), (VOID *)Text);
}

// Appends Text to Buffer (Capacity characters, Used so far).
VOID Append(CHAR16 *Buffer, UINTN Capacity, UINTN *Used, CONST CHAR16 *Text) {
  for (; *Text != 0 && *Used < Capacity; Text++) {
    Buffer[(*Used)++] = *Text;
  }
}

UINT64 Hex(CONST CHAR16 *Text) {
  UINT64 Value = 0;
  for (; *Text != 0; Text++) {
    CHAR16 C = *Text;
    if (C >= u'0' && C <= u'9') {
      Value = Value * 16 + (C - u'0');
    } else if (C >= u'a' && C <= u'f') {
      Value = Value * 16 + (C - u'a' + 10);
    } else if (C >= u'A' && C <= u'F') {
      Value = Value * 16 + (C - u'A' + 10);
    }
  }
  return Value;
}

VOID ReportVariable(CONST CHAR16 *Name) {
  EFI_GUID Shell = {0x158def5a, 0xf656, 0x419c, {0xb0, 0x27, 0x7a, 0x31, 0x92, 0xc0, 0x79, 0xd2}};
  CHAR16 Value[128] = {};
  UINTN Size = sizeof(Value) - sizeof(CHAR16);
  UINT32 Attributes = 0;
  if (mRt->GetVariable((CHAR16 *)Name, &Shell, &Attributes, &Size, Value) != EFI_SUCCESS) {
    Report(u"Env", u"missing", 7);
    return;
  }
  CHAR16 Text[160] = {};
  UINTN Used = 0;
  CHAR16 Digit[2] = {(CHAR16)(u'0' + (Attributes & 7)), 0};
  Append(Text, 159, &Used, Digit);
  Append(Text, 159, &Used, u":");
  Append(Text, 159, &Used, Value);
  Report(u"Env", Text, Used);
}

}  // namespace

EFI_STATUS EFIAPI ShellCoreProbeMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mRt = SystemTable->RuntimeServices;
  EFI_BOOT_SERVICES *Bs = SystemTable->BootServices;

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (Bs->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded) == EFI_SUCCESS &&
      Loaded->LoadOptions != nullptr) {
    Report(u"Options", (CONST CHAR16 *)Loaded->LoadOptions, Length((CONST CHAR16 *)Loaded->LoadOptions));
  }

  EFI_SHELL_PARAMETERS_PROTOCOL *Params = nullptr;
  if (Bs->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Params) != EFI_SUCCESS) {
    return EFI_NOT_STARTED;
  }
  CHAR16 Joined[512] = {};
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Params->Argc; Index++) {
    if (Index > 0) {
      Append(Joined, 511, &Used, u"|");
    }
    Append(Joined, 511, &Used, Params->Argv[Index]);
  }
  Report(u"Argv", Joined, Used);

  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 1; Index + 1 < Params->Argc; Index += 2) {
    CONST CHAR16 *Word = Params->Argv[Index];
    CONST CHAR16 *Value = Params->Argv[Index + 1];
    if (Same(Word, u"getenv")) {
      ReportVariable(Value);
    } else if (Same(Word, u"write")) {
      UINTN Size = (Length(Value) + 1) * sizeof(CHAR16);
      Params->StdOut->Write(Params->StdOut, &Size, (VOID *)Value);
    } else if (Same(Word, u"status")) {
      Result = (EFI_STATUS)Hex(Value);
    }
  }
  return Result;
}
