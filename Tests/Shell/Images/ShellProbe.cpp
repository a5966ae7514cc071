// A fixture application for the shell's end-to-end cases: it shows what the
// shell handed it and does what its arguments ask, so that the shell's own
// behaviour (splitting, redirection, pipes, "lasterror") can be seen before
// any command exists.
//
//   probe [-in] [-env NAME] [-set NAME VALUE] [-alias ALIAS COMMAND]
//         [-err TEXT] [-ret HEX] ...
//
// It first lists its arguments, one per line as "argv[N] <text>"; then, in
// order: -in prints standard input ("in tagged unicode: ..." after the tag
// FF FE, "in unicode: ..." for UCS-2 without it, else "in ascii: ..."), -env prints a shell variable, -set stores one
// (volatile), -alias makes a volatile alias, -err writes its text to
// standard error, and -ret makes HEX the status it returns.
#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

namespace {

constexpr UINTN kLineCharacters = 512;

VOID WriteText(EFI_FILE_PROTOCOL *File, CONST CHAR16 *Text) {
  UINTN Size = StrLen(Text) * sizeof(CHAR16);
  File->Write(File, &Size, (VOID *)Text);
}

// Reads the whole of standard input and shows it in its own encoding.
VOID ShowInput(EFI_SHELL_PARAMETERS_PROTOCOL *Params) {
  EFI_FILE_PROTOCOL *In = (EFI_FILE_PROTOCOL *)Params->StdIn;
  UINTN Capacity = 4096;
  UINTN Used = 0;
  UINT8 *Bytes = (UINT8 *)AllocateZeroPool(Capacity);
  while (Bytes != NULL) {
    UINTN Size = Capacity - Used;
    if (EFI_ERROR(In->Read(In, &Size, Bytes + Used)) || Size == 0) {
      break;
    }
    Used += Size;
    if (Used == Capacity) {
      UINT8 *Bigger = (UINT8 *)ReallocatePool(Capacity, Capacity * 2, Bytes);
      Bytes = Bigger;
      Capacity *= 2;
    }
  }
  if (Bytes == NULL) {
    return;
  }
  // What arrives may be UCS-2 with its tag, UCS-2 whose tag a reader has
  // already taken off, or 8-bit text: each is shown as such.
  BOOLEAN Tagged = Used >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE;
  BOOLEAN Unicode = Tagged || (Used >= 2 && Used % 2 == 0);
  for (UINTN Index = 1; Unicode && !Tagged && Index < Used; Index += 2) {
    Unicode = Bytes[Index] == 0;
  }
  UINTN Start = Tagged ? 2 : 0;
  UINTN Count = Unicode ? (Used - Start) / 2 : Used;
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool((Count + 1) * sizeof(CHAR16));
  if (Text != NULL) {
    for (UINTN Index = 0; Index < Count; Index++) {
      Text[Index] =
          Unicode ? (CHAR16)(Bytes[Start + 2 * Index] | (Bytes[Start + 2 * Index + 1] << 8)) : (CHAR16)Bytes[Index];
    }
    EFI_FILE_PROTOCOL *Out = (EFI_FILE_PROTOCOL *)Params->StdOut;
    WriteText(Out, Tagged ? u"in tagged unicode: " : Unicode ? u"in unicode: " : u"in ascii: ");
    WriteText(Out, Text);
    WriteText(Out, u"\r\n");
    FreePool(Text);
  }
  FreePool(Bytes);
}

}  // namespace

EFI_STATUS EFIAPI ShellProbeMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Params = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Params))) {
    return EFI_UNSUPPORTED;
  }
  EFI_SHELL_PROTOCOL *Shell = NULL;
  gBS->LocateProtocol(&gEfiShellProtocolGuid, NULL, (VOID **)&Shell);
  EFI_FILE_PROTOCOL *Out = (EFI_FILE_PROTOCOL *)Params->StdOut;
  CHAR16 *Line = (CHAR16 *)AllocateZeroPool(kLineCharacters * sizeof(CHAR16));
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Params->Argc; Index++) {
    UnicodeSPrint(Line, kLineCharacters * sizeof(CHAR16), u"argv[%d] %s\r\n", (UINT32)Index, Params->Argv[Index]);
    WriteText(Out, Line);
  }

  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 1; Index < Params->Argc; Index++) {
    CONST CHAR16 *Arg = Params->Argv[Index];
    CONST CHAR16 *Value = Index + 1 < Params->Argc ? Params->Argv[Index + 1] : u"";
    if (StrCmp(Arg, u"-in") == 0) {
      ShowInput(Params);
    } else if (StrCmp(Arg, u"-env") == 0 && Shell != NULL) {
      CONST CHAR16 *Found = Shell->GetEnv(Value);
      UnicodeSPrint(Line, kLineCharacters * sizeof(CHAR16), u"%s = %s\r\n", Value, Found != NULL ? Found : u"(unset)");
      WriteText(Out, Line);
      Index++;
    } else if (StrCmp(Arg, u"-set") == 0 && Shell != NULL && Index + 2 < Params->Argc) {
      Shell->SetEnv(Value, Params->Argv[Index + 2], TRUE);
      Index += 2;
    } else if (StrCmp(Arg, u"-alias") == 0 && Shell != NULL && Index + 2 < Params->Argc) {
      Shell->SetAlias(Params->Argv[Index + 2], Value, TRUE, TRUE);
      Index += 2;
    } else if (StrCmp(Arg, u"-err") == 0) {
      UnicodeSPrint(Line, kLineCharacters * sizeof(CHAR16), u"%s\r\n", Value);
      WriteText((EFI_FILE_PROTOCOL *)Params->StdErr, Line);
      Index++;
    } else if (StrCmp(Arg, u"-ret") == 0) {
      Result = (EFI_STATUS)StrHexToUint64(Value);
      Index++;
    }
  }
  FreePool(Line);
  return Result;
}
