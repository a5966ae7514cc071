// The serial terminal menu: one entry per serial port on an ISA serial
// path, ordered by the port's UID, with its line settings and the consoles
// it belongs to. A UART node is always matched to the terminal whose own
// path carries the UID of the serial node before it, so settings never
// move to another port when the UIDs are not 0, 1, 2, ...
#include <Guid/GlobalVariable.h>
#include <Guid/PcAnsi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SerialIo.h>

#include "BootMaintenance.h"
#include "Terminal.h"

// Each list's row number is what the form answers and the Index fields hold, so the row order is
// part of the stored meaning. Row 4 here is 9600, and moving a rate changes what an existing
// answer of 4 selects.
constinit CONST UINT64 BaudRateList[BMM_BAUD_RATE_COUNT] = {
    115200, 57600, 38400, 19200, 9600, 7200, 4800, 3600, 2400, 2000, 1800, 1200, 600, 300, 150, 134, 110, 75, 50};
constinit CONST UINT8 DataBitsList[BMM_DATA_BITS_COUNT] = {5, 6, 7, 8};
constinit CONST UINT8 ParityList[BMM_PARITY_COUNT] = {NoParity, EvenParity, OddParity, MarkParity, SpaceParity};
// These rows and the parity rows hold the protocol's enum values, not counts. Row 0 holds
// OneStopBit, whose value is 1, and the enum's default value has no row.
constinit CONST UINT8 StopBitsList[BMM_STOP_BITS_COUNT] = {OneStopBit, OneFiveStopBits, TwoStopBits};
constinit EFI_GUID TerminalTypeGuid[BMM_TERMINAL_TYPE_COUNT] = {
    {0xe0c14753, 0xf9be, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}},
    {0xdfa66065, 0xb419, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}},
    {0x7baec70b, 0x57e0, 0x4c76, {0x8e, 0x87, 0x2f, 0x9e, 0x28, 0x08, 0x83, 0x43}},
    {0xad15a0d6, 0x8bec, 0x4acf, {0xa0, 0x73, 0xd0, 0x1d, 0xe7, 0x7e, 0x2d, 0x88}},
    {0x7d916d80, 0x5bb1, 0x458c, {0xa4, 0x8f, 0xe2, 0x5f, 0xdd, 0x51, 0xef, 0x94}}};

namespace {

// The length check lets callers read and write all the UART fields without running past a short
// node.
BOOLEAN IsUartNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_UART_DP &&
         DevicePathNodeLength(Node) >= sizeof(UART_DEVICE_PATH);
}

// Looks a terminal up by UID, which BmmBuildTerminalMenu stores as OptionNumber, not by menu
// position. With ports of UID 2 and 5, UID 5 gives entry 1. An unknown UID gives NULL, and if two
// entries share a UID the first one wins.
BMM_TERMINAL_CONTEXT *TerminalOfUid(IN UINT32 Uid) {
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
    BMM_MENU_ENTRY *Entry = BmmGetMenuEntry(&SerialTerminalMenu, Index);
    if (Entry->OptionNumber == Uid) {
      return static_cast<BMM_TERMINAL_CONTEXT *>(Entry->Context);
    }
  }
  return NULL;
}

VOID WriteUart(IN CONST BMM_TERMINAL_CONTEXT &Terminal, IN OUT EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto *Uart = reinterpret_cast<UART_DEVICE_PATH *>(Node);
  // Nodes are packed at byte granularity, so the 64-bit rate may be misaligned. The other three
  // fields are single bytes.
  WriteUnaligned64(&Uart->BaudRate, Terminal.BaudRate);
  Uart->DataBits = Terminal.DataBits;
  Uart->Parity = Terminal.Parity;
  Uart->StopBits = Terminal.StopBits;
}

// Calls Visit(Terminal, UartNode) for every UART node of a (multi-instance)
// path that follows an ISA serial node of a known terminal in its instance.
template <typename VISIT>
VOID ForEachTerminalUart(IN EFI_DEVICE_PATH_PROTOCOL *Path, VISIT Visit) {
  BMM_TERMINAL_CONTEXT *Terminal = NULL;
  // Only the end of the entire path stops the walk. An end-of-instance node passes this test and
  // is handled in the body.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathEndType(Node)) {
      Terminal = NULL;  // the end of one instance
    } else if (BmmIsIsaSerialNode(Node)) {
      // An unknown serial port sets Terminal to NULL, so its UART node is skipped instead of being
      // credited to the serial node seen before it.
      Terminal = TerminalOfUid(ReadUnaligned32(&reinterpret_cast<ACPI_HID_DEVICE_PATH *>(Node)->UID));
    } else if (IsUartNode(Node) && Terminal != NULL) {
      Visit(Terminal, Node);
    }
  }
}

// Takes the line settings saved in a console variable as the terminal's own. The variable itself
// is left as it was.
VOID ReadUartFromConsoleVariable(IN EFI_DEVICE_PATH_PROTOCOL *Console) {
  ForEachTerminalUart(Console, [](BMM_TERMINAL_CONTEXT *Terminal, EFI_DEVICE_PATH_PROTOCOL *Node) {
    auto *Uart = reinterpret_cast<UART_DEVICE_PATH *>(Node);
    Terminal->BaudRate = ReadUnaligned64(&Uart->BaudRate);
    Terminal->DataBits = Uart->DataBits;
    Terminal->Parity = Uart->Parity;
    Terminal->StopBits = Uart->StopBits;
    // The terminal's own path must follow its new settings, because FindTerminalInConsole later
    // builds the paths it looks for from it.
    BmmPatchUartNodes(Terminal->DevicePath);
  });
}

// The terminal's membership of one console variable and, when it is a
// member, the terminal type it is one with.
BOOLEAN FindTerminalInConsole(IN CONST BMM_TERMINAL_CONTEXT &Terminal, IN EFI_DEVICE_PATH_PROTOCOL *Console,
                              IN OUT UINT8 *TerminalType) {
  // Types are tried in ascending order and the first match wins. When none matches, TerminalType
  // is left alone, so a type found through an earlier console survives.
  for (UINT8 Type = 0; Type < BMM_TERMINAL_TYPE_COUNT; ++Type) {
    // Each candidate is a fresh pool copy, freed at the end of its turn. A failed allocation
    // counts as no match for that type.
    Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(BmmTerminalPathOfType(Terminal, Type));
    if (Path && BmmPathInMultiInstance(Console, Path.Get())) {
      *TerminalType = Type;
      return TRUE;
    }
  }
  return FALSE;
}

// A sorting record used only while the menu is built. Both pointers are borrowed from the handle's
// protocols and are not freed here.
struct SERIAL_PORT {
  UINT32 Uid;
  EFI_DEVICE_PATH_PROTOCOL *Path;
  EFI_SERIAL_IO_PROTOCOL *SerialIo;
};

}  // namespace

BOOLEAN BmmIsIsaSerialNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  // The length is checked before HID is read. The HID wanted is PNP0501, the standard id of a
  // 16550-compatible serial port.
  return DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathSubType(Node) == ACPI_DP &&
         DevicePathNodeLength(Node) >= sizeof(ACPI_HID_DEVICE_PATH) &&
         ReadUnaligned32(&reinterpret_cast<CONST ACPI_HID_DEVICE_PATH *>(Node)->HID) == EISA_PNP_ID(0x0501);
}

// Looks at the first instance only, since any end node stops the loop, and the first UART node
// decides the result. The serial node must come immediately before it, which is stricter than
// ForEachTerminalUart, where other nodes may lie between. Uid is written only on TRUE.
BOOLEAN BmmSerialUid(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, OUT UINT32 *Uid) {
  CONST EFI_DEVICE_PATH_PROTOCOL *Previous = NULL;
  for (auto *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (IsUartNode(Node)) {
      if (Previous == NULL || !BmmIsIsaSerialNode(Previous)) {
        return FALSE;
      }
      *Uid = ReadUnaligned32(&reinterpret_cast<CONST ACPI_HID_DEVICE_PATH *>(Previous)->UID);
      return TRUE;
    }
    Previous = Node;
  }
  return FALSE;
}

// Works in place: field values change but node lengths do not. It finds terminals through
// SerialTerminalMenu, so a terminal must already be in the menu for its nodes to be patched.
VOID BmmPatchUartNodes(IN OUT EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  ForEachTerminalUart(
      DevicePath, [](BMM_TERMINAL_CONTEXT *Terminal, EFI_DEVICE_PATH_PROTOCOL *Node) { WriteUart(*Terminal, Node); });
}

EFI_DEVICE_PATH_PROTOCOL *BmmTerminalPathOfType(IN CONST BMM_TERMINAL_CONTEXT &Terminal, IN UINT8 TerminalType) {
  ASSERT(TerminalType < BMM_TERMINAL_TYPE_COUNT);
  // The node length is stored as two bytes, low byte first. The structure is 4 + 16 = 20 bytes, so
  // the high byte is 0.
  VENDOR_DEVICE_PATH Node = {{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
                             TerminalTypeGuid[TerminalType]};
  // The append allocates a new path and leaves the terminal's own untouched. The caller frees the
  // result, which is NULL when memory runs out.
  return AppendDevicePathNode(Terminal.DevicePath, &Node.Header);
}

// Works in stages that depend on each other: ports are collected and sorted, entries are made from
// them, console variables override the line settings, and membership is tested last. The override
// needs every entry in place for the UID lookup, and the membership test needs the patched paths.
EFI_STATUS BmmBuildTerminalMenu(VOID) {
  BmmFreeMenu(&SerialTerminalMenu);
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gEfiSerialIoProtocolGuid))) {
    return EFI_UNSUPPORTED;
  }
  // There is room for every handle, so Count cannot overrun the array. The extra record keeps the
  // size above zero.
  Zel::PoolPtr<SERIAL_PORT> Ports(
      static_cast<SERIAL_PORT *>(AllocateZeroPool((Handles.Count + 1) * sizeof(SERIAL_PORT))));
  if (!Ports) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (EFI_HANDLE Handle : Handles) {
    SERIAL_PORT Port = {};
    // A handle with no device path, or whose path lacks the serial and UART pair, is passed over
    // and is not an error.
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Port.Path))) ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Port.SerialIo))) ||
        !BmmSerialUid(Port.Path, &Port.Uid)) {
      continue;
    }
    // Kept in UID order as they are found.
    UINTN At = Count++;
    // Insertion sort: larger UIDs shift up one place to open a gap. Finding 3, 1, 2 gives 3, then
    // 1 3, then 1 2 3. Equal UIDs keep the order in which they were found.
    while (At > 0 && Ports.Get()[At - 1].Uid > Port.Uid) {
      Ports.Get()[At] = Ports.Get()[At - 1];
      --At;
    }
    Ports.Get()[At] = Port;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    CONST SERIAL_PORT &Port = Ports.Get()[Index];
    BMM_MENU_ENTRY *Entry = BmmCreateMenuEntry(BM_TERMINAL_CONTEXT_SELECT);
    if (Entry == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    auto *Terminal = static_cast<BMM_TERMINAL_CONTEXT *>(Entry->Context);
    Entry->OptionNumber = Port.Uid;
    // The menu needs its own copy because the UART nodes are rewritten later, while the original
    // path belongs to the handle.
    Terminal->DevicePath = DuplicateDevicePath(Port.Path);
    if (Terminal->DevicePath == NULL || !BmmAppendMenuEntry(&SerialTerminalMenu, Entry)) {
      // The entry did not get into the menu, so it must be destroyed here. Entries appended
      // earlier stay there until the next build frees them.
      BmmDestroyMenuEntry(Entry);
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->DisplayString = BmmDevicePathToText(Terminal->DevicePath);
    Entry->DisplayStringToken = BmmNewString(Entry->DisplayString);
    Entry->HelpStringToken = Entry->DisplayStringToken;
    // The port's current mode is the starting point, and it stands for a port that no console
    // variable names.
    Terminal->BaudRate = Port.SerialIo->Mode->BaudRate;
    Terminal->DataBits = static_cast<UINT8>(Port.SerialIo->Mode->DataBits);
    Terminal->Parity = static_cast<UINT8>(Port.SerialIo->Mode->Parity);
    Terminal->StopBits = static_cast<UINT8>(Port.SerialIo->Mode->StopBits);
  }
  CONST CHAR16 *Names[] = {u"ConOut", u"ConIn", u"ErrOut"};
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Consoles[3];
  // All three variables are read before any membership is tested, since a later one can still
  // change a terminal's settings and path. When they disagree about a port, ErrOut overrides
  // ConIn, which overrides ConOut.
  for (UINTN Index = 0; Index < 3; ++Index) {
    Consoles[Index].Reset(BmmReadConsoleVariable(Names[Index]));
    if (Consoles[Index]) {
      ReadUartFromConsoleVariable(Consoles[Index].Get());
    }
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; ++Index) {
    auto *Terminal = static_cast<BMM_TERMINAL_CONTEXT *>(BmmGetMenuEntry(&SerialTerminalMenu, Index)->Context);
    // Type 0 stands when no console has the terminal. Otherwise the last console that matches
    // decides: type 1 in ConOut and type 3 in ErrOut leaves 3.
    Terminal->TerminalType = 0;
    Terminal->InConOut = Consoles[0] && FindTerminalInConsole(*Terminal, Consoles[0].Get(), &Terminal->TerminalType);
    Terminal->InConIn = Consoles[1] && FindTerminalInConsole(*Terminal, Consoles[1].Get(), &Terminal->TerminalType);
    Terminal->InErrOut = Consoles[2] && FindTerminalInConsole(*Terminal, Consoles[2].Get(), &Terminal->TerminalType);
  }
  return EFI_SUCCESS;
}

// Turns the terminals' values into list rows and copies these to the form answers, the reverse of
// BmmUpdateTerminalFromNvData. A rate of 9600 becomes row 4. A value that is in no row leaves that
// Index field as it was.
VOID BmmGetTerminalAttributes(IN BMM_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
    auto *Terminal = static_cast<BMM_TERMINAL_CONTEXT *>(BmmGetMenuEntry(&SerialTerminalMenu, Index)->Context);
    for (UINT8 Row = 0; Row < BMM_BAUD_RATE_COUNT; ++Row) {
      if (BaudRateList[Row] == Terminal->BaudRate) {
        Terminal->BaudRateIndex = Row;
        break;
      }
    }
    for (UINT8 Row = 0; Row < BMM_DATA_BITS_COUNT; ++Row) {
      if (DataBitsList[Row] == Terminal->DataBits) {
        Terminal->DataBitsIndex = Row;
        break;
      }
    }
    for (UINT8 Row = 0; Row < BMM_PARITY_COUNT; ++Row) {
      if (ParityList[Row] == Terminal->Parity) {
        Terminal->ParityIndex = Row;
        break;
      }
    }
    for (UINT8 Row = 0; Row < BMM_STOP_BITS_COUNT; ++Row) {
      if (StopBitsList[Row] == Terminal->StopBits) {
        Terminal->StopBitsIndex = Row;
        break;
      }
    }
    Answers->COMBaudRate[Index] = Terminal->BaudRateIndex;
    Answers->COMDataRate[Index] = Terminal->DataBitsIndex;
    Answers->COMStopBits[Index] = Terminal->StopBitsIndex;
    Answers->COMParity[Index] = Terminal->ParityIndex;
    Answers->COMTermType[Index] = Terminal->TerminalType;
    Answers->COMFlowCtrl[Index] = Terminal->FlowControl;
  }
}

// Checks terminal by terminal, and within each one field by field, so the result is the first bad
// answer in that order. If terminal 2 has parity row 5 and all before it is in range, the result
// is the offset of COMParity plus 2.
UINTN BmmFirstBadTerminalAnswer(IN CONST BMM_FAKE_NV_DATA &Answers) {
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
    if (Answers.COMBaudRate[Index] >= BMM_BAUD_RATE_COUNT) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMBaudRate) + Index;
    }
    if (Answers.COMDataRate[Index] >= BMM_DATA_BITS_COUNT) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMDataRate) + Index;
    }
    if (Answers.COMStopBits[Index] >= BMM_STOP_BITS_COUNT) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMStopBits) + Index;
    }
    if (Answers.COMParity[Index] >= BMM_PARITY_COUNT) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMParity) + Index;
    }
    if (Answers.COMTermType[Index] >= BMM_TERMINAL_TYPE_COUNT) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMTermType) + Index;
    }
    // Flow control has no list; the answer itself is the setting, 0 or 1.
    if (Answers.COMFlowCtrl[Index] > 1) {
      return OFFSET_OF(BMM_FAKE_NV_DATA, COMFlowCtrl) + Index;
    }
  }
  return MAX_UINTN;
}

VOID BmmUpdateTerminalFromNvData(IN CONST BMM_FAKE_NV_DATA &Answers) {
  // Everything is checked before anything is written, so one bad answer leaves all terminals
  // unchanged. The check also keeps the list lookups below in range.
  if (BmmFirstBadTerminalAnswer(Answers) != MAX_UINTN) {
    return;
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < BMM_MAX_ENTRIES; ++Index) {
    auto *Terminal = static_cast<BMM_TERMINAL_CONTEXT *>(BmmGetMenuEntry(&SerialTerminalMenu, Index)->Context);
    Terminal->BaudRateIndex = Answers.COMBaudRate[Index];
    Terminal->BaudRate = BaudRateList[Terminal->BaudRateIndex];
    Terminal->DataBitsIndex = Answers.COMDataRate[Index];
    Terminal->DataBits = DataBitsList[Terminal->DataBitsIndex];
    Terminal->StopBitsIndex = Answers.COMStopBits[Index];
    Terminal->StopBits = StopBitsList[Terminal->StopBitsIndex];
    Terminal->ParityIndex = Answers.COMParity[Index];
    Terminal->Parity = ParityList[Terminal->ParityIndex];
    Terminal->TerminalType = Answers.COMTermType[Index];
    Terminal->FlowControl = Answers.COMFlowCtrl[Index];
    // Patching comes after the fields are set because it copies them from the terminal. The
    // terminal type is not written to this path; BmmTerminalPathOfType appends it on demand.
    BmmPatchUartNodes(Terminal->DevicePath);
  }
}
