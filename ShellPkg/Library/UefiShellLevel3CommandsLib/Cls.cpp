// cls: clears the screen, optionally with new colours, or reports the
// current colours in standard-format output.
#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kClsOptions[] = {{u"-sfo", OptionFlag}, {NULL, OptionKindEnd}};

// A background is one decimal digit up to 7.
BOOLEAN ParseBackground(CONST CHAR16 *Text, UINTN *Value) {
  // The length test comes first, so "10" and an empty text are refused before the number is read.
  if (StrLen(Text) != 1 || !ShellIsDecimalDigit(Text[0])) {
    return FALSE;
  }
  *Value = ShellParseUintn(Text);
  // "8" and "9" pass the digit test and are refused here, which keeps the value within three bits.
  return *Value <= 7;
}

// A foreground is at most two characters starting with a digit, up to 15;
// the number reader takes "0A" as hexadecimal.
BOOLEAN ParseForeground(CONST CHAR16 *Text, UINTN *Value) {
  // An empty text passes the length test but fails on its first character, the terminator.
  if (StrLen(Text) > 2 || !ShellIsDecimalDigit(Text[0])) {
    return FALSE;
  }
  *Value = ShellParseUintn(Text);
  return *Value <= 15;
}

// Handles the report, the plain clear and the colour change in turn; both colours are parsed
// before the console is touched, so a bad second argument leaves the screen as it was.
SHELL_STATUS RunCls(LIST_ENTRY *Package) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  CONST UINTN Count = Level3ArgumentCount(Package);
  if (ShellParamHasFlag(Package, u"-sfo")) {
    if (Count > 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"cls");
      return SHELL_INVALID_PARAMETER;
    }
    CONST INT32 Attribute = ConOut->Mode->Attribute;
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gShellLevel3HiiHandle, u"cls");
    // The low four bits are the foreground and the next three the background, so 0x1F is reported
    // as 15 and 1.
    ShellPrintHiiString(-1, -1, NULL, STR_CLS_OUTPUT_SFO, gShellLevel3HiiHandle, Attribute, Attribute & 0x0F,
                        (Attribute >> 4) & 0x07);
    return SHELL_SUCCESS;
  }
  if (Count == 0) {
    ConOut->ClearScreen(ConOut);
    return SHELL_SUCCESS;
  }
  if (Count > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"cls");
    return SHELL_INVALID_PARAMETER;
  }
  UINTN Background = 0;
  CONST CHAR16 *BackgroundText = ShellParamGetPositional(Package, 1);
  if (!ParseBackground(BackgroundText, &Background)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellLevel3HiiHandle, u"cls", BackgroundText);
    return SHELL_INVALID_PARAMETER;
  }
  // With one argument the current foreground stays: "cls 2" on 0x1F gives 0x2F.
  UINTN Foreground = (UINTN)ConOut->Mode->Attribute & 0x0F;
  if (Count == 2) {
    CONST CHAR16 *ForegroundText = ShellParamGetPositional(Package, 2);
    if (!ParseForeground(ForegroundText, &Foreground)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellLevel3HiiHandle, u"cls", ForegroundText);
      return SHELL_INVALID_PARAMETER;
    }
  }
  // "cls 1 15" gives 15 | 16, which is 0x1F. The attribute is set before the clear because
  // ClearScreen fills the screen with the background then selected.
  EFI_STATUS Status = ConOut->SetAttribute(ConOut, (Foreground | (Background << 4)) & 0x7F);
  ASSERT_EFI_ERROR(Status);
  Status = ConOut->ClearScreen(ConOut);
  ASSERT_EFI_ERROR(Status);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunCls(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  return Level3RunWithArguments(u"cls", kClsOptions, RunCls);
}
