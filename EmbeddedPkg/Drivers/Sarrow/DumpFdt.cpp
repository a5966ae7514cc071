// dumpfdt: the installed device tree as device-tree source. The walk stays
// inside the structure and strings blocks; a token, name or length that
// leaves them ends the dump with an error line.
#include "FdtPlatform.h"

#include <Guid/Fdt.h>
#include <Library/DebugLib.h>
#include <Library/FdtLib.h>
#include <Library/UefiLib.h>

namespace {

constexpr INTN kIndentStep = 4;

// One terminated string of printable characters; a number whose bytes
// happen to end in a zero (24000000 is 01 6E 36 00) is no text.
BOOLEAN FdtIsPrintableString(CONST UINT8 *Data, UINTN Length) {
  if (Length < 2 || Data[Length - 1] != 0) {
    return FALSE;
  }
  for (UINTN Index = 0; Index + 1 < Length; Index++) {
    if (Data[Index] < 0x20 || Data[Index] > 0x7E) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID FdtPrintPropertyValue(CONST UINT8 *Data, UINTN Length) {
  if (Length == 0) {
    return;
  }
  if (FdtIsPrintableString(Data, Length)) {
    Print(u" = \"%a\"", Data);
  } else if (Length % 4 == 0) {
    Print(u" = <");
    for (UINTN At = 0; At < Length; At += 4) {
      Print(u"0x%08x%a", FdtRead32(Data + At), At + 4 < Length ? " " : "");
    }
    Print(u">");
  } else {
    Print(u" = [");
    for (UINTN At = 0; At < Length; At++) {
      Print(u"%02x%a", Data[At], At + 1 < Length ? " " : "");
    }
    Print(u"]");
  }
}

CONST CHAR8 *DamageOf(INTN Status) {
  switch (Status) {
    case -FDT_ERR_TRUNCATED:
      return "the structure block ends inside a token, or a name runs past the strings block";
    case -FDT_ERR_BADOFFSET:
      return "a property name lies outside the strings block";
    default:
      return "a node name or property runs past the structure block";
  }
}

}  // namespace

VOID DumpFdt(IN CONST VOID *Blob) {
  INTN Count = FdtNumMemRsv(Blob);
  for (INTN Index = 0; Index < Count; Index++) {
    UINT64 Address, Size;
    INTN Result = FdtGetMemRsv(Blob, Index, &Address, &Size);
    if (Result == 0) {
      Print(u"/memreserve/ \t0x%lx \t0x%lx;\n", Address, Size);
    } else {
      DEBUG((DEBUG_ERROR, "Error (%d) : Cannot get memreserve section (%d)\n", (INT32)Result, (INT32)Index));
    }
  }

  FDT_WALK Walk;
  FdtWalkStart(Blob, &Walk);
  INTN Depth = 0;
  for (;;) {
    FDT_ITEM Item;
    INTN Status = FdtWalkNext(&Walk, &Item);
    if (Status != 0) {
      Print(u"%*s ** Damaged device tree at structure offset 0x%x: %a\n", Depth * kIndentStep, u" ", Item.Offset,
            DamageOf(Status));
      return;
    }
    switch (Item.Token) {
      case FDT_BEGIN_NODE:
        Print(u"%*s%a {\n", Depth * kIndentStep, u" ", Item.Name[0] == 0 ? "/" : Item.Name);
        Depth++;
        break;
      case FDT_END_NODE:
        // A surplus end stays at the left margin.
        if (Depth > 0) {
          Depth--;
        }
        Print(u"%*s};\n", Depth * kIndentStep, u" ");
        break;
      case FDT_NOP:
        Print(u"%*s// [NOP]\n", Depth * kIndentStep, u" ");
        break;
      case FDT_PROP:
        Print(u"%*s%a", Depth * kIndentStep, u" ", Item.Name);
        FdtPrintPropertyValue(Item.Value, Item.Length);
        Print(u";\n");
        break;
      case FDT_END:
        return;
      default:
        Print(u"%*s ** Unknown tag 0x%08x\n", Depth * kIndentStep, u" ", Item.Token);
        return;
    }
  }
}

namespace {

SHELL_STATUS DumpInstalledFdt(EFI_SHELL_PROTOCOL *Shell) {
  VOID *Blob = NULL;
  EFI_STATUS Status = LookUpConfigurationTable(&gFdtTableGuid, &Blob);
  if (EFI_ERROR(Status)) {
    Print(u"ERROR: Did not find the Fdt Blob.\n");
    return StatusToShellStatus(Status);
  }
  // Another firmware may have installed the table: check it before reading.
  INTN Check = FdtCheckHeader(Blob);
  if (Check != 0) {
    Print(u"ERROR: The installed Fdt Blob has no valid header (%d).\n", (INT32)Check);
    return SHELL_ABORTED;
  }
  DumpFdt(Blob);
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI DumpFdtHandler(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN EFI_SYSTEM_TABLE *SystemTable,
                                   IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell) {
  return RunFdtCommand(ShellParameters, Shell, DumpInstalledFdt);
}
