// ver: shows the shell's support level and version, the supplier and the
// firmware's UEFI version.
#include <Library/PcdLib.h>

#include "UefiShellLevel3CommandsLib.h"

namespace {

// Checks the flags, then prints version details taken from the shell protocol, the platform
// configuration and the UEFI system table. RunVer does the checking and printing, while the
// handler owns the parsed package and keeps it until the hidden flag has been looked up, which is
// why it does not use Level3RunWithArguments.
constexpr SHELL_OPTION_ROW kVerOptions[] = {
    {u"-s", OptionFlag}, {u"-terse", OptionFlag}, {u"-t", OptionFlag}, {u"-_pa", OptionFlag}, {NULL, OptionKindEnd}};

// Indexed by the support level, so the order matters: level 0 is Minimal and level 3 is
// Interactive.
constexpr CONST CHAR16 *kSupportLevelNames[] = {u"Minimal", u"Scripting", u"Basic", u"Interactive"};

SHELL_STATUS RunVer(LIST_ENTRY *Package) {
  if (Level3ArgumentCount(Package) > 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"ver");
    return SHELL_INVALID_PARAMETER;
  }
  CONST BOOLEAN Short = ShellParamHasFlag(Package, u"-s");
  // The two spellings are one option, and both conflict with the short form.
  CONST BOOLEAN Terse = ShellParamHasFlag(Package, u"-terse") || ShellParamHasFlag(Package, u"-t");
  if (Short && Terse) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CONFLICT, gShellLevel3HiiHandle, u"ver", u"-t or -terse", u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  CONST UINT32 Major = gShellProtocol->MajorVersion;
  CONST UINT32 Minor = gShellProtocol->MinorVersion;
  // The first line is printed from column 0 of the row the cursor is on now, so the row is read
  // before any output moves it.
  CONST INT32 Row = gST->ConOut->Mode->CursorRow;
  if (Short) {
    ShellPrintHiiString(0, Row, NULL, STR_VER_OUTPUT_SIMPLE, gShellLevel3HiiHandle, Major, Minor);
    return SHELL_SUCCESS;
  }
  CONST UINT32 Level = PcdGet32(PcdShellSupportLevel);
  // The bound keeps a level of 4 or more from reading past the table.
  CONST CHAR16 *LevelName = Level < ARRAY_SIZE(kSupportLevelNames) ? kSupportLevelNames[Level] : u"";
  ShellPrintHiiString(0, Row, NULL, STR_VER_OUTPUT_SHELL, gShellLevel3HiiHandle, LevelName, Major, Minor);
  if (!Terse) {
    ShellPrintHiiString(-1, -1, NULL, STR_VER_OUTPUT_SUPPLIER, gShellLevel3HiiHandle,
                        static_cast<CONST CHAR16 *>(PcdGetPtr(PcdShellSupplier)));
    // The revision holds the major number in its upper 16 bits and the minor in its lower 16, so
    // 0x00020046 gives 2 and 70.
    ShellPrintHiiString(-1, -1, NULL, STR_VER_OUTPUT_UEFI, gShellLevel3HiiHandle, (UINT32)(gST->Hdr.Revision >> 16),
                        (UINT32)(gST->Hdr.Revision & 0xFFFF), gST->FirmwareVendor, gST->FirmwareRevision);
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunVer(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(u"ver", kVerOptions, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS ShellStatus = RunVer(Package);
  // The hidden flag answers whatever happened before.
  if (ShellParamHasFlag(Package, u"-_pa")) {
    ShellPrintFormat(-1, -1, u"%d\r\n", 64);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
