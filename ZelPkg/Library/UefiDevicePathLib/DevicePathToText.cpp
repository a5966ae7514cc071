// Device path to text: one keyword form per node kind, "/" between nodes,
// "," between instances, and a generic hexadecimal form for every other node.
//
// Paths are checked before they are walked, and every converter reads a
// zero-padded pool copy of its node: a node too short for its fields takes
// the generic form, and a string field without its terminator ends at the
// end of the node. No byte outside the caller's path is ever read.
#include <Guid/PcAnsi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Protocol/DebugPort.h>

namespace {

// The growing output of one conversion.
struct DEVICE_PATH_TEXT_BUFFER {
  // Null until the first append. Once it is set, Count characters and their terminator fit in
  // Capacity bytes, and the pointer can change on each append, so it must be read again from here
  // instead of being kept.
  CHAR16 *Str;
  UINTN Count;     // characters written, terminator not counted
  UINTN Capacity;  // bytes allocated
};

// Bytes of zeroes behind each node copy: they end any string field that runs
// to the end of its node.
constexpr UINTN kNodePadding = sizeof(CHAR16);

// Measures the formatted text first, grows the buffer when it would not fit, then prints at the
// end of what is already there. The other converters and helpers reach the buffer through this one
// function, so it alone keeps Str, Count and Capacity in step. It returns the current text, or
// null when the very first allocation fails.
CHAR16 *EFIAPI InternalDevPathCatPrint(DEVICE_PATH_TEXT_BUFFER *Str, CONST CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Needed = SPrintLength(Format, Marker);
  VA_END(Marker);

  // Count and Needed are characters while Capacity is bytes, hence the multiplication; the extra 1
  // is the terminator. Even an empty append to a new buffer asks for 2 bytes, so it allocates and
  // leaves an empty string rather than a null pointer.
  if ((Str->Count + Needed + 1) * sizeof(CHAR16) > Str->Capacity) {
    CHAR16 *Old = Str->Str;
    // Asking for twice the needed space spares a reallocation on many short appends. A first
    // "Pci(0x1,0x0)" needs 12 characters, so (0 + 24 + 2) * 2 gives 52 bytes. After a "/" the
    // count is 13, and a second text of 12 characters needs (13 + 12 + 1) * 2 = 52 bytes, which
    // still fits.
    UINTN Capacity = (Str->Count + Needed * 2 + 2) * sizeof(CHAR16);
    // The old terminator is not among the bytes carried over; the print below writes a new one.
    // ReallocatePool frees the old buffer only when it succeeds, which is why Old can be put back
    // after a failure.
    Str->Str = (CHAR16 *)ReallocatePool(Str->Count * sizeof(CHAR16), Capacity, Str->Str);
    ASSERT_NOT_NULL(Str->Str);
    if (Str->Str == NULL) {
      // The text so far stays whole; only this append is lost.
      Str->Str = Old;
      // Count and Capacity still describe the old buffer here, so later appends can go on from it
      // and may succeed if they fit or memory is available again.
      return Str->Str;
    }
    Str->Capacity = Capacity;
  }

  // The measuring pass has used up the argument list, so it has to be started again before the
  // text is printed.
  VA_START(Marker, Format);
  // UnicodeVSPrint takes the room left in bytes, not characters. Printing starts on the old
  // terminator, so the new text follows the old without a gap.
  UnicodeVSPrint(Str->Str + Str->Count, Str->Capacity - Str->Count * sizeof(CHAR16), Format, Marker);
  VA_END(Marker);
  Str->Count += Needed;
  return Str->Str;
}

// Appends formatted text; the format is checked against the arguments.
template <typename... Args>
CHAR16 *DevPathCatPrint(DEVICE_PATH_TEXT_BUFFER *Str, Zel::UnicodeFormat<Args...> Format, Args... Arguments) {
  // The arguments are taken by value, so fields of packed nodes can be passed straight from the
  // node without a reference to a misaligned member.
  return InternalDevPathCatPrint(Str, Format.Text(), Arguments...);
}

using DEVICE_PATH_TO_TEXT = VOID (*)(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly,
                                     BOOLEAN AllowShortcuts);

// The cast checks nothing. A converter may read the fixed fields of T only because FindConverter
// has compared the node's length with the MinLength of its row, or because the converter has
// tested the length itself.
template <typename T>
CONST T *As(CONST VOID *DevPath) {
  return static_cast<CONST T *>(DevPath);
}

// The length includes the four-byte header, so offsets compared with it are counted from the start
// of the node, not from the start of its data.
UINTN NodeLength(CONST VOID *DevPath) {
  return DevicePathNodeLength(DevPath);
}

// Copies the GUID into an aligned local, because inside a packed node it can start at any byte.
// The caller must know that all 16 bytes at Offset lie within the node.
EFI_GUID ReadGuid(CONST VOID *DevPath, UINTN Offset) {
  EFI_GUID Guid;
  CopyMem(&Guid, static_cast<CONST UINT8 *>(DevPath) + Offset, sizeof(Guid));
  return Guid;
}

// An 8-bit string at Offset, or the empty string at the node's end when
// Offset is past it. The copy's padding terminates a string that fills the
// rest of the node.
CONST CHAR8 *NodeAsciiString(CONST VOID *DevPath, UINTN Offset) {
  UINTN Length = NodeLength(DevPath);
  // Offset == Length lands on the first padding byte, which is zero, so a missing string reads as
  // empty instead of needing a special case in the caller.
  return reinterpret_cast<CONST CHAR8 *>(DevPath) + (Offset < Length ? Offset : Length);
}

// The next of several packed 8-bit strings, clamped to the node's end.
CONST CHAR8 *NextAsciiString(CONST VOID *DevPath, CONST CHAR8 *String) {
  // Skips the string and its terminator. With strings starting at offset 16 in a node of length 18
  // that holds "AB" without a NUL, the sum is 16 + 2 + 1 = 19, and the clamp brings it back to 18,
  // where the padding gives an empty string.
  UINTN Offset = (UINTN)(String - reinterpret_cast<CONST CHAR8 *>(DevPath)) + AsciiStrLen(String) + 1;
  return NodeAsciiString(DevPath, Offset);
}

// A UCS-2 string of whole characters from Offset to the node's end,
// terminated there when it has no terminator of its own. Only node copies
// are written, never the caller's path.
CONST CHAR16 *NodeUnicodeString(VOID *DevPath, UINTN Offset) {
  UINTN Length = NodeLength(DevPath);
  // An odd last byte is not a whole character and is dropped. With Length 9 and Offset 4, 5 / 2
  // gives 2 characters, and the terminator covers that odd byte and one byte of padding.
  UINTN Characters = Length > Offset ? (Length - Offset) / sizeof(CHAR16) : 0;
  CHAR16 *String = reinterpret_cast<CHAR16 *>(static_cast<UINT8 *>(DevPath) + Offset);
  // When the string fills the node exactly, this write lands in the two padding bytes. Offset must
  // not exceed the node's length, or it would land beyond the allocation; the MinLength rows of
  // both callers see to that.
  String[Characters] = 0;
  return String;
}

// Writes names for the IP protocol numbers of TCP (6) and UDP (17) and hexadecimal for the rest,
// so 1 becomes "0x1". Both IP converters share it.
VOID DevPathToTextNetworkProtocol(DEVICE_PATH_TEXT_BUFFER *Str, UINT16 Protocol) {
  if (Protocol == 6) {
    DevPathCatPrint(Str, u"TCP");
  } else if (Protocol == 17) {
    DevPathCatPrint(Str, u"UDP");
  } else {
    DevPathCatPrint(Str, u"0x%x", Protocol);
  }
}

VOID DevPathToTextIPv4Address(DEVICE_PATH_TEXT_BUFFER *Str, CONST EFI_IPv4_ADDRESS &Address) {
  DevPathCatPrint(Str, u"%d.%d.%d.%d", Address.Addr[0], Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}

// Writes eight groups of four hex digits, taking the bytes in stored order. Runs of zeroes are not
// shortened to "::", so the text has the same length for every address.
VOID DevPathToTextIPv6Address(DEVICE_PATH_TEXT_BUFFER *Str, CONST EFI_IPv6_ADDRESS &Address) {
  for (UINTN Index = 0; Index < 16; Index += 2) {
    DevPathCatPrint(Str, u"%02x%02x", Address.Addr[Index], Address.Addr[Index + 1]);
    if (Index != 14) {
      DevPathCatPrint(Str, u":");
    }
  }
}

// SAS topology; SasEx writes the same without the last comma.
VOID DevPathToTextSasTopology(DEVICE_PATH_TEXT_BUFFER *Str, UINT16 Topology, BOOLEAN LastComma) {
  // The low four bits say how much topology information there is, and bit 7 marks a reserved
  // value. Kind 0 has none, 1 has only the three attribute words, and 2 adds a number from the
  // high byte.
  UINT16 Kind = Topology & 0x0F;
  BOOLEAN Reserved = (Topology & BIT7) != 0;
  CONST CHAR16 *Tail = LastComma ? u"," : u"";
  if (Kind == 0 && !Reserved) {
    DevPathCatPrint(Str, u"NoTopology,0,0,0%s", Tail);
  } else if (Kind > 2 || Reserved) {
    // A reserved or unknown value is shown raw, with zeroes in the other places, so the field
    // count stays at four in every branch.
    DevPathCatPrint(Str, u"0x%x,0,0,0%s", Topology, Tail);
  } else {
    DevPathCatPrint(Str, u"%s,%s,%s,", (Topology & BIT4) != 0 ? u"SATA" : u"SAS",
                    (Topology & BIT5) != 0 ? u"External" : u"Internal",
                    (Topology & BIT6) != 0 ? u"Expanded" : u"Direct");
    if (Kind == 1) {
      DevPathCatPrint(Str, u"0%s", Tail);
    } else {
      // The high byte holds the number less one. 0x0312 has kind 2 with bit 4 set and bits 5 and 6
      // clear, so it gives "SATA,Internal,Direct,0x4".
      DevPathCatPrint(Str, u"0x%x%s", (Topology >> 8) + 1, Tail);
    }
  }
}

// Writes two digits for each byte with no separator, in memory order. A Count of zero adds
// nothing, so callers decide for themselves whether a comma belongs in front.
VOID DevPathToTextBytes(DEVICE_PATH_TEXT_BUFFER *Str, CONST UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    DevPathCatPrint(Str, u"%02x", Bytes[Index]);
  }
}

// Hardware nodes.

VOID DevPathToTextPci(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<PCI_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"Pci(0x%x,0x%x)", Node->Device, Node->Function);
}

VOID DevPathToTextPcCard(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"PcCard(0x%x)", As<PCCARD_DEVICE_PATH>(DevPath)->FunctionNumber);
}

VOID DevPathToTextMemoryMapped(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<MEMMAP_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"MemoryMapped(0x%x,0x%lx,0x%lx)", Node->MemoryType, Node->StartingAddress, Node->EndingAddress);
}

// Serves the vendor nodes of three types: hardware, messaging and media. Type picks the word after
// "Ven", and only messaging nodes with AllowShortcuts set are compared with the known GUIDs. A
// node that matches none of them falls through to the GUID and its raw bytes.
VOID DevPathToTextVendor(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN AllowShortcuts) {
  UINTN Length = NodeLength(DevPath);
  UINT8 Type = DevicePathType(DevPath);
  EFI_GUID Guid = ReadGuid(DevPath, OFFSET_OF(VENDOR_DEVICE_PATH, Guid));
  CONST CHAR16 *Kind = u"Hw";
  if (Type == MESSAGING_DEVICE_PATH) {
    Kind = u"Msg";
    if (AllowShortcuts) {
      if (CompareGuid(&Guid, &gEfiPcAnsiGuid)) {
        DevPathCatPrint(Str, u"VenPcAnsi()");
        return;
      }
      if (CompareGuid(&Guid, &gEfiVT100Guid)) {
        DevPathCatPrint(Str, u"VenVt100()");
        return;
      }
      if (CompareGuid(&Guid, &gEfiVT100PlusGuid)) {
        DevPathCatPrint(Str, u"VenVt100Plus()");
        return;
      }
      if (CompareGuid(&Guid, &gEfiVTUTF8Guid)) {
        DevPathCatPrint(Str, u"VenUtf8()");
        return;
      }
      // The two shortcuts with fields of their own need the whole node;
      // a shorter one keeps the plain vendor form, which shows its bytes.
      if (CompareGuid(&Guid, &gEfiUartDevicePathGuid) && Length >= sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) {
        // Only the two lowest bits of the map choose the word; the higher bits do not show in the
        // text.
        switch (As<UART_FLOW_CONTROL_DEVICE_PATH>(DevPath)->FlowControlMap & 3) {
          case 0:
            DevPathCatPrint(Str, u"UartFlowCtrl(%s)", u"None");
            break;
          case 1:
            DevPathCatPrint(Str, u"UartFlowCtrl(%s)", u"Hardware");
            break;
          case 2:
            DevPathCatPrint(Str, u"UartFlowCtrl(%s)", u"XonXoff");
            break;
          default:
            break;
        }
        return;
      }
      if (CompareGuid(&Guid, &gEfiSasDevicePathGuid) && Length >= sizeof(SAS_DEVICE_PATH)) {
        auto *Sas = As<SAS_DEVICE_PATH>(DevPath);
        DevPathCatPrint(Str, u"SAS(0x%lx,0x%lx,0x%x,", Sas->SasAddress, Sas->Lun, Sas->RelativeTargetPort);
        // TRUE asks for a comma after the topology because the reserved field still follows it;
        // SasEx ends there and passes FALSE.
        DevPathToTextSasTopology(Str, Sas->DeviceTopology, TRUE);
        DevPathCatPrint(Str, u"0x%x)", Sas->Reserved);
        return;
      }
      if (CompareGuid(&Guid, &gEfiDebugPortProtocolGuid)) {
        DevPathCatPrint(Str, u"DebugPort()");
        return;
      }
    }
  } else if (Type == MEDIA_DEVICE_PATH) {
    Kind = u"Media";
  }

  DevPathCatPrint(Str, u"Ven%s(%g", Kind, &Guid);
  // The table guarantees at least a header and a GUID, 20 bytes, so the subtraction cannot wrap. A
  // node of exactly that size gets no comma; one of 22 bytes with data 01 02 ends in ",0102)".
  if (Length != sizeof(VENDOR_DEVICE_PATH)) {
    DevPathCatPrint(Str, u",");
    DevPathToTextBytes(Str, static_cast<CONST UINT8 *>(DevPath) + sizeof(VENDOR_DEVICE_PATH),
                       Length - sizeof(VENDOR_DEVICE_PATH));
  }
  DevPathCatPrint(Str, u")");
}

VOID DevPathToTextCtrl(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"Ctrl(0x%x)", As<CONTROLLER_DEVICE_PATH>(DevPath)->ControllerNumber);
}

VOID DevPathToTextBMC(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<BMC_DEVICE_PATH>(DevPath);
  // The base address is a byte array inside a packed node and need not be aligned for a 64-bit
  // load, so it is read with the unaligned helper.
  DevPathCatPrint(Str, u"BMC(0x%x,0x%lx)", Node->InterfaceType,
                  ReadUnaligned64(reinterpret_cast<CONST UINT64 *>(Node->BaseAddress)));
}

// ACPI nodes.

VOID DevPathToTextAcpi(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // The low half of the HID is a compressed vendor code and the high half the product number. Only
  // ids with the PNP vendor code get a keyword or the "PNP" form; others are shown as the whole
  // 32-bit value. 0x0A0341D0 splits into PNP and 0x0A03 and becomes "PciRoot" with the UID in
  // brackets.
  auto *Node = As<ACPI_HID_DEVICE_PATH>(DevPath);
  UINT32 Hid = Node->HID;
  UINT32 Uid = Node->UID;
  if ((Hid & 0xFFFF) != PNP_EISA_ID_CONST) {
    DevPathCatPrint(Str, u"Acpi(0x%08x,0x%x)", Hid, Uid);
    return;
  }
  switch (Hid >> 16) {
    case 0x0A03:
      DevPathCatPrint(Str, u"PciRoot(0x%x)", Uid);
      break;
    case 0x0A08:
      DevPathCatPrint(Str, u"PcieRoot(0x%x)", Uid);
      break;
    case 0x0604:
      DevPathCatPrint(Str, u"Floppy(0x%x)", Uid);
      break;
    case 0x0301:
      DevPathCatPrint(Str, u"Keyboard(0x%x)", Uid);
      break;
    case 0x0501:
      DevPathCatPrint(Str, u"Serial(0x%x)", Uid);
      break;
    case 0x0401:
      DevPathCatPrint(Str, u"ParallelPort(0x%x)", Uid);
      break;
    default:
      DevPathCatPrint(Str, u"Acpi(PNP%04x,0x%x)", Hid >> 16, Uid);
      break;
  }
}

// The compressed EISA form of an id: three letters and four hex digits.
VOID EisaIdToText(UINT32 EisaId, CHAR16 (&Text)[11]) {
  // Each letter is five bits, with 1 standing for "A", so adding 0x40 gives its character code.
  // 0x0A0341D0 yields 16, 14 and 16 for "PNP" and then 0A03 from the high half. The result takes
  // seven characters and a terminator, and an id of zero reads "@@@0000".
  UnicodeSPrint(Text, sizeof(Text), u"%c%c%c%04X", ((EisaId >> 10) & 0x1F) | 0x40, ((EisaId >> 5) & 0x1F) | 0x40,
                (EisaId & 0x1F) | 0x40, EisaId >> 16);
}

VOID DevPathToTextAcpiEx(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN AllowShortcuts) {
  auto *Node = As<ACPI_EXTENDED_HID_DEVICE_PATH>(DevPath);
  UINT32 Hid = Node->HID;
  UINT32 Uid = Node->UID;
  UINT32 Cid = Node->CID;
  // Three strings are packed behind the fixed fields in the order HID, UID, CID. Each start
  // depends on the end of the one before, so they must be found in this order; those missing from
  // the node come out empty.
  CONST CHAR8 *HidStr = NodeAsciiString(DevPath, sizeof(ACPI_EXTENDED_HID_DEVICE_PATH));
  CONST CHAR8 *UidStr = NextAsciiString(DevPath, HidStr);
  CONST CHAR8 *CidStr = NextAsciiString(DevPath, UidStr);

  CHAR16 HidText[11];
  CHAR16 CidText[11];
  EisaIdToText(Hid, HidText);
  EisaIdToText(Cid, CidText);

  // Without HID and CID strings and without a numeric UID, the two ids and the UID string say
  // everything, so the short "AcpiExp" form is used whatever AllowShortcuts is.
  if (*HidStr == 0 && *CidStr == 0 && Uid == 0) {
    DevPathCatPrint(Str, u"AcpiExp(%s,%s,%a)", HidText, CidText, UidStr);
  } else if (AllowShortcuts) {
    DevPathCatPrint(Str, u"AcpiEx(");
    // For each of the three ids the number wins when it is not zero, and the string is shown
    // otherwise. A node that carries both therefore shows only the number in this form.
    if (Hid != 0) {
      DevPathCatPrint(Str, u"%s,", HidText);
    } else {
      DevPathCatPrint(Str, u"%a,", HidStr);
    }
    if (Uid != 0) {
      DevPathCatPrint(Str, u"0x%x,", Uid);
    } else {
      DevPathCatPrint(Str, u"%a,", UidStr);
    }
    if (Cid != 0) {
      DevPathCatPrint(Str, u"%s)", CidText);
    } else {
      DevPathCatPrint(Str, u"%a)", CidStr);
    }
  } else {
    // The full form keeps numbers and strings side by side. The strings are written as HID, CID,
    // UID, which differs from their order in the node.
    DevPathCatPrint(Str, u"AcpiEx(%s,%s,0x%x,%a,%a,%a)", HidText, CidText, Uid, HidStr, CidStr, UidStr);
  }
}

VOID DevPathToTextAcpiAdr(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  UINTN Length = NodeLength(DevPath);
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(DevPath);
  DevPathCatPrint(Str, u"AcpiAdr(0x%x", As<ACPI_ADR_DEVICE_PATH>(DevPath)->ADR);
  // The first address is a fixed field, and further ones follow it up to the end of the node. A
  // length of 17 gives (17 - 8) / 4 = 2 more, and the last odd byte is left out. MinLength keeps
  // the subtraction from wrapping.
  for (UINTN Index = 0; Index < (Length - sizeof(ACPI_ADR_DEVICE_PATH)) / sizeof(UINT32); Index++) {
    DevPathCatPrint(Str, u",0x%x",
                    ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Bytes + sizeof(ACPI_ADR_DEVICE_PATH) +
                                                                     Index * sizeof(UINT32))));
  }
  DevPathCatPrint(Str, u")");
}

// Messaging nodes.

VOID DevPathToTextAta(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly, BOOLEAN) {
  // The display form leaves out the controller and drive position and keeps only the LUN. In the
  // full form the value 1 selects "Secondary" or "Slave", and any other value reads as "Primary"
  // or "Master".
  auto *Node = As<ATAPI_DEVICE_PATH>(DevPath);
  if (DisplayOnly) {
    DevPathCatPrint(Str, u"Ata(0x%x)", Node->Lun);
  } else {
    DevPathCatPrint(Str, u"Ata(%s,%s,0x%x)", Node->PrimarySecondary == 1 ? u"Secondary" : u"Primary",
                    Node->SlaveMaster == 1 ? u"Slave" : u"Master", Node->Lun);
  }
}

VOID DevPathToTextScsi(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<SCSI_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"Scsi(0x%x,0x%x)", Node->Pun, Node->Lun);
}

VOID DevPathToTextFibre(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<FIBRECHANNEL_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"Fibre(0x%lx,0x%lx)", Node->WWN, Node->Lun);
}

// WWN and LUN are byte arrays here and are written in stored order with all their leading zeroes,
// unlike the plain Fibre node, whose fields are printed as 64-bit numbers.
VOID DevPathToTextFibreEx(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<FIBRECHANNELEX_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"FibreEx(0x");
  DevPathToTextBytes(Str, Node->WWN, sizeof(Node->WWN));
  DevPathCatPrint(Str, u",0x");
  DevPathToTextBytes(Str, Node->Lun, sizeof(Node->Lun));
  DevPathCatPrint(Str, u")");
}

// The address and LUN are written as bytes in stored order. The topology helper is called without
// its last comma because the closing bracket comes next.
VOID DevPathToTextSasEx(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<SASEX_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"SasEx(0x");
  DevPathToTextBytes(Str, Node->SasAddress, sizeof(Node->SasAddress));
  DevPathCatPrint(Str, u",0x");
  DevPathToTextBytes(Str, Node->Lun, sizeof(Node->Lun));
  DevPathCatPrint(Str, u",0x%x,", Node->RelativeTargetPort);
  DevPathToTextSasTopology(Str, Node->DeviceTopology, FALSE);
  DevPathCatPrint(Str, u")");
}

VOID DevPathToTextNVMe(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<NVME_NAMESPACE_DEVICE_PATH>(DevPath);
  // The identifier is reached by its offset so that it can be taken apart byte by byte. It is
  // printed from byte 7 down to byte 0, so the little-endian value 0x0011223344556677 reads
  // "00-11-22-33-44-55-66-77".
  CONST UINT8 *Eui = static_cast<CONST UINT8 *>(DevPath) + OFFSET_OF(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid);
  DevPathCatPrint(Str, u"NVMe(0x%x,%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x)", Node->NamespaceId, Eui[7], Eui[6], Eui[5],
                  Eui[4], Eui[3], Eui[2], Eui[1], Eui[0]);
}

VOID DevPathToTextUFS(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<UFS_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"UFS(0x%x,0x%x)", Node->Pun, Node->Lun);
}

VOID DevPathToTextSD(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"SD(0x%x)", As<SD_DEVICE_PATH>(DevPath)->SlotNumber);
}

VOID DevPathToTexteMMC(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"eMMC(0x%x)", As<EMMC_DEVICE_PATH>(DevPath)->SlotNumber);
}

// The GUID of this node is a 64-bit number, not an EFI_GUID, and is padded to all 16 digits
// without a "0x" in front.
VOID DevPathToTextI1394(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"I1394(%016lx)", As<F1394_DEVICE_PATH>(DevPath)->Guid);
}

VOID DevPathToTextUSB(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<USB_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"USB(0x%x,0x%x)", Node->ParentPortNumber, Node->InterfaceNumber);
}

// The serial number starts behind the fixed fields. Ending it writes to the node copy at or after
// that point, so the three numbers printed from Node are not disturbed. A node without a serial
// gives an empty pair of quotes.
VOID DevPathToTextUsbWwid(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<USB_WWID_DEVICE_PATH>(DevPath);
  // A serial that fills its characters without a NUL is ended after them.
  CONST CHAR16 *Serial = NodeUnicodeString(DevPath, sizeof(USB_WWID_DEVICE_PATH));
  DevPathCatPrint(Str, u"UsbWwid(0x%x,0x%x,0x%x,\"%s\")", Node->VendorId, Node->ProductId, Node->InterfaceNumber,
                  Serial);
}

VOID DevPathToTextUnit(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"Unit(0x%x)", As<DEVICE_LOGICAL_UNIT_DEVICE_PATH>(DevPath)->Lun);
}

// Tries three forms, from the most specific to the plainest: a keyword for the class, a keyword
// for a subclass of class 0xFE, then "UsbClass" with all five numbers. A keyword replaces the
// number it stands for, so class 0x08 with subclass 6 and protocol 0x50 ends in "0x6,0x50)" after
// the vendor and product ids.
VOID DevPathToTextUsbClass(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<USB_CLASS_DEVICE_PATH>(DevPath);
  UINT16 VendorId = Node->VendorId;
  UINT16 ProductId = Node->ProductId;
  UINT8 SubClass = Node->DeviceSubClass;
  UINT8 Protocol = Node->DeviceProtocol;

  CONST CHAR16 *Name = nullptr;
  switch (Node->DeviceClass) {
    case 0x01:
      Name = u"UsbAudio";
      break;
    case 0x02:
      Name = u"UsbCDCControl";
      break;
    case 0x03:
      Name = u"UsbHID";
      break;
    case 0x06:
      Name = u"UsbImage";
      break;
    case 0x07:
      Name = u"UsbPrinter";
      break;
    case 0x08:
      Name = u"UsbMassStorage";
      break;
    case 0x09:
      Name = u"UsbHub";
      break;
    case 0x0A:
      Name = u"UsbCDCData";
      break;
    case 0x0B:
      Name = u"UsbSmartCard";
      break;
    case 0x0E:
      Name = u"UsbVideo";
      break;
    case 0xDC:
      Name = u"UsbDiagnostic";
      break;
    case 0xE0:
      Name = u"UsbWireless";
      break;
    default:
      break;
  }
  if (Name != nullptr) {
    DevPathCatPrint(Str, u"%s(0x%x,0x%x,0x%x,0x%x)", Name, VendorId, ProductId, SubClass, Protocol);
    return;
  }

  // For this class the subclass picks the keyword, so the text has three numbers instead of four.
  // An unknown subclass goes on to the "UsbClass" form, where both class and subclass are shown.
  if (Node->DeviceClass == 0xFE) {
    CONST CHAR16 *Application = nullptr;
    switch (SubClass) {
      case 1:
        Application = u"UsbDeviceFirmwareUpdate";
        break;
      case 2:
        Application = u"UsbIrdaBridge";
        break;
      case 3:
        Application = u"UsbTestAndMeasurement";
        break;
      default:
        break;
    }
    if (Application != nullptr) {
      DevPathCatPrint(Str, u"%s(0x%x,0x%x,0x%x)", Application, VendorId, ProductId, Protocol);
      return;
    }
  }
  DevPathCatPrint(Str, u"UsbClass(0x%x,0x%x,0x%x,0x%x,0x%x)", VendorId, ProductId, Node->DeviceClass, SubClass,
                  Protocol);
}

VOID DevPathToTextSata(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<SATA_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"Sata(0x%x,0x%x,0x%x)", Node->HBAPortNumber, Node->PortMultiplierPortNumber, Node->Lun);
}

VOID DevPathToTextI2O(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"I2O(0x%x)", As<I2O_DEVICE_PATH>(DevPath)->Tid);
}

// The address field has a fixed size of 32 bytes, but for the two common interface types only the
// first six are shown. For other types the whole field is written, as the node does not say how
// much of it is used.
VOID DevPathToTextMAC(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<MAC_ADDR_DEVICE_PATH>(DevPath);
  // Ethernet (0) and IEEE 802 (1) addresses are six bytes long.
  UINTN Count = (Node->IfType == 0 || Node->IfType == 1) ? 6 : sizeof(Node->MacAddress.Addr);
  DevPathCatPrint(Str, u"MAC(");
  DevPathToTextBytes(Str, Node->MacAddress.Addr, Count);
  DevPathCatPrint(Str, u",0x%x)", Node->IfType);
}

VOID DevPathToTextIPv4(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly, BOOLEAN) {
  auto *Node = As<IPv4_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"IPv4(");
  DevPathToTextIPv4Address(Str, Node->RemoteIpAddress);
  if (!DisplayOnly) {
    DevPathCatPrint(Str, u",");
    DevPathToTextNetworkProtocol(Str, Node->Protocol);
    DevPathCatPrint(Str, u",%s,", Node->StaticIpAddress != 0 ? u"Static" : u"DHCP");
    DevPathToTextIPv4Address(Str, Node->LocalIpAddress);
    // The gateway and subnet mask are present only in the full node of 27 bytes. The table lets in
    // nodes from 19 bytes on, so this test must come before the two fields are read; any length
    // other than the full one leaves them out.
    if (NodeLength(DevPath) == sizeof(IPv4_DEVICE_PATH)) {
      DevPathCatPrint(Str, u",");
      DevPathToTextIPv4Address(Str, Node->GatewayIpAddress);
      DevPathCatPrint(Str, u",");
      DevPathToTextIPv4Address(Str, Node->SubnetMask);
    }
  }
  DevPathCatPrint(Str, u")");
}

// Follows the IPv4 layout: the remote address always, the rest only when DisplayOnly is clear. An
// origin of 0 is static, 1 is stateless, and every other value is shown as stateful.
VOID DevPathToTextIPv6(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly, BOOLEAN) {
  auto *Node = As<IPv6_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"IPv6(");
  DevPathToTextIPv6Address(Str, Node->RemoteIpAddress);
  if (!DisplayOnly) {
    DevPathCatPrint(Str, u",");
    DevPathToTextNetworkProtocol(Str, Node->Protocol);
    switch (Node->IpAddressOrigin) {
      case 0:
        DevPathCatPrint(Str, u",Static,");
        break;
      case 1:
        DevPathCatPrint(Str, u",StatelessAutoConfigure,");
        break;
      default:
        DevPathCatPrint(Str, u",StatefulAutoConfigure,");
        break;
    }
    DevPathToTextIPv6Address(Str, Node->LocalIpAddress);
    // As with IPv4, the short node ends before these fields. The table accepts it from 43 bytes
    // on, and only the full 60 bytes have a prefix length and a gateway to show.
    if (NodeLength(DevPath) == sizeof(IPv6_DEVICE_PATH)) {
      DevPathCatPrint(Str, u",0x%x,", Node->PrefixLength);
      DevPathToTextIPv6Address(Str, Node->GatewayIpAddress);
    }
  }
  DevPathCatPrint(Str, u")");
}

VOID DevPathToTextInfiniband(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<INFINIBAND_DEVICE_PATH>(DevPath);
  // The port GID is sixteen bytes and is printed in GUID form, so it is copied out to a local
  // whose address can be handed to "%g".
  EFI_GUID PortGid = ReadGuid(DevPath, OFFSET_OF(INFINIBAND_DEVICE_PATH, PortGid));
  DevPathCatPrint(Str, u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", Node->ResourceFlags, &PortGid, Node->ServiceId,
                  Node->TargetPortId, Node->DeviceId);
}

// Zero for the baud rate or the data bits means the device's default and is spelled out. A node
// with 115200, 8, parity 1 and stop bits 1 becomes "Uart(115200,8,N,1)".
VOID DevPathToTextUart(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  static constexpr CONST CHAR16 *kParity[] = {u"D", u"N", u"E", u"O", u"M", u"S"};
  // These strings carry the closing bracket themselves, and so does the "x)" used for values past
  // the end of the table; a new entry must do the same.
  static constexpr CONST CHAR16 *kStopBits[] = {u"D)", u"1)", u"1.5)", u"2)"};
  auto *Node = As<UART_DEVICE_PATH>(DevPath);
  UINT64 BaudRate = Node->BaudRate;
  if (BaudRate == 0) {
    DevPathCatPrint(Str, u"Uart(DEFAULT,");
  } else {
    DevPathCatPrint(Str, u"Uart(%ld,", BaudRate);
  }
  if (Node->DataBits == 0) {
    DevPathCatPrint(Str, u"DEFAULT,");
  } else {
    DevPathCatPrint(Str, u"%d,", Node->DataBits);
  }
  // Parity and stop bits index the tables directly, so the range tests are needed before the
  // lookup; an unknown value prints as "x".
  DevPathCatPrint(Str, u"%s,", Node->Parity < ARRAY_SIZE(kParity) ? kParity[Node->Parity] : u"x");
  DevPathCatPrint(Str, u"%s", Node->StopBits < ARRAY_SIZE(kStopBits) ? kStopBits[Node->StopBits] : u"x)");
}

VOID DevPathToTextiSCSI(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<ISCSI_DEVICE_PATH>(DevPath);
  UINT16 Options = Node->LoginOption;
  // The target name lies behind the fixed fields but comes first in the text. It is read through
  // the string helper because it may reach the node's end without a NUL.
  DevPathCatPrint(Str, u"iSCSI(%a,0x%x,0x%lx,", NodeAsciiString(DevPath, sizeof(ISCSI_DEVICE_PATH)),
                  Node->TargetPortalGroupTag, Node->Lun);
  DevPathCatPrint(Str, u"%s,", (Options & ISCSI_LOGIN_OPTION_HEADER_DIGEST_USING_CRC32C) != 0 ? u"CRC32C" : u"None");
  DevPathCatPrint(Str, u"%s,", (Options & ISCSI_LOGIN_OPTION_DATA_DIGEST_USING_CRC32C) != 0 ? u"CRC32C" : u"None");
  // The bit for no authentication is tested first and wins over the one for one-way CHAP. Two-way
  // CHAP has no test of its own: it is what remains when neither bit is set, so options of zero
  // give "None,None,CHAP_BI".
  if ((Options & ISCSI_LOGIN_OPTION_AUTHMETHOD_NON) != 0) {
    DevPathCatPrint(Str, u"None,");
  } else if ((Options & ISCSI_LOGIN_OPTION_CHAP_UNI) != 0) {
    DevPathCatPrint(Str, u"CHAP_UNI,");
  } else {
    DevPathCatPrint(Str, u"CHAP_BI,");
  }
  DevPathCatPrint(Str, u"%s)", Node->NetworkProtocol == 0 ? u"TCP" : u"reserved");
}

VOID DevPathToTextVlan(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u"Vlan(%d)", As<VLAN_DEVICE_PATH>(DevPath)->VlanId);
}

VOID DevPathToTextUri(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // Everything behind the header is the URI. MinLength is the size of that header, so the length
  // is zero at the least and never wraps; an empty URI prints as "Uri()".
  UINTN UriLength = NodeLength(DevPath) - sizeof(URI_DEVICE_PATH);
  // The extra zeroed byte ends the string, as the node stores no terminator. The buffer lives only
  // for this call, and if it cannot be allocated the node adds no text.
  CHAR8 *UriStr = (CHAR8 *)AllocateZeroPool(UriLength + 1);
  ASSERT_NOT_NULL(UriStr);
  if (UriStr == NULL) {
    return;
  }
  CopyMem(UriStr, static_cast<CONST UINT8 *>(DevPath) + sizeof(URI_DEVICE_PATH), UriLength);
  DevPathCatPrint(Str, u"Uri(%a)", (CONST CHAR8 *)UriStr);
  FreePool(UriStr);
}

VOID DevPathToTextBluetooth(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // The address is stored with its lowest byte first, so it is printed from index 5 down to 0 to
  // give the usual reading order.
  CONST UINT8 *Address = As<BLUETOOTH_DEVICE_PATH>(DevPath)->BD_ADDR.Address;
  DevPathCatPrint(Str, u"Bluetooth(%02x%02x%02x%02x%02x%02x)", Address[5], Address[4], Address[3], Address[2],
                  Address[1], Address[0]);
}

VOID DevPathToTextWiFi(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // An SSID may use all 32 bytes without a NUL, so the copy has one more byte that stays zero. A
  // shorter name ends at its first zero byte.
  CHAR8 SSId[33] = {};
  CopyMem(SSId, As<WIFI_DEVICE_PATH>(DevPath)->SSId, 32);
  DevPathCatPrint(Str, u"Wi-Fi(%a)", (CONST CHAR8 *)SSId);
}

// Media nodes.

VOID DevPathToTextHD(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // The signature type decides how the 16 signature bytes are read: the first four as a number for
  // MBR, all of them as a GUID for GPT, and for other types not at all, with the type number and a
  // 0 in their place. The start and size of the partition close the text in every case.
  auto *Node = As<HARDDRIVE_DEVICE_PATH>(DevPath);
  switch (Node->SignatureType) {
    case SIGNATURE_TYPE_MBR:
      DevPathCatPrint(Str, u"HD(%d,%s,0x%08x,", Node->PartitionNumber, u"MBR",
                      ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Node->Signature)));
      break;
    case SIGNATURE_TYPE_GUID: {
      EFI_GUID Signature = ReadGuid(DevPath, OFFSET_OF(HARDDRIVE_DEVICE_PATH, Signature));
      DevPathCatPrint(Str, u"HD(%d,%s,%g,", Node->PartitionNumber, u"GPT", &Signature);
      break;
    }
    default:
      DevPathCatPrint(Str, u"HD(%d,%d,0,", Node->PartitionNumber, Node->SignatureType);
      break;
  }
  DevPathCatPrint(Str, u"0x%lx,0x%lx)", Node->PartitionStart, Node->PartitionSize);
}

// The display form stops after the boot entry; the full form adds where the partition starts and
// how large it is.
VOID DevPathToTextCDROM(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly, BOOLEAN) {
  auto *Node = As<CDROM_DEVICE_PATH>(DevPath);
  if (DisplayOnly) {
    DevPathCatPrint(Str, u"CDROM(0x%x)", Node->BootEntry);
  } else {
    DevPathCatPrint(Str, u"CDROM(0x%x,0x%lx,0x%lx)", Node->BootEntry, Node->PartitionStart, Node->PartitionSize);
  }
}

VOID DevPathToTextMedia(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  EFI_GUID Protocol = ReadGuid(DevPath, OFFSET_OF(MEDIA_PROTOCOL_DEVICE_PATH, Protocol));
  DevPathCatPrint(Str, u"Media(%g)", &Protocol);
}

VOID DevPathToTextFilePath(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  // The path is written bare, with no keyword or brackets. SIZE_OF_FILEPATH_DEVICE_PATH is the
  // offset of the name, so a node without any characters is still accepted and adds an empty text.
  DevPathCatPrint(Str, u"%s", NodeUnicodeString(DevPath, SIZE_OF_FILEPATH_DEVICE_PATH));
}

VOID DevPathToTextFv(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  EFI_GUID Name = ReadGuid(DevPath, OFFSET_OF(MEDIA_FW_VOL_DEVICE_PATH, FvName));
  DevPathCatPrint(Str, u"Fv(%g)", &Name);
}

VOID DevPathToTextFvFile(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  EFI_GUID Name = ReadGuid(DevPath, OFFSET_OF(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName));
  DevPathCatPrint(Str, u"FvFile(%g)", &Name);
}

VOID DevPathToTextOffset(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH>(DevPath);
  DevPathCatPrint(Str, u"Offset(0x%lx,0x%lx)", Node->StartingOffset, Node->EndingOffset);
}

VOID DevPathToTextRamDisk(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  auto *Node = As<MEDIA_RAM_DISK_DEVICE_PATH>(DevPath);
  // The node stores each 64-bit address as two 32-bit halves, low half first. Halves of 0x10000000
  // and 0x1 make 0x110000000.
  UINT64 Start = LShiftU64(Node->StartingAddr[1], 32) | Node->StartingAddr[0];
  UINT64 End = LShiftU64(Node->EndingAddr[1], 32) | Node->EndingAddr[0];
  EFI_GUID Type = ReadGuid(DevPath, OFFSET_OF(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid));
  CONST CHAR16 *Name = nullptr;
  if (CompareGuid(&Type, &gEfiVirtualDiskGuid)) {
    Name = u"VirtualDisk";
  } else if (CompareGuid(&Type, &gEfiVirtualCdGuid)) {
    Name = u"VirtualCD";
  } else if (CompareGuid(&Type, &gEfiPersistentVirtualDiskGuid)) {
    Name = u"PersistentVirtualDisk";
  } else if (CompareGuid(&Type, &gEfiPersistentVirtualCdGuid)) {
    Name = u"PersistentVirtualCD";
  }
  // A known disk type is named by its keyword, so its GUID is left out; an unknown one keeps the
  // GUID as the last field so that the type is not lost.
  if (Name != nullptr) {
    DevPathCatPrint(Str, u"%s(0x%lx,0x%lx,%d)", Name, Start, End, Node->Instance);
  } else {
    DevPathCatPrint(Str, u"RamDisk(0x%lx,0x%lx,%d,%g)", Start, End, Node->Instance, &Type);
  }
}

// The description follows the fixed fields and may be missing. The status flag is left out when
// DisplayOnly is set, so the closing bracket is written separately.
VOID DevPathToTextBBS(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN DisplayOnly, BOOLEAN) {
  static constexpr CONST CHAR16 *kTypes[] = {u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
  auto *Node = As<BBS_BBS_DEVICE_PATH>(DevPath);
  UINT16 DeviceType = Node->DeviceType;
  CONST CHAR8 *Description = NodeAsciiString(DevPath, OFFSET_OF(BBS_BBS_DEVICE_PATH, String));
  // Both bounds are needed before the lookup: the types start at 1 and the table at 0, so type 2
  // reads entry 1, "HD". Types outside the range are shown as a number.
  if (DeviceType >= BBS_TYPE_FLOPPY && DeviceType <= BBS_TYPE_EMBEDDED_NETWORK) {
    DevPathCatPrint(Str, u"BBS(%s,%a", kTypes[DeviceType - 1], Description);
  } else {
    DevPathCatPrint(Str, u"BBS(0x%x,%a", DeviceType, Description);
  }
  if (DisplayOnly) {
    DevPathCatPrint(Str, u")");
  } else {
    DevPathCatPrint(Str, u",0x%x)", Node->StatusFlag);
  }
}

// Ends one instance and starts the next. The walk puts no "/" on either side of this comma, and it
// recognises the node by comparing with this function.
VOID DevPathToTextEndInstance(DEVICE_PATH_TEXT_BUFFER *Str, VOID *, BOOLEAN, BOOLEAN) {
  DevPathCatPrint(Str, u",");
}

struct DEVICE_PATH_TYPE_NAME {
  UINT8 Type;
  CONST CHAR16 *Name;
};

// The row with a null name ends the search, so it must stay last. A type missing from the table is
// printed as a number under "Path".
constexpr DEVICE_PATH_TYPE_NAME mDevPathTypeNameTable[] = {
    {HARDWARE_DEVICE_PATH, u"HardwarePath"}, {ACPI_DEVICE_PATH, u"AcpiPath"}, {MESSAGING_DEVICE_PATH, u"Msg"},
    {MEDIA_DEVICE_PATH, u"MediaPath"},       {BBS_DEVICE_PATH, u"BbsPath"},   {0, nullptr},
};

// The fallback for unknown nodes and for known ones that are too short. It relies only on the
// header and prints what follows as bytes: a hardware node of subtype 9 with data 10 22 gives
// "HardwarePath(9,1022)", and with no data "HardwarePath(9)".
VOID DevPathToTextNodeGeneric(DEVICE_PATH_TEXT_BUFFER *Str, VOID *DevPath, BOOLEAN, BOOLEAN) {
  UINT8 Type = DevicePathType(DevPath);
  UINT8 SubType = DevicePathSubType(DevPath);
  CONST CHAR16 *Name = nullptr;
  for (UINTN Index = 0; mDevPathTypeNameTable[Index].Name != nullptr; Index++) {
    if (mDevPathTypeNameTable[Index].Type == Type) {
      Name = mDevPathTypeNameTable[Index].Name;
      break;
    }
  }
  if (Name != nullptr) {
    DevPathCatPrint(Str, u"%s(%d", Name, SubType);
  } else {
    DevPathCatPrint(Str, u"Path(%d,%d", Type, SubType);
  }
  UINTN Length = NodeLength(DevPath);
  if (Length > sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    DevPathCatPrint(Str, u",");
    DevPathToTextBytes(Str, static_cast<CONST UINT8 *>(DevPath) + sizeof(EFI_DEVICE_PATH_PROTOCOL),
                       Length - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  }
  DevPathCatPrint(Str, u")");
}

// One row ties a type and subtype to its converter and to the least length at which that converter
// may read its fixed fields.
struct DEVICE_PATH_TO_TEXT_TABLE {
  UINT8 Type;
  UINT8 SubType;
  DEVICE_PATH_TO_TEXT Function;
  UINT16 MinLength;  // shorter nodes lack fixed fields and take the generic form
};

// The row with a null function ends the search and must stay last. MinLength has to cover every
// field a converter reads without a test of its own; where trailing fields are optional, as in the
// IP nodes, the converter checks the length again.
constexpr DEVICE_PATH_TO_TEXT_TABLE mDevPathToTextTable[] = {
    {HARDWARE_DEVICE_PATH, HW_PCI_DP, DevPathToTextPci, sizeof(PCI_DEVICE_PATH)},
    {HARDWARE_DEVICE_PATH, HW_PCCARD_DP, DevPathToTextPcCard, sizeof(PCCARD_DEVICE_PATH)},
    {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, DevPathToTextMemoryMapped, sizeof(MEMMAP_DEVICE_PATH)},
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, DevPathToTextVendor, sizeof(VENDOR_DEVICE_PATH)},
    {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, DevPathToTextCtrl, sizeof(CONTROLLER_DEVICE_PATH)},
    {HARDWARE_DEVICE_PATH, HW_BMC_DP, DevPathToTextBMC, sizeof(BMC_DEVICE_PATH)},
    {ACPI_DEVICE_PATH, ACPI_DP, DevPathToTextAcpi, sizeof(ACPI_HID_DEVICE_PATH)},
    {ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, DevPathToTextAcpiEx, sizeof(ACPI_EXTENDED_HID_DEVICE_PATH)},
    {ACPI_DEVICE_PATH, ACPI_ADR_DP, DevPathToTextAcpiAdr, sizeof(ACPI_ADR_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, DevPathToTextAta, sizeof(ATAPI_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, DevPathToTextScsi, sizeof(SCSI_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, DevPathToTextFibre, sizeof(FIBRECHANNEL_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, DevPathToTextFibreEx, sizeof(FIBRECHANNELEX_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_SASEX_DP, DevPathToTextSasEx, sizeof(SASEX_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, DevPathToTextNVMe, sizeof(NVME_NAMESPACE_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_UFS_DP, DevPathToTextUFS, sizeof(UFS_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_SD_DP, DevPathToTextSD, sizeof(SD_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_EMMC_DP, DevPathToTexteMMC, sizeof(EMMC_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_1394_DP, DevPathToTextI1394, sizeof(F1394_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_USB_DP, DevPathToTextUSB, sizeof(USB_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, DevPathToTextUsbWwid, sizeof(USB_WWID_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, DevPathToTextUnit, sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, DevPathToTextUsbClass, sizeof(USB_CLASS_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_SATA_DP, DevPathToTextSata, sizeof(SATA_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_I2O_DP, DevPathToTextI2O, sizeof(I2O_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, DevPathToTextMAC, sizeof(MAC_ADDR_DEVICE_PATH)},
    // The older short forms of the IP nodes end before the gateway.
    {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, DevPathToTextIPv4, OFFSET_OF(IPv4_DEVICE_PATH, GatewayIpAddress)},
    {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, DevPathToTextIPv6, OFFSET_OF(IPv6_DEVICE_PATH, PrefixLength)},
    {MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, DevPathToTextInfiniband, sizeof(INFINIBAND_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_UART_DP, DevPathToTextUart, sizeof(UART_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, DevPathToTextVendor, sizeof(VENDOR_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, DevPathToTextiSCSI, sizeof(ISCSI_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_VLAN_DP, DevPathToTextVlan, sizeof(VLAN_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_URI_DP, DevPathToTextUri, sizeof(URI_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP, DevPathToTextBluetooth, sizeof(BLUETOOTH_DEVICE_PATH)},
    {MESSAGING_DEVICE_PATH, MSG_WIFI_DP, DevPathToTextWiFi, sizeof(WIFI_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, DevPathToTextHD, sizeof(HARDDRIVE_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, DevPathToTextCDROM, sizeof(CDROM_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, DevPathToTextVendor, sizeof(VENDOR_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, DevPathToTextMedia, sizeof(MEDIA_PROTOCOL_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, DevPathToTextFilePath, SIZE_OF_FILEPATH_DEVICE_PATH},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, DevPathToTextFv, sizeof(MEDIA_FW_VOL_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, DevPathToTextFvFile, sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, DevPathToTextOffset,
     sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH)},
    {MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, DevPathToTextRamDisk, sizeof(MEDIA_RAM_DISK_DEVICE_PATH)},
    {BBS_DEVICE_PATH, BBS_BBS_DP, DevPathToTextBBS, OFFSET_OF(BBS_BBS_DEVICE_PATH, String)},
    {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, DevPathToTextEndInstance,
     sizeof(EFI_DEVICE_PATH_PROTOCOL)},
    {0, 0, nullptr, 0},
};
// This number must be changed together with the table, so a row cannot be added or dropped
// unnoticed.
static_assert(ARRAY_SIZE(mDevPathToTextTable) == 48, "47 converters and the closing row");

// Searches the table in order and takes the first row that matches both type and subtype. It looks
// only at the node's header, so it can run on the caller's node before the copy is made.
DEVICE_PATH_TO_TEXT FindConverter(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINT8 Type = DevicePathType(Node);
  UINT8 SubType = DevicePathSubType(Node);
  for (UINTN Index = 0; mDevPathToTextTable[Index].Function != nullptr; Index++) {
    CONST DEVICE_PATH_TO_TEXT_TABLE &Row = mDevPathToTextTable[Index];
    if (Row.Type == Type && Row.SubType == SubType) {
      // A matching node that is too short goes straight to the generic form. This is the one check
      // that lets the converters read their fixed fields without testing for them.
      return DevicePathNodeLength(Node) >= Row.MinLength ? Row.Function : DevPathToTextNodeGeneric;
    }
  }
  return DevPathToTextNodeGeneric;
}

// Converts one node from a zero-padded pool copy; a node that cannot be
// copied contributes no text.
VOID NodeToText(DEVICE_PATH_TEXT_BUFFER *Str, DEVICE_PATH_TO_TEXT Converter, CONST EFI_DEVICE_PATH_PROTOCOL *Node,
                BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  UINTN Length = DevicePathNodeLength(Node);
  // The copy is what lets converters run to a terminator or write one: the zeroed bytes behind the
  // node belong to this allocation and not to the caller's path.
  VOID *Copy = AllocateZeroPool(Length + kNodePadding);
  if (Copy == NULL) {
    return;
  }
  CopyMem(Copy, Node, Length);
  Converter(Str, Copy, DisplayOnly, AllowShortcuts);
  // Converters must not keep pointers into the node, since it is gone from here on; they leave
  // only the text they have appended.
  FreePool(Copy);
}

// Gives the caller a string to free even when nothing was appended, as for a path that is only an
// end node. The result is null only if this small allocation fails too.
CHAR16 *TextOrEmpty(DEVICE_PATH_TEXT_BUFFER *Str) {
  if (Str->Str != NULL) {
    return Str->Str;
  }
  return (CHAR16 *)AllocateZeroPool(sizeof(CHAR16));
}

}  // namespace

// Checks the whole path, then walks it node by node into one growing buffer. The text returned is
// pool memory that the caller must free; null means a null or invalid path, or no memory even for
// an empty string.
CHAR16 *EFIAPI InternalConvertDevicePathToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN BOOLEAN DisplayOnly,
                                               IN BOOLEAN AllowShortcuts) {
  if (DevicePath == NULL) {
    return NULL;
  }
  // A node shorter than its header or a missing end node would make the walk
  // loop or run past the path.
  if (!IsDevicePathValid(DevicePath, 0)) {
    return NULL;
  }

  // All fields start at zero, so the first append sees no capacity and allocates the buffer.
  DEVICE_PATH_TEXT_BUFFER Str = {};
  // Only the node that ends the entire path stops the loop. End-of-instance nodes go through the
  // table like others and become the commas.
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    DEVICE_PATH_TO_TEXT Converter = FindConverter(Node);
    // No "/" is written at the start, before a comma, or right after one. Two instances therefore
    // come out as "PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x1)". The count is tested first, because the
    // last character can be read only when there is one.
    if (Str.Count > 0 && Converter != DevPathToTextEndInstance && Str.Str[Str.Count - 1] != u',') {
      DevPathCatPrint(&Str, u"/");
    }
    NodeToText(&Str, Converter, Node, DisplayOnly, AllowShortcuts);
  }
  return TextOrEmpty(&Str);
}

CHAR16 *EFIAPI ConvertDevicePathToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts) {
  return InternalConvertDevicePathToText(DevicePath, DisplayOnly, AllowShortcuts);
}

// Converts a single node without looking at what follows it, so the node need not be part of a
// path with an end node. The result is owned by the caller, as for a whole path.
CHAR16 *EFIAPI ConvertDeviceNodeToText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode, IN BOOLEAN DisplayOnly,
                                       IN BOOLEAN AllowShortcuts) {
  // The length comes from the node itself and sets how much is copied, so one smaller than the
  // header is refused before anything else is read. An end-of-path node is accepted here and takes
  // the generic form, "Path(127,255)".
  if (DeviceNode == NULL || DevicePathNodeLength(DeviceNode) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  DEVICE_PATH_TEXT_BUFFER Str = {};
  NodeToText(&Str, FindConverter(DeviceNode), DeviceNode, DisplayOnly, AllowShortcuts);
  return TextOrEmpty(&Str);
}
