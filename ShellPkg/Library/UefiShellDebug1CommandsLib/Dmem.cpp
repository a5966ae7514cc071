// dmem: a hex dump of system memory, or of device memory through the PCI
// root bridge, and with the system table's address a summary of the table.
#include <Library/IoLib.h>
#include <Protocol/PciRootBridgeIo.h>

#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kDmemOptions[] = {
    {u"-mmio", OptionFlag},
    {NULL, OptionKindEnd},
};

// 512 bytes, used when no size is given.
constexpr UINT64 kDefaultSize = 0x200;

// The configuration tables the summary names (UEFI specification GUIDs).
constexpr EFI_GUID kSalSystemTableGuid = {0xeb9d2d32, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
// This GUID and those of the SAL, MPS and first SMBIOS tables differ only in the last byte of
// their first field (0x2f to 0x32), so a slip in one digit would silently select another table.
constexpr EFI_GUID kAcpiTableGuid = {0xeb9d2d30, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID kAcpi20TableGuid = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
constexpr EFI_GUID kMpsTableGuid = {0xeb9d2d2f, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID kSmbiosTableGuid = {0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID kSmbios3TableGuid = {0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}};

// A pointer left at 0 means that the table was not found, and the summary prints it as 0.
struct SYSTEM_TABLE_POINTERS {
  UINT64 Sal = 0;
  UINT64 Acpi = 0;
  UINT64 Acpi20 = 0;
  UINT64 Mps = 0;
  UINT64 Smbios = 0;  // either entry point; the later entry wins
};

// One pass over the whole configuration table without an early exit, so if a GUID occurs twice the
// later entry replaces the earlier one.
SYSTEM_TABLE_POINTERS ConfigurationPointers() {
  SYSTEM_TABLE_POINTERS Found;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    CONST EFI_CONFIGURATION_TABLE &Entry = gST->ConfigurationTable[Index];
    // The step through UINTN zero-extends a 32-bit pointer to 64 bits.
    CONST UINT64 Table = reinterpret_cast<UINTN>(Entry.VendorTable);
    if (CompareGuid(&Entry.VendorGuid, &kSalSystemTableGuid)) {
      Found.Sal = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &kAcpiTableGuid)) {
      Found.Acpi = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &kAcpi20TableGuid)) {
      Found.Acpi20 = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &kMpsTableGuid)) {
      Found.Mps = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &kSmbiosTableGuid) ||
               CompareGuid(&Entry.VendorGuid, &kSmbios3TableGuid)) {
      Found.Smbios = Table;
    }
  }
  return Found;
}

VOID PrintSystemTableSummary() {
  CONST SYSTEM_TABLE_POINTERS Tables = ConfigurationPointers();
  // The addresses are widened to UINT64 because they travel as variable arguments: their size must
  // not change with the pointer width of the build. The two header fields stay 32 bits wide.
  ShellPrintHiiString(-1, -1, NULL, STR_DMEM_SYSTEM_TABLE, gShellDebug1HiiHandle,
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST)), gST->Hdr.HeaderSize, gST->Hdr.Revision,
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST->ConIn)),
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST->ConOut)),
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST->StdErr)),
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST->RuntimeServices)),
                      static_cast<UINT64>(reinterpret_cast<UINTN>(gST->BootServices)), Tables.Sal, Tables.Acpi,
                      Tables.Acpi20, Tables.Mps, Tables.Smbios);
}

// System memory, read a byte at a time as the bus gives it: on the
// emulated machine an address with no memory stops the run as a bus fault.
SHELL_STATUS DisplayMemory(UINT64 Address, UINT64 Size) {
  // The header comes before the checks, so a size of 0 prints the header alone and succeeds.
  ShellPrintHiiString(-1, -1, NULL, STR_DMEM_HEADER_ROW, gShellDebug1HiiHandle, Address, Size);
  if (Size == 0) {
    return SHELL_SUCCESS;
  }
  // The test looks at the last byte, not at the one after it, so a range may end at the very top:
  // 0xFFFFFFFFFFFFFFF0 with size 0x10 passes, while size 0x11 wraps to 0 and is refused. Size - 1
  // cannot underflow, as 0 has already returned.
  if (Size > MAX_UINTN || Address + (Size - 1) < Address) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"dmem");
    return SHELL_OUT_OF_RESOURCES;
  }
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Size))));
  if (!Buffer) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"dmem");
    return SHELL_OUT_OF_RESOURCES;
  }
  // The bytes are copied first and dumped from the copy, so this loop reads each address once and
  // in rising order.
  for (UINTN Index = 0; Index < Size; Index++) {
    Buffer.Get()[Index] = MmioRead8(static_cast<UINTN>(Address + Index));
  }
  ShellCommandPrintHexDump(2, static_cast<UINTN>(Address), static_cast<UINTN>(Size), Buffer.Get());
  return SHELL_SUCCESS;
}

// Unlike DisplayMemory, this prints its header only after the read has succeeded, so a failed
// access leaves just the error message.
SHELL_STATUS DmemDisplayMmio(IN UINT64 Address, IN UINT64 Size) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiPciRootBridgeIoProtocolGuid, NULL, reinterpret_cast<VOID **>(&RootBridge)))) {
    ShellPrintHiiString(-1, -1, NULL, STR_DMEM_NO_ROOT_BRIDGE, gShellDebug1HiiHandle, u"dmem");
    return SHELL_NOT_FOUND;
  }
  if (Size > MAX_UINTN) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // One byte more, so that a size of 0 has a buffer too.
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Size) + 1)));
  if (!Buffer) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // With a width of one byte, the count that Mem.Read expects equals the size in bytes.
  if (EFI_ERROR(RootBridge->Mem.Read(RootBridge, EfiPciWidthUint8, Address, static_cast<UINTN>(Size), Buffer.Get()))) {
    ShellPrintHiiString(-1, -1, NULL, STR_DMEM_ROOT_BRIDGE_FAILED, gShellDebug1HiiHandle, u"dmem");
    return SHELL_NOT_FOUND;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DMEM_MMIO_HEADER_ROW, gShellDebug1HiiHandle, Address, Size);
  ShellCommandPrintHexDump(2, static_cast<UINTN>(Address), static_cast<UINTN>(Size), Buffer.Get());
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDmem(CONST LIST_ENTRY *Package) {
  // The command name counts as a positional, so 3 leaves room for an address and a size.
  if (ShellParamCountPositional(Package) > 3) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, u"dmem");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *AddressText = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *SizeText = ShellParamGetPositional(Package, 2);
  // Without an address the dump starts at the system table, so a plain dmem also gets the summary
  // below.
  UINT64 Address = reinterpret_cast<UINTN>(gST);
  UINT64 Size = kDefaultSize;
  // A bad address and a bad size each get their message.
  BOOLEAN Valid = AddressText == NULL || Debug1HexArgument(u"dmem", AddressText, TRUE, &Address);
  if (SizeText != NULL && !Debug1HexArgument(u"dmem", SizeText, FALSE, &Size)) {
    Valid = FALSE;
  }
  if (!Valid) {
    return SHELL_INVALID_PARAMETER;
  }
  // This path returns before the comparison with gST, so device memory never brings up the
  // summary, not even at the same numeric address.
  if (ShellParamHasFlag(Package, u"-mmio")) {
    return DmemDisplayMmio(Address, Size);
  }
  SHELL_STATUS Result = DisplayMemory(Address, Size);
  // The value decides, not how it was given: typing the system table's address prints the summary
  // just as leaving it out does. A failed dump prints none.
  if (Result == SHELL_SUCCESS && Address == reinterpret_cast<UINTN>(gST)) {
    PrintSystemTableSummary();
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunDmem(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"dmem", kDmemOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = RunDmem(Package);
  // The texts that RunDmem parses belong to the package, so it is freed only after the command has
  // finished.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
