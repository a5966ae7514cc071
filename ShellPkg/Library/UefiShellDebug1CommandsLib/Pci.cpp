// pci: lists the functions behind every root bridge, or dumps (and with
// -i interprets) one function's configuration space.
#include "Pci.h"

#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

// Scans the buses of the PCI root bridges and prints a line per answering function, or reads one
// function's 256 configuration bytes and dumps them. The entry point parses the arguments, locates
// the root-bridge handles and picks the path by the number of positional arguments. Both paths
// open a bridge first, which also yields a cursor into its resource descriptors, and then step
// that cursor from one bus range to the next. A NULL cursor stands for all buses and does not
// advance, so both callers treat it apart.
constexpr CONST CHAR16 *kCommand = u"pci";
constexpr UINT8 kBusDescriptorType = 2;
constexpr UINT8 kAddressSpaceTag = 0x8A;
constexpr UINTN kQwordDescriptorSize = 46;
constexpr UINT16 kLastBus = 0xFF;

constexpr SHELL_OPTION_ROW kPciOptions[] = {
    {u"-s", OptionValue}, {u"-i", OptionFlag}, {u"-_e", OptionValue}, {NULL, OptionKindEnd}};

// Fetches the bridge protocol and the start of its descriptor list; the list is read in place, so
// callers move only their own pointer to it.
EFI_STATUS PciOpenRootBridge(EFI_HANDLE Handle, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **RootBridge,
                             CONST UINT8 **Descriptors) {
  EFI_STATUS Status =
      gBS->HandleProtocol(Handle, &gEfiPciRootBridgeIoProtocolGuid, reinterpret_cast<VOID **>(RootBridge));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Resources = NULL;
  Status = (*RootBridge)->Configuration(*RootBridge, &Resources);
  // A bridge that cannot report its resources is still usable: the NULL list makes PciNextBusRange
  // answer with buses 0 to 0xFF.
  if (Status == EFI_UNSUPPORTED) {
    *Descriptors = NULL;
    return EFI_SUCCESS;
  }
  *Descriptors = static_cast<CONST UINT8 *>(Resources);
  return Status;
}

// The next bus-number descriptor's range, clamped to the 256 buses a
// segment has; *IsEnd at the end tag. NULL descriptors are all buses. A
// descriptor of another kind than the QWORD form ends the list, since its
// length cannot be trusted to lead to the next one.
EFI_STATUS PciNextBusRange(CONST UINT8 **Descriptors, UINT16 *MinBus, UINT16 *MaxBus, BOOLEAN *IsEnd) {
  *IsEnd = FALSE;
  // The cursor stays NULL, so a second call would give the same full range again and never set
  // *IsEnd; a looping caller has to stop by itself.
  if (*Descriptors == NULL) {
    *MinBus = 0;
    *MaxBus = kLastBus;
    return EFI_SUCCESS;
  }
  // The first byte of a descriptor is its tag, and the end tag differs from this one, so it also
  // stops the loop.
  while (**Descriptors == kAddressSpaceTag) {
    // The start is kept because the cursor moves on before the fields are read; the next call then
    // resumes behind this descriptor.
    CONST UINT8 *Descriptor = *Descriptors;
    *Descriptors += kQwordDescriptorSize;
    // Memory and I/O ranges share the same descriptor form and are stepped over here.
    if (Descriptor[3] == kBusDescriptorType) {
      // The 64-bit minimum and maximum lie at offsets 14 and 22, which are not multiples of 8,
      // hence the unaligned reads. A range of 0x20 to 0x1FF comes out as 0x20 to 0xFF.
      UINT64 Min = ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Descriptor + 14));
      UINT64 Max = ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Descriptor + 22));
      *MinBus = static_cast<UINT16>(Min > kLastBus ? kLastBus : Min);
      *MaxBus = static_cast<UINT16>(Max > kLastBus ? kLastBus : Max);
      return EFI_SUCCESS;
    }
  }
  *IsEnd = TRUE;
  return EFI_SUCCESS;
}

// Returns the first bridge whose segment matches and whose ranges contain Bus. *RootBridge is
// overwritten for each handle tried, so it is meaningful only on success.
EFI_STATUS PciLocateRootBridge(CONST EFI_HANDLE *Handles, UINTN Count, UINT16 Segment, UINT16 Bus,
                               EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **RootBridge) {
  for (UINTN Index = 0; Index < Count; Index++) {
    CONST UINT8 *Descriptors = NULL;
    EFI_STATUS Status = PciOpenRootBridge(Handles[Index], RootBridge, &Descriptors);
    // A bridge that cannot be opened ends the search, even if a later handle would have matched.
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if ((*RootBridge)->SegmentNumber != Segment) {
      continue;
    }
    // Without descriptors the bridge counts as covering the whole segment, so the segment match is
    // enough.
    if (Descriptors == NULL) {
      return EFI_SUCCESS;
    }
    for (;;) {
      UINT16 MinBus = 0;
      UINT16 MaxBus = 0;
      BOOLEAN IsEnd = FALSE;
      Status = PciNextBusRange(&Descriptors, &MinBus, &MaxBus, &IsEnd);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (IsEnd) {
        break;
      }
      if (MinBus <= Bus && Bus <= MaxBus) {
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

// Every function of the bus range that answers, one line each.
SHELL_STATUS ListBuses(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, UINT16 MinBus, UINT16 MaxBus, BOOLEAN *PrintTitle) {
  // Bus is 16 bits wide so that it can reach 0x100 and end the loop when MaxBus is 0xFF; an 8-bit
  // counter would wrap to 0.
  for (UINT16 Bus = MinBus; Bus <= MaxBus; Bus++) {
    for (UINT8 Device = 0; Device < 32; Device++) {
      for (UINT8 Function = 0; Function < 8; Function++) {
        // Checked before each function, so a full scan of 256 * 32 * 8 = 65536 addresses can be
        // interrupted promptly.
        if (ShellCheckExecutionBreak()) {
          return SHELL_ABORTED;
        }
        // Bus 0, device 0x1F, function 3 gives 0x1F0300; the low byte is left for the register
        // offset.
        const UINT64 Address = PciAddress(Bus, Device, Function);
        UINT16 VendorId = 0xFFFF;
        // A vendor id of 0xFFFF is what a read of an absent function returns. A device must
        // implement function 0, so its absence skips the other seven; a gap at a higher number
        // skips only itself.
        if (EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint16, Address, 1, &VendorId)) ||
            VendorId == 0xFFFF) {
          if (Function == 0) {
            break;
          }
          continue;
        }
        UINT8 Header[16];
        // Four 32-bit reads fill the 16 bytes that hold the ids, the class code and the header
        // type.
        if (EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint32, Address, 4, Header))) {
          continue;
        }
        // The flag belongs to ListAll and is shared by all bridges, so the title appears once, and
        // not at all if nothing answers.
        if (*PrintTitle) {
          ShellPrintHiiString(-1, -1, NULL, STR_PCI_LIST_TITLE, gShellDebug1HiiHandle);
          *PrintTitle = FALSE;
        }
        ShellPrintHiiString(-1, -1, NULL, STR_PCI_LINE_P1, gShellDebug1HiiHandle, RootBridge->SegmentNumber, Bus,
                            Device, Function);
        // Bytes 9 to 11 are programming interface, subclass and base class. The names omit the
        // interface, whose number is passed to the second part of the line.
        PciShowClassNames(Header + 9, FALSE);
        ShellPrintHiiString(-1, -1, NULL, STR_PCI_LINE_P2, gShellDebug1HiiHandle, PciRead16(Header, 0),
                            PciRead16(Header, 2), Header[9]);
        // Bit 7 of the header type marks a multi-function device. If it is clear in function 0,
        // functions 1 to 7 are not probed, as some devices answer for them with copies of function
        // 0.
        if (Function == 0 && (Header[14] & 0x80) == 0) {
          break;
        }
      }
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS ListAll(CONST EFI_HANDLE *Handles, UINTN Count) {
  BOOLEAN PrintTitle = TRUE;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge = NULL;
    CONST UINT8 *Descriptors = NULL;
    // One bridge that fails to open ends the whole listing; lines already printed stay.
    if (EFI_ERROR(PciOpenRootBridge(Handles[Index], &RootBridge, &Descriptors))) {
      ShellPrintHiiString(-1, -1, NULL, STR_PCI_HANDLE_CFG_ERR, gShellDebug1HiiHandle, kCommand);
      return SHELL_NOT_FOUND;
    }
    // Leaves the loop after one pass when there is no list; otherwise buses 0 to 0xFF would be
    // scanned endlessly.
    const BOOLEAN WholeSegment = Descriptors == NULL;
    for (;;) {
      UINT16 MinBus = 0;
      UINT16 MaxBus = 0;
      BOOLEAN IsEnd = FALSE;
      if (EFI_ERROR(PciNextBusRange(&Descriptors, &MinBus, &MaxBus, &IsEnd))) {
        ShellPrintHiiString(-1, -1, NULL, STR_PCI_BUS_RANGE_ERR, gShellDebug1HiiHandle, kCommand);
        return SHELL_NOT_FOUND;
      }
      if (IsEnd) {
        break;
      }
      SHELL_STATUS Status = ListBuses(RootBridge, MinBus, MaxBus, &PrintTitle);
      if (Status != SHELL_SUCCESS) {
        return Status;
      }
      if (WholeSegment) {
        break;
      }
    }
  }
  return SHELL_SUCCESS;
}

// A hexadecimal positional or option value into *Value, refused above
// Limit; the message and status of a refusal otherwise.
SHELL_STATUS ParseNumber(CONST CHAR16 *Text, UINT64 Limit, UINT64 *Value) {
  // Digits are read as hexadecimal even without a prefix: "10" is 16, and "1F" just fits a device
  // limit of 0x1F while "20" is refused.
  if (EFI_ERROR(ShellStrToUint64(Text, Value, TRUE, TRUE))) {
    ShellPrintHiiString(-1, -1, NULL, STR_PCI_NOT_HEX, gShellDebug1HiiHandle, kCommand, Text);
    return SHELL_INVALID_PARAMETER;
  }
  if (*Value > Limit) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS DumpFunction(CONST LIST_ENTRY *Package, CONST EFI_HANDLE *Handles, UINTN Count) {
  UINT64 Segment = 0;
  UINT64 Bus = 0;
  UINT64 Device = 0;
  UINT64 Function = 0;
  // Without -s the segment stays 0. The entry point has already refused -s without a value.
  CONST CHAR16 *SegmentText = ShellParamGetValue(Package, u"-s");
  SHELL_STATUS Status = SHELL_SUCCESS;
  if (SegmentText != NULL) {
    Status = ParseNumber(SegmentText, MAX_UINT16, &Segment);
  }
  // Each parse runs only if the earlier ones succeeded, so just the first bad argument is
  // reported.
  if (Status == SHELL_SUCCESS) {
    Status = ParseNumber(ShellParamGetPositional(Package, 1), 0xFF, &Bus);
  }
  if (Status == SHELL_SUCCESS) {
    Status = ParseNumber(ShellParamGetPositional(Package, 2), 0x1F, &Device);
  }
  // The function number is optional and stays 0 when left out.
  CONST CHAR16 *FunctionText = ShellParamGetPositional(Package, 3);
  if (Status == SHELL_SUCCESS && FunctionText != NULL) {
    Status = ParseNumber(FunctionText, 7, &Function);
  }
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge = NULL;
  if (EFI_ERROR(
          PciLocateRootBridge(Handles, Count, static_cast<UINT16>(Segment), static_cast<UINT16>(Bus), &RootBridge))) {
    ShellPrintHiiString(-1, -1, NULL, STR_PCI_NO_FIND, gShellDebug1HiiHandle, kCommand, Segment, Bus);
    return SHELL_NOT_FOUND;
  }
  const UINT64 Address = PciAddress(Bus, Device, Function);
  UINT8 Config[kPciConfigSize];
  // Byte-wide reads with a count of 0x100 copy the whole conventional space; the dump and the
  // interpretation then work on this one copy.
  if (EFI_ERROR(RootBridge->Pci.Read(RootBridge, EfiPciWidthUint8, Address, kPciConfigSize, Config))) {
    ShellPrintHiiString(-1, -1, NULL, STR_PCI_NO_CFG, gShellDebug1HiiHandle, kCommand);
    return SHELL_ACCESS_DENIED;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_PCI_INFO, gShellDebug1HiiHandle, Segment, Bus, Device, Function, Segment, Bus,
                      Device, Function);
  // The 64-byte standard header and the 192 bytes behind it are dumped apart, the second with
  // offsets starting at 0x40.
  ShellCommandPrintHexDump(2, 0, 0x40, Config);
  ShellPrintFormat(-1, -1, u"\r\n");
  ShellCommandPrintHexDump(2, 0x40, kPciConfigSize - 0x40, Config + 0x40);
  if (ShellParamHasFlag(Package, u"-i")) {
    UINT16 Selection = 0;
    // Selection 0 asks for a plain dump of the extended space, and -_e without a value becomes
    // 0xFFFF, meaning all capabilities. "-_e 10" selects id 0x10. The option is read only together
    // with -i.
    if (ShellParamHasFlag(Package, u"-_e")) {
      CONST CHAR16 *Value = ShellParamGetValue(Package, u"-_e");
      Selection = Value == NULL ? 0xFFFF : static_cast<UINT16>(ShellParseHexUintn(Value));
    }
    PciInterpretHeader(Config, Address, RootBridge, Selection);
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunPci(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS Status = Debug1ParseArguments(kCommand, kPciOptions, &Package);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  const UINTN Positionals = ShellParamCountPositional(Package);
  // The command name is counted too: 1 lists everything, 2 is a bus without a device, 3 is bus and
  // device, 4 adds the function.
  if (Positionals == 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellDebug1HiiHandle, kCommand);
    Status = SHELL_INVALID_PARAMETER;
  } else if (Positionals >= 5) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, kCommand);
    Status = SHELL_INVALID_PARAMETER;
  } else if (ShellParamHasFlag(Package, u"-s") && ShellParamGetValue(Package, u"-s") == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, kCommand, u"-s");
    Status = SHELL_INVALID_PARAMETER;
  }
  if (Status == SHELL_SUCCESS) {
    Zel::HandleBuffer Handles;
    EFI_STATUS Located = Handles.Locate(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid);
    // Lack of memory is told apart from other failures, which are reported as there being no root
    // bridge.
    if (Located == EFI_OUT_OF_RESOURCES) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kCommand);
      Status = SHELL_OUT_OF_RESOURCES;
    } else if (EFI_ERROR(Located)) {
      ShellPrintHiiString(-1, -1, NULL, STR_PCI_NO_ROOT_BRIDGE, gShellDebug1HiiHandle, kCommand);
      Status = SHELL_NOT_FOUND;
    } else if (Positionals == 1) {
      Status = ListAll(Handles.begin(), Handles.Count);
    } else {
      Status = DumpFunction(Package, Handles.begin(), Handles.Count);
    }
  }
  // Reached by refusals and completed runs alike, and only after DumpFunction has finished with
  // the texts held in the package.
  ShellParamFreePackage(Package);
  return Status;
}
