// getmtc: shows the platform's monotonic count (and advances it).
#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kGetMtcOptions[] = {{NULL, OptionKindEnd}};

SHELL_STATUS RunGetMtc(LIST_ENTRY *Package) {
  // Arguments are refused before the counter is read, so a mistyped call does not advance it.
  if (Level3ArgumentCount(Package) > 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"getmtc");
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Count = 0;
  EFI_STATUS Status = gBS->GetNextMonotonicCount(&Count);
  // A security violation keeps its own shell status; the other errors are folded into a device
  // error below.
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (EFI_ERROR(Status)) {
    return SHELL_DEVICE_ERROR;
  }
  // The value printed is the one this call obtained, so two runs in a row show different numbers.
  ShellPrintHiiString(-1, -1, NULL, STR_GETMTC_OUTPUT, gShellLevel3HiiHandle, Count);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunGetMtc(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  return Level3RunWithArguments(u"getmtc", kGetMtcOptions, RunGetMtc);
}
