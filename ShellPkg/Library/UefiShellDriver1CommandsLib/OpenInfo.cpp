// openinfo: who has each protocol of a handle open, and how.
#include "UefiShellDriver1CommandsLib.h"

namespace {

// Prints the protocols installed on one handle and, under each, the agents that have it open. The
// command entry parses the arguments, RunOpenInfo turns the single argument into a handle, and
// OpenInfoPrintProtocols goes through the protocols and calls PrintEntries for each one it can
// name.
constexpr SHELL_OPTION_ROW kOpenInfoOptions[] = {{NULL, OptionKindEnd}};

// The whole mask is compared, not single bits, so a combination without its own case gives
// "Unknown". Each text is padded to nine characters to keep the columns aligned.
CONST CHAR16 *AttributeName(IN UINT32 Attributes) {
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
      return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
      return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return u"Exclusive";
    // Driver and exclusive together make a value of their own, 0x10 | 0x20 = 0x30, which neither
    // single case would match.
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return u"DriverEx ";
    default:
      return u"Unknown  ";
  }
}

VOID PrintEntries(IN EFI_HANDLE Handle, IN EFI_GUID *Guid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *EntryBuffer = NULL;
  UINTN Count = 0;
  // If the open information cannot be read, only the protocol's name appears and the listing
  // continues with the next protocol.
  if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Guid, &EntryBuffer, &Count))) {
    return;
  }
  // The boot service allocates the entry array for the caller, so PoolPtr takes it over at once.
  Zel::PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries(EntryBuffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    CONST EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry = Entries[Index];
    CONST UINTN Agent = HandleParsingHandleToIndex(Entry.AgentHandle);
    // The name belongs to the driver.
    CONST CHAR16 *DriverName = HandleParsingGetDriverName(Entry.AgentHandle, NULL);
    CONST UINTN Controller = HandleParsingHandleToIndex(Entry.ControllerHandle);
    // Index 0 means there is no controller to show, as when an agent opened the protocol without
    // naming one. The shorter line leaves that column out.
    if (Controller != 0) {
      ShellPrintHiiString(-1, -1, NULL, STR_OPENINFO_LINE, gDriver1HiiHandle, Agent, Controller, Entry.OpenCount,
                          AttributeName(Entry.Attributes), DriverName);
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_OPENINFO_MIN_LINE, gDriver1HiiHandle, Agent, Entry.OpenCount,
                          AttributeName(Entry.Attributes), DriverName);
    }
  }
}

SHELL_STATUS RunOpenInfo(IN CONST LIST_ENTRY *Package) {
  CONST UINTN Count = Driver1ArgumentCount(Package);
  // Exactly one handle is required: none gives the "too few" message, two or more the "too many"
  // one.
  if (Count != 1) {
    ShellPrintHiiString(-1, -1, NULL, Count > 1 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gDriver1HiiHandle, u"openinfo");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Text = ShellParamGetPositional(Package, 1);
  EFI_HANDLE Handle = Driver1HandleFromText(Text);
  if (Handle == NULL) {
    Driver1PrintHandleNotFound(u"openinfo", Text);
    return SHELL_INVALID_PARAMETER;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_OPENINFO_HEADER_LINE, gDriver1HiiHandle, HandleParsingHandleToIndex(Handle),
                      Handle);
  // The header line is already on the screen by now, so a failure here prints its message beneath
  // it.
  if (EFI_ERROR(OpenInfoPrintProtocols(Handle))) {
    Driver1PrintHandleNotFound(u"openinfo", Text);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

}  // namespace

EFI_STATUS OpenInfoPrintProtocols(IN EFI_HANDLE Handle) {
  if (Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID **GuidBuffer = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->ProtocolsPerHandle(Handle, &GuidBuffer, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the array of pointers is the caller's to free. The GUIDs they point to are not, and must
  // not be freed here.
  Zel::PoolPtr<EFI_GUID *> Guids(GuidBuffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    Zel::PoolPtr<CHAR16> Name(HandleParsingGetGuidName(Guids[Index], NULL));
    // A protocol for which no name is obtained is left out together with its open entries.
    if (!Name) {
      continue;
    }
    // %H switches to highlighted text and %N back to normal, so the name stands out from the
    // entries below it.
    ShellPrintFormat(-1, -1, u"%H%s%N\r\n", Name.Get());
    PrintEntries(Handle, Guids[Index]);
  }
  return EFI_SUCCESS;
}

SHELL_STATUS EFIAPI ShellCommandRunOpenInfo(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"openinfo", kOpenInfoOptions, Package);
  return Status == SHELL_SUCCESS ? RunOpenInfo(Package.Get()) : Status;
}
