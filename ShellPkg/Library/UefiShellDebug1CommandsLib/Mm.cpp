// mm: reads or writes one unit of memory, MMIO, I/O port or PCI (Express)
// configuration space, once from the command line or unit by unit in the
// modify loop.
#include <Library/IoLib.h>
#include <Protocol/CpuIo2.h>
#include <Protocol/PciRootBridgeIo.h>

#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

enum MM_ADDRESS_SPACE : UINT8 { MmSpaceMem, MmSpaceMmio, MmSpaceIo, MmSpacePci, MmSpacePcie };

constexpr SHELL_OPTION_ROW kMmOptions[] = {
    {u"-mmio", OptionFlag}, {u"-mem", OptionFlag}, {u"-io", OptionFlag}, {u"-pci", OptionFlag},
    {u"-pcie", OptionFlag}, {u"-n", OptionFlag},   {u"-w", OptionValue}, {NULL, OptionKindEnd},
};

// The space flags in the order that decides between them.
constexpr struct {
  CONST CHAR16 *Flag;
  MM_ADDRESS_SPACE Space;
} kSpaceFlags[] = {
    {u"-mmio", MmSpaceMmio}, {u"-mem", MmSpaceMem}, {u"-io", MmSpaceIo}, {u"-pci", MmSpacePci}, {u"-pcie", MmSpacePcie},
};

constexpr CONST CHAR16 *kSpaceNames[] = {u"%HMEM%N", u"%HMMIO%N", u"%HIO%N", u"%HPCI%N", u"%HPCIE%N"};

// The last address of each space: a unit past it does not exist, so the
// modify loop ends there instead of wrapping to 0. The configuration
// spaces end with their segment field; the I/O space's end has a message
// of its own at the top of the loop.
constexpr UINT64 kSpaceLimits[] = {MAX_UINT64, MAX_UINT64, MAX_UINT64, 0xFFFFFFFFFFULL, 0xFFFFFFFFFFFULL};

constexpr UINT64 kMaxValues[] = {0xFF, 0xFFFF, 0xFFFFFFFF, MAX_UINT64};

struct MM_ACCESS {
  MM_ADDRESS_SPACE Space;
  UINTN Width;  // bytes: 1, 2, 4 or 8
  EFI_CPU_IO2_PROTOCOL *CpuIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge;
};

UINTN WidthIndex(UINTN Width) {
  return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3;
}

VOID MmSplitConfigAddress(BOOLEAN PciFormat, UINT64 Address, UINT32 *Segment, UINT8 *Bus, UINT8 *Device,
                          UINT8 *Function, UINT32 *Register) {
  // PCI: ssbbddffrr; PCI Express: ssbbddffrrr, with a 12-bit register.
  CONST UINTN RegisterBits = PciFormat ? 8 : 12;
  CONST UINT64 Rest = RShiftU64(Address, RegisterBits);
  *Segment = static_cast<UINT32>(RShiftU64(Rest, 24) & 0xFF);
  *Bus = static_cast<UINT8>(RShiftU64(Rest, 16) & 0xFF);
  if (Device != NULL) {
    *Device = static_cast<UINT8>(RShiftU64(Rest, 8) & 0xFF);
  }
  if (Function != NULL) {
    *Function = static_cast<UINT8>(Rest & 0xFF);
  }
  if (Register != NULL) {
    *Register = static_cast<UINT32>(Address & (LShiftU64(1, RegisterBits) - 1));
  }
}

// The root bridge whose descriptors cover the address (its bus for the
// configuration spaces), and the CPU I/O protocol. FALSE when the machine
// has no root bridge at all.
BOOLEAN MmFindAccessProtocols(MM_ADDRESS_SPACE Space, UINT64 Address, EFI_CPU_IO2_PROTOCOL **CpuIo,
                              EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **RootBridge) {
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, NULL, reinterpret_cast<VOID **>(CpuIo)))) {
    *CpuIo = NULL;
  }
  *RootBridge = NULL;
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid)) || Handles.Count == 0) {
    return FALSE;
  }
  CONST BOOLEAN Config = Space == MmSpacePci || Space == MmSpacePcie;
  UINT32 Segment = 0;
  UINT8 Bus = 0;
  if (Config) {
    MmSplitConfigAddress(Space == MmSpacePci, Address, &Segment, &Bus, NULL, NULL, NULL);
  }
  for (UINTN Index = 0; Index < Handles.Count && *RootBridge == NULL && Space != MmSpaceMem; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Candidate = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles.Handles[Index], &gEfiPciRootBridgeIoProtocolGuid,
                                      reinterpret_cast<VOID **>(&Candidate))) ||
        (Config && Candidate->SegmentNumber != Segment)) {
      continue;
    }
    VOID *Resources = NULL;
    if (EFI_ERROR(Candidate->Configuration(Candidate, &Resources)) || Resources == NULL) {
      continue;
    }
    // The list ends at its end tag, or at anything that is not an address
    // space descriptor.
    for (CONST UINT8 *At = static_cast<CONST UINT8 *>(Resources); *At == ACPI_ADDRESS_SPACE_DESCRIPTOR;
         At += sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
      EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor;
      CopyMem(&Descriptor, At, sizeof(Descriptor));
      CONST UINT8 Wanted = Config               ? ACPI_ADDRESS_SPACE_TYPE_BUS
                           : Space == MmSpaceIo ? ACPI_ADDRESS_SPACE_TYPE_IO
                                                : ACPI_ADDRESS_SPACE_TYPE_MEM;
      CONST UINT64 Point = Config ? Bus : Address;
      if (Descriptor.ResType == Wanted && Descriptor.AddrRangeMin <= Point && Point <= Descriptor.AddrRangeMax) {
        *RootBridge = Candidate;
        break;
      }
    }
  }
  return TRUE;
}

// The root bridge's PCI address: the register in the low byte, or in the
// extended-register field from 0x100 on; the segment chose the bridge.
UINT64 RootBridgePciAddress(MM_ADDRESS_SPACE Space, UINT64 Address) {
  UINT32 Segment = 0;
  UINT8 Bus = 0, Device = 0, Function = 0;
  UINT32 Register = 0;
  MmSplitConfigAddress(Space == MmSpacePci, Address, &Segment, &Bus, &Device, &Function, &Register);
  CONST UINT64 Location = LShiftU64(Bus, 24) | LShiftU64(Device, 16) | LShiftU64(Function, 8);
  return Register < 0x100 ? Location | Register : Location | LShiftU64(Register, 32);
}

// The processor's own access by width, where no protocol serves the unit.
UINT64 ProcessorRead(BOOLEAN Io, UINTN Address, UINTN Width) {
  switch (Width) {
    case 1:
      return Io ? IoRead8(Address) : MmioRead8(Address);
    case 2:
      return Io ? IoRead16(Address) : MmioRead16(Address);
    case 4:
      return Io ? IoRead32(Address) : MmioRead32(Address);
    default:
      return Io ? IoRead64(Address) : MmioRead64(Address);
  }
}

VOID ProcessorWrite(BOOLEAN Io, UINTN Address, UINTN Width, UINT64 Value) {
  if (Io) {
    switch (Width) {
      case 1:
        IoWrite8(Address, static_cast<UINT8>(Value));
        return;
      case 2:
        IoWrite16(Address, static_cast<UINT16>(Value));
        return;
      case 4:
        IoWrite32(Address, static_cast<UINT32>(Value));
        return;
      default:
        IoWrite64(Address, Value);
        return;
    }
  }
  switch (Width) {
    case 1:
      MmioWrite8(Address, static_cast<UINT8>(Value));
      return;
    case 2:
      MmioWrite16(Address, static_cast<UINT16>(Value));
      return;
    case 4:
      MmioWrite32(Address, static_cast<UINT32>(Value));
      return;
    default:
      MmioWrite64(Address, Value);
      return;
  }
}

// One unit in or out. Only a configuration-space access the root bridge
// refuses fails; the other spaces fall back to the processor's own access.
EFI_STATUS MmTransfer(CONST MM_ACCESS &Access, BOOLEAN Read, UINT64 Address, UINT64 *Buffer) {
  CONST UINTN Code = WidthIndex(Access.Width);
  switch (Access.Space) {
    case MmSpaceMem:
      // System memory is read through the bus access, so that an address
      // the machine does not have is a bus fault rather than a crash; a
      // write probes the unit the same way first (memory has no read side
      // effects) and then stores it.
      if (Read) {
        *Buffer = ProcessorRead(FALSE, static_cast<UINTN>(Address), Access.Width);
      } else {
        ProcessorRead(FALSE, static_cast<UINTN>(Address), Access.Width);
        CopyMem(reinterpret_cast<VOID *>(static_cast<UINTN>(Address)), Buffer, Access.Width);
      }
      return EFI_SUCCESS;
    case MmSpaceMmio:
    case MmSpaceIo: {
      CONST BOOLEAN Io = Access.Space == MmSpaceIo;
      EFI_STATUS Status = EFI_UNSUPPORTED;
      if (Access.RootBridge != NULL) {
        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS &Cycles = Io ? Access.RootBridge->Io : Access.RootBridge->Mem;
        Status = (Read ? Cycles.Read : Cycles.Write)(
            Access.RootBridge, static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH>(Code), Address, 1, Buffer);
      }
      if (EFI_ERROR(Status) && Access.CpuIo != NULL) {
        EFI_CPU_IO_PROTOCOL_ACCESS &Cycles = Io ? Access.CpuIo->Io : Access.CpuIo->Mem;
        Status = (Read ? Cycles.Read : Cycles.Write)(Access.CpuIo, static_cast<EFI_CPU_IO_PROTOCOL_WIDTH>(Code),
                                                     Address, 1, Buffer);
      }
      if (EFI_ERROR(Status)) {
        if (Read) {
          *Buffer = ProcessorRead(Io, static_cast<UINTN>(Address), Access.Width);
        } else {
          ProcessorWrite(Io, static_cast<UINTN>(Address), Access.Width, *Buffer);
        }
      }
      return EFI_SUCCESS;
    }
    default: {
      CONST UINT64 PciAddress = RootBridgePciAddress(Access.Space, Address);
      EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS &Cycles = Access.RootBridge->Pci;
      return (Read ? Cycles.Read : Cycles.Write)(
          Access.RootBridge, static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH>(Code), PciAddress, 1, Buffer);
    }
  }
}

SHELL_STATUS ReportRefusedAccess() {
  ShellPrintHiiString(-1, -1, NULL, STR_DMEM_ROOT_BRIDGE_FAILED, gShellDebug1HiiHandle, u"mm");
  return SHELL_NOT_FOUND;
}

// Reads one unit and shows it; the space and address only outside scripts.
SHELL_STATUS ShowUnit(CONST MM_ACCESS &Access, UINT64 Address, BOOLEAN Labelled) {
  UINT64 Buffer = 0;
  if (EFI_ERROR(MmTransfer(Access, TRUE, Address, &Buffer))) {
    return ReportRefusedAccess();
  }
  if (Labelled) {
    ShellPrintFormat(-1, -1, kSpaceNames[Access.Space]);
    ShellPrintFormat(-1, -1, u"  0x%016lx : ", Address);
  }
  ShellPrintFormat(-1, -1, u"0x%0*lx", Access.Width * 2, Buffer & kMaxValues[WidthIndex(Access.Width)]);
  return SHELL_SUCCESS;
}

// One typed line: TRUE when it asks to leave. *Write with *Value when it
// holds a value for the unit; *Retry when it holds no acceptable number, so
// that the same unit is asked again; neither for an empty line.
BOOLEAN ReadModifyEntry(CONST MM_ACCESS &Access, CONST CHAR16 *Line, BOOLEAN *Retry, BOOLEAN *Write, UINT64 *Value) {
  *Retry = FALSE;
  *Write = FALSE;
  while (*Line == u' ') {
    Line++;
  }
  if (*Line == u'.' || *Line == u'q' || *Line == u'Q') {
    return TRUE;
  }
  if (*Line == CHAR_NULL) {
    return FALSE;
  }
  if (EFI_ERROR(ShellStrToUint64(Line, Value, TRUE, TRUE)) || *Value > kMaxValues[WidthIndex(Access.Width)]) {
    ShellPrintHiiString(-1, -1, NULL, STR_MM_BAD_INPUT, gShellDebug1HiiHandle, u"mm");
    *Retry = TRUE;
    return FALSE;
  }
  *Write = TRUE;
  return FALSE;
}

SHELL_STATUS ModifyLoop(CONST MM_ACCESS &Access, UINT64 Address) {
  CONST UINT64 Limit = kSpaceLimits[Access.Space];
  BOOLEAN Done = FALSE;
  while (!Done) {
    if (Access.Space == MmSpaceIo && Address + Access.Width > 0x10000) {
      ShellPrintHiiString(-1, -1, NULL, STR_MM_IO_END, gShellDebug1HiiHandle, u"mm");
      return SHELL_SUCCESS;
    }
    SHELL_STATUS Status = ShowUnit(Access, Address, TRUE);
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
    ShellPrintFormat(-1, -1, u" > ");
    Zel::PoolPtr<CHAR16> Line;
    CHAR16 *Typed = NULL;
    CONST EFI_STATUS Asked = ShellAskUser(PromptFreeText, NULL, reinterpret_cast<VOID **>(&Typed));
    Line.Reset(Typed);
    // A break request ends the loop; what was typed before it is dropped.
    if (Asked == EFI_ABORTED || ShellCheckExecutionBreak()) {
      return SHELL_ABORTED;
    }
    if (EFI_ERROR(Asked)) {
      return SHELL_DEVICE_ERROR;
    }
    BOOLEAN Retry = FALSE, Write = FALSE;
    UINT64 Value = 0;
    if (Line) {
      Done = ReadModifyEntry(Access, Line.Get(), &Retry, &Write, &Value);
    }
    if (Retry) {
      continue;
    }
    if (Write && EFI_ERROR(MmTransfer(Access, FALSE, Address, &Value))) {
      return ReportRefusedAccess();
    }
    if (!Done && Limit - Address < Access.Width * 2 - 1) {
      ShellPrintHiiString(-1, -1, NULL, STR_MM_SPACE_END, gShellDebug1HiiHandle, u"mm");
      return SHELL_SUCCESS;
    }
    Address += Access.Width;
    ShellPrintFormat(-1, -1, u"\r\n");
  }
  return SHELL_SUCCESS;
}

BOOLEAN ParseNumber(CONST CHAR16 *Text, UINT64 *Value) {
  return !EFI_ERROR(ShellStrToUint64(Text, Value, TRUE, FALSE));
}

SHELL_STATUS RunMm(CONST LIST_ENTRY *Package) {
  CONST UINTN Positionals = ShellParamCountPositional(Package);
  if (Positionals < 2 || Positionals > 3) {
    ShellPrintHiiString(-1, -1, NULL, Positionals < 2 ? STR_GEN_TOO_FEW : STR_GEN_TOO_MANY, gShellDebug1HiiHandle,
                        u"mm");
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellParamHasFlag(Package, u"-w") && ShellParamGetValue(Package, u"-w") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, u"mm", u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  MM_ACCESS Access = {MmSpaceMem, 1, NULL, NULL};
  BOOLEAN Chosen = FALSE;
  for (CONST auto &Row : kSpaceFlags) {
    if (!ShellParamHasFlag(Package, Row.Flag)) {
      continue;
    }
    if (Chosen) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, u"mm");
      return SHELL_INVALID_PARAMETER;
    }
    Access.Space = Row.Space;
    Chosen = TRUE;
  }
  CONST BOOLEAN InScript = gShellProtocol->BatchIsActive();
  CONST BOOLEAN Interactive = !InScript && !ShellParamHasFlag(Package, u"-n");
  CONST CHAR16 *WidthText = ShellParamGetValue(Package, u"-w");
  if (WidthText != NULL) {
    Access.Width = ShellParseUintn(WidthText);
    if (Access.Width != 1 && Access.Width != 2 && Access.Width != 4 && Access.Width != 8) {
      ShellPrintHiiString(-1, -1, NULL, STR_MM_BAD_FLAG_VALUE, gShellDebug1HiiHandle, u"mm", WidthText, u"-w");
      return SHELL_INVALID_PARAMETER;
    }
  }
  CONST CHAR16 *AddressText = ShellParamGetPositional(Package, 1);
  UINT64 Address = 0;
  if (!ParseNumber(AddressText, &Address)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"mm", AddressText);
    return SHELL_INVALID_PARAMETER;
  }
  if ((Address & (Access.Width - 1)) != 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_MM_NOT_ALIGNED, gShellDebug1HiiHandle, u"mm", Address);
    return SHELL_INVALID_PARAMETER;
  }
  if (Access.Space == MmSpaceIo && (Address > 0xFFFF || Address + Access.Width > 0x10000)) {
    ShellPrintHiiString(-1, -1, NULL, STR_MM_IO_RANGE, gShellDebug1HiiHandle, u"mm");
    return SHELL_INVALID_PARAMETER;
  }
  CONST BOOLEAN Found = MmFindAccessProtocols(Access.Space, Address, &Access.CpuIo, &Access.RootBridge);
  if (Access.Space == MmSpacePci || Access.Space == MmSpacePcie) {
    if (!Found) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMEM_NO_ROOT_BRIDGE, gShellDebug1HiiHandle, u"mm");
      return SHELL_NOT_FOUND;
    }
    if (Access.RootBridge == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_MM_NOT_PCI_ADDRESS, gShellDebug1HiiHandle, u"mm", Address);
      return SHELL_INVALID_PARAMETER;
    }
  }
  CONST CHAR16 *ValueText = ShellParamGetPositional(Package, 2);
  if (ValueText != NULL) {
    UINT64 Value = 0;
    if (!ParseNumber(ValueText, &Value) || Value > kMaxValues[WidthIndex(Access.Width)]) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, u"mm", ValueText);
      return SHELL_INVALID_PARAMETER;
    }
    return EFI_ERROR(MmTransfer(Access, FALSE, Address, &Value)) ? ReportRefusedAccess() : SHELL_SUCCESS;
  }
  if (Interactive) {
    return ModifyLoop(Access, Address);
  }
  CONST SHELL_STATUS Status = ShowUnit(Access, Address, !InScript);
  ShellPrintFormat(-1, -1, u"\r\n");
  return Status;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunMm(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"mm", kMmOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = RunMm(Package);
  ShellParamFreePackage(Package);
  return ShellStatus;
}
