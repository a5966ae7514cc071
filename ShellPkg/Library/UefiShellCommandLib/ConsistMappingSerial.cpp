// The node handlers: what each device-path node below the hardware adds to
// a consistent name's serial text, and the media type it reveals.
//
// Node fields are read at their offsets in the UEFI node layouts through
// the unaligned helpers. A node shorter than the last field its handler
// reads is treated as an unknown node: it adds nothing and is never read
// past.
#include "ConsistMapping.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/UsbIo.h>

namespace {

// The vendor sits in the low 16 bits of an EISA id and the product in the high 16, so the floppy
// controller's full id is 0x060441D0.
constexpr UINT32 kEisaPnpVendor = 0x41D0;
constexpr UINT32 kEisaFloppy = 0x0604;
constexpr UINT8 kUsbMassStorageClass = 8;

// Going through a byte pointer makes the offsets below count bytes. The first 4 bytes are the
// header with type, subtype and length, so a node's own fields begin at offset 4.
const UINT8 *Bytes(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const UINT8 *>(Node);
}
UINT8 U8(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN At) {
  return Bytes(Node)[At];
}
UINT16 U16(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN At) {
  return ReadUnaligned16(reinterpret_cast<const UINT16 *>(Bytes(Node) + At));
}
UINT32 U32(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN At) {
  return ReadUnaligned32(reinterpret_cast<const UINT32 *>(Bytes(Node) + At));
}
UINT64 U64(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN At) {
  return ReadUnaligned64(reinterpret_cast<const UINT64 *>(Bytes(Node) + At));
}
// The count to pass is the offset of the last field plus its size: a handler that reads 16 bits at
// offset 6 asks for 8.
bool Holds(const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Bytes) {
  return DevicePathNodeLength(Node) >= Bytes;
}

// Adds the numbers in order, stopping at the first failure.
template <typename... Numbers>
EFI_STATUS AppendNumbers(CONSIST_MAP_ITEM *MappingItem, Numbers... Values) {
  // The comma fold runs from left to right, so the numbers enter the text in argument order. Once
  // Status holds an error, the remaining steps only carry it along and append nothing.
  EFI_STATUS Status = EFI_SUCCESS;
  ((Status = EFI_ERROR(Status) ? Status : ConsistMapAppendNumber(MappingItem, UINT64(Values))), ...);
  return Status;
}

// Formats Count bytes at Data with "%02x" each and adds them as one text.
EFI_STATUS AppendHexBytes(CONSIST_MAP_ITEM *MappingItem, const UINT8 *Data, UINTN Count) {
  // Two digits for each byte and one terminator: 6 bytes need 13 characters.
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool((Count * 2 + 1) * sizeof(CHAR16)));
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // The size covers two digits and a terminator, which the next byte's digits then overwrite.
    // Bytes 0x0A and 0xFF give "0aff".
    UnicodeSPrint(Text + Index * 2, 3 * sizeof(CHAR16), u"%02x", UINT32(Data[Index]));
  }
  EFI_STATUS Status = ConsistMapAppendString(MappingItem, Text);
  FreePool(Text);
  return Status;
}

// Also stands in for nodes without a table row: success without text lets the walk go on to the
// next node.
EFI_STATUS ConsistMapSerialDefault(EFI_DEVICE_PATH_PROTOCOL *, CONSIST_MAP_ITEM *, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialAcpi(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 12)) {
    return EFI_SUCCESS;
  }
  UINT32 Hid = U32(Node, 4);
  // Both halves of the id must match. Any other ACPI node adds no text and leaves the media type
  // as it was.
  if ((Hid & 0xFFFF) == kEisaPnpVendor && (Hid >> 16) == kEisaFloppy) {
    Item->MediaType = ConsistMediaFloppy;
    return ConsistMapAppendNumber(Item, U32(Node, 8));
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialAtapi(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 6)) {
    return EFI_SUCCESS;
  }
  // Folds the two position bytes into one number: with both at 1 the result is 1 * 2 + 1 = 3, so
  // the four combinations of 0 and 1 stay distinct as 0 to 3.
  return ConsistMapAppendNumber(Item, UINT64(U8(Node, 4)) * 2 + U8(Node, 5));
}

EFI_STATUS ConsistMapSerialScsi(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  return Holds(Node, 8) ? AppendNumbers(Item, U16(Node, 4), U16(Node, 6)) : EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialFibre(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  // The data starts at offset 8 because the 4 bytes after the header are reserved in this node.
  return Holds(Node, 24) ? AppendNumbers(Item, U64(Node, 8), U64(Node, 16)) : EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerial1394(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 16)) {
    return EFI_SUCCESS;
  }
  // A 64-bit value has at most 16 hex digits, so 20 characters leave room for the terminator.
  CHAR16 Buffer[20];
  UnicodeSPrint(Buffer, sizeof(Buffer), u"%lx", U64(Node, 8));
  return ConsistMapAppendString(Item, Buffer);
}

EFI_STATUS ConsistMapSerialUsb(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item,
                               EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (!Holds(Node, 6)) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = AppendNumbers(Item, U8(Node, 4), U8(Node, 5));
  // The two numbers are added in either case; the build switch governs only whether the device is
  // asked for its media type.
  if (EFI_ERROR(Status) || !FixedPcdGetBool(PcdConsistMapUsbMediaDecode)) {
    return Status;
  }
  // The lookup moves the pointer it is given to the unmatched rest of the path, so it works on a
  // copy. It starts from the whole path rather than from this node, and so finds the handle that
  // matches most of it.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Handle = NULL;
  Status = gBS->LocateDevicePath(&gEfiUsbIoProtocolGuid, &Remaining, &Handle);
  // An error here, or from the two calls below, is more than a missing media type: the handler
  // loop discards the serial text and the device gets no name.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_USB_IO_PROTOCOL *UsbIo = NULL;
  // GET_PROTOCOL only fetches the interface, so no matching CloseProtocol is needed.
  Status = gBS->OpenProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo), gImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASSERT(UsbIo != NULL);
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  Status = UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A type revealed by an earlier node is kept. A subclass without a case leaves it unknown, so
  // that a later media node can still set it.
  if (Interface.InterfaceClass == kUsbMassStorageClass && Item->MediaType == ConsistMediaUnknown) {
    switch (Interface.InterfaceSubClass) {
      case 2:
        Item->MediaType = ConsistMediaCdRom;
        break;
      case 4:
      case 5:
        Item->MediaType = ConsistMediaFloppy;
        break;
      case 6:
        Item->MediaType = ConsistMediaHardDisk;
        break;
      default:
        break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialI2o(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  return Holds(Node, 8) ? ConsistMapAppendNumber(Item, U32(Node, 4)) : EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialMac(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  // The interface type is the byte after a 32-byte address field: 4 + 32 = 36, so 37 bytes are
  // needed to read it.
  if (!Holds(Node, 37)) {
    return EFI_SUCCESS;
  }
  UINT8 IfType = U8(Node, 36);
  // Types 0 and 1 use only the first 6 bytes of the field and give 12 digits; any other type adds
  // the full 32 bytes, 64 digits.
  return AppendHexBytes(Item, Bytes(Node) + 4, (IfType == 0 || IfType == 1) ? 6 : 32);
}

EFI_STATUS ConsistMapSerialIpv4(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 16)) {
    return EFI_SUCCESS;
  }
  // The text keeps each address next to its port, although the node stores both addresses before
  // both ports. Hence the offsets run 4, 12, 8, 14; changing the order would change existing
  // names.
  EFI_STATUS Status = AppendHexBytes(Item, Bytes(Node) + 4, 4);
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapAppendNumber(Item, U16(Node, 12));
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendHexBytes(Item, Bytes(Node) + 8, 4);
  }
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapAppendNumber(Item, U16(Node, 14));
  }
  return Status;
}

EFI_STATUS ConsistMapSerialIpv6(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 40)) {
    return EFI_SUCCESS;
  }
  // Same order as for IPv4 with 16-byte addresses: they start at 4 and 20, and the ports follow at
  // 36 and 38.
  EFI_STATUS Status = AppendHexBytes(Item, Bytes(Node) + 4, 16);
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapAppendNumber(Item, U16(Node, 36));
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendHexBytes(Item, Bytes(Node) + 20, 16);
  }
  if (!EFI_ERROR(Status)) {
    Status = ConsistMapAppendNumber(Item, U16(Node, 38));
  }
  return Status;
}

EFI_STATUS ConsistMapSerialInfiniBand(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item,
                                      EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 48)) {
    return EFI_SUCCESS;
  }
  // The 16-byte identifier is added as hex text, and the three 64-bit values after it as numbers.
  // The 4 bytes at offset 4 do not enter the name.
  EFI_STATUS Status = AppendHexBytes(Item, Bytes(Node) + 8, 16);
  return EFI_ERROR(Status) ? Status : AppendNumbers(Item, U64(Node, 24), U64(Node, 32), U64(Node, 40));
}

EFI_STATUS ConsistMapSerialUart(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  // The last field is a single byte at offset 18, so 19 bytes suffice.
  return Holds(Node, 19) ? AppendNumbers(Item, U64(Node, 8), U8(Node, 16), U8(Node, 17), U8(Node, 18)) : EFI_SUCCESS;
}

// Serves both the messaging and the media vendor rows, so a SAS GUID is recognised in either kind
// of node.
EFI_STATUS ConsistMapSerialVendor(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 20)) {
    return EFI_SUCCESS;
  }
  EFI_GUID Guid;
  // Copied out because the GUID may lie unaligned inside the path.
  CopyMem(&Guid, Bytes(Node) + 4, sizeof(Guid));
  if (CompareGuid(&Guid, &gConsistSasDevicePathGuid)) {
    // Tested before the GUID is appended, so that a SAS node too short for its fields adds nothing
    // at all rather than half a text.
    if (!Holds(Node, 44)) {
      return EFI_SUCCESS;
    }
    EFI_STATUS Status = ConsistMapAppendGuid(Item, &Guid);
    return EFI_ERROR(Status) ? Status : AppendNumbers(Item, U64(Node, 24), U64(Node, 32), U16(Node, 40), U16(Node, 42));
  }
  EFI_STATUS Status = ConsistMapAppendGuid(Item, &Guid);
  // Can't wrap, as the node was found to hold at least 20 bytes. A 30-byte node leaves 10 data
  // bytes, or fewer if the PCD sets a lower limit.
  UINTN DataBytes = DevicePathNodeLength(Node) - 20;
  // Keeps the name short, at a price: two vendor nodes that differ only beyond the limit add the
  // same text.
  if (DataBytes > FixedPcdGet32(PcdConsistMapVendorDataBytes)) {
    DataBytes = FixedPcdGet32(PcdConsistMapVendorDataBytes);
  }
  if (!EFI_ERROR(Status) && DataBytes > 0) {
    Status = AppendHexBytes(Item, Bytes(Node) + 20, DataBytes);
  }
  return Status;
}

EFI_STATUS ConsistMapSerialLun(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  return Holds(Node, 5) ? ConsistMapAppendNumber(Item, U8(Node, 4)) : EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialSata(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  return Holds(Node, 10) ? AppendNumbers(Item, U16(Node, 4), U16(Node, 6), U16(Node, 8)) : EFI_SUCCESS;
}

EFI_STATUS ConsistMapSerialIscsi(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!FixedPcdGetBool(PcdConsistMapIscsiDecode) || !Holds(Node, 18)) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = AppendNumbers(Item, U16(Node, 4), U16(Node, 6), U64(Node, 8), U16(Node, 16));
  // The target name fills the node from offset 18 to its end, so its length comes from the node
  // length: a 50-byte node carries 32 characters.
  UINTN NameLength = DevicePathNodeLength(Node) - 18;
  if (EFI_ERROR(Status) || NameLength == 0) {
    return Status;
  }
  // The one extra zeroed character ends the text, so the name in the node needs no terminator of
  // its own.
  CHAR16 *Name = static_cast<CHAR16 *>(AllocateZeroPool((NameLength + 1) * sizeof(CHAR16)));
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < NameLength; Index++) {
    // Each byte is widened to one CHAR16, because the append takes a wide string.
    Name[Index] = U8(Node, 18 + Index);
  }
  Status = ConsistMapAppendString(Item, Name);
  FreePool(Name);
  return Status;
}

EFI_STATUS ConsistMapSerialHardDrive(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item,
                                     EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 8)) {
    return EFI_SUCCESS;
  }
  // A partition node does not overrule what an earlier node found: a USB floppy with a partition
  // stays a floppy.
  if (Item->MediaType == ConsistMediaUnknown) {
    Item->MediaType = ConsistMediaHardDisk;
  }
  return ConsistMapAppendNumber(Item, U32(Node, 4));
}

EFI_STATUS ConsistMapSerialCdRom(EFI_DEVICE_PATH_PROTOCOL *Node, CONSIST_MAP_ITEM *Item, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!Holds(Node, 8)) {
    return EFI_SUCCESS;
  }
  // Set without looking at the earlier type, unlike the hard drive handler, so this node wins over
  // what a USB node revealed.
  Item->MediaType = ConsistMediaCdRom;
  return ConsistMapAppendNumber(Item, U32(Node, 4));
}

// Reduces a difference to -1, 0 or 1, the form the comparisons below return.
INTN Sign(INTN Value) {
  return Value > 0 ? 1 : (Value < 0 ? -1 : 0);
}

}  // namespace

// The name builder stops at the ConsistMediaEnd row, so it must stay last. A device whose type no
// node revealed gets the prefix F.
const CONSIST_MEDIA_NAME mConsistMediaNames[] = {
    {ConsistMediaUnknown, u"F"}, {ConsistMediaFloppy, u"FP"}, {ConsistMediaHardDisk, u"HD"},
    {ConsistMediaCdRom, u"CD"},  {ConsistMediaEnd, NULL},
};

// Searched from the top by type and subtype until a row without a serial function, so that row
// must stay last. The pairs are unique, which makes the order of the others free.
const CONSIST_NODE_HANDLER mConsistNodeHandlers[] = {
    {HARDWARE_DEVICE_PATH, 1, ConsistMapSerialDefault, ConsistMapComparePci},
    {ACPI_DEVICE_PATH, 1, ConsistMapSerialAcpi, ConsistMapCompareAcpi},
    {MESSAGING_DEVICE_PATH, 1, ConsistMapSerialAtapi, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 2, ConsistMapSerialScsi, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 3, ConsistMapSerialFibre, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 4, ConsistMapSerial1394, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 5, ConsistMapSerialUsb, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 6, ConsistMapSerialI2o, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 11, ConsistMapSerialMac, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 12, ConsistMapSerialIpv4, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 13, ConsistMapSerialIpv6, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 9, ConsistMapSerialInfiniBand, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 14, ConsistMapSerialUart, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 10, ConsistMapSerialVendor, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 17, ConsistMapSerialLun, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 18, ConsistMapSerialSata, ConsistMapCompareDefault},
    {MESSAGING_DEVICE_PATH, 19, ConsistMapSerialIscsi, ConsistMapCompareDefault},
    {MEDIA_DEVICE_PATH, 1, ConsistMapSerialHardDrive, ConsistMapCompareDefault},
    {MEDIA_DEVICE_PATH, 2, ConsistMapSerialCdRom, ConsistMapCompareDefault},
    {MEDIA_DEVICE_PATH, 3, ConsistMapSerialVendor, ConsistMapCompareDefault},
    {0, 0, NULL, NULL},
};

// The item's serial text must be NULL or a pool buffer on entry, as it is freed on failure.
// Handlers run in path order, which fixes the order of the parts in the text.
EFI_STATUS ConsistMapRunNodeHandlers(IN CONSIST_MAP_ITEM *MappingItem, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  ASSERT(MappingItem != NULL);
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    CONSIST_SERIAL_FUNCTION Serial = ConsistMapSerialDefault;
    for (const CONSIST_NODE_HANDLER *Row = mConsistNodeHandlers; Row->SerialFun != NULL; Row++) {
      if (Row->Type == DevicePathType(Node) && Row->SubType == DevicePathSubType(Node)) {
        Serial = Row->SerialFun;
        break;
      }
    }
    // The whole path goes along with the node because the USB handler has to locate its device
    // from the start of the path.
    EFI_STATUS Status = Serial(Node, MappingItem, DevicePath);
    if (EFI_ERROR(Status)) {
      if (MappingItem->Serial.Str != NULL) {
        FreePool(MappingItem->Serial.Str);
      }
      // Pointer and length are cleared together so that the caller is not left with a freed
      // buffer. A media type already set is not undone.
      MappingItem->Serial.Str = NULL;
      MappingItem->Serial.Len = 0;
      return Status;
    }
  }
  return EFI_SUCCESS;
}

INTN ConsistMapComparePci(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  ASSERT(DevicePath1 != NULL);
  ASSERT(DevicePath2 != NULL);
  // Device first, then function; PCI nodes carry the function first.
  INTN Result = Sign(INTN(U8(DevicePath1, 5)) - INTN(U8(DevicePath2, 5)));
  // Function decides only between equal devices: device 1 function 7 comes before device 2
  // function 0. Both nodes must hold at least 6 bytes.
  return Result != 0 ? Result : Sign(INTN(U8(DevicePath1, 4)) - INTN(U8(DevicePath2, 4)));
}

INTN ConsistMapCompareAcpi(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  if (DevicePath1 == NULL || DevicePath2 == NULL) {
    // A value outside -1 to 1 tells a missing node apart from a real ordering.
    return -2;
  }
  UINT32 Hid1 = U32(DevicePath1, 4), Hid2 = U32(DevicePath2, 4);
  if (Hid1 != Hid2) {
    // Compared rather than subtracted, since the difference of two unsigned 32-bit values may not
    // fit a 32-bit INTN.
    return Hid1 > Hid2 ? 1 : -1;
  }
  UINT32 Uid1 = U32(DevicePath1, 8), Uid2 = U32(DevicePath2, 8);
  return Uid1 > Uid2 ? 1 : (Uid1 < Uid2 ? -1 : 0);
}

INTN ConsistMapCompareDefault(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath1, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath2) {
  UINTN Length1 = DevicePathNodeLength(DevicePath1);
  UINTN Length2 = DevicePathNodeLength(DevicePath2);
  // Shorter nodes sort first, so an 8-byte node precedes a 12-byte one whatever they contain.
  // After this test one length is valid for both.
  if (Length1 != Length2) {
    return Length1 > Length2 ? 1 : -1;
  }
  // The comparison includes the headers. CompareMem returns the difference of the first unequal
  // bytes, so callers may rely on the sign only, not on -1 or 1.
  return CompareMem(DevicePath1, DevicePath2, Length1);
}
