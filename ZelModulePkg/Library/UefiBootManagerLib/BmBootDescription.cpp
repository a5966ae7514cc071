// Readable descriptions of bootable devices, for the options the refresh
// creates: USB strings, disk model and serial number, network address, or
// the kind of device, each with the prefix "UEFI ".
#include "InternalBm.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

using Zel::PoolPtr;

namespace {

// Builds the text that a boot option shows for its device. BmGetBootDescription runs a list of
// handlers, from those that read the device's own identification to the one that only names its
// kind, and puts the prefix before the first text that is not NULL. A handler returns pool memory
// that its caller must free, and NULL passes the device on to the next handler.
// BmMakeBootOptionDescriptionUnique is a separate step over a finished list of options, where it
// numbers repeated descriptions.
constexpr UINT16 kUsbEnglish = 0x0409;
constexpr UINTN kAtaIdentifySize = 512;
constexpr UINTN kScsiInquirySize = 96;
constexpr UINT16 kEisaFloppy = 0x0604;
// Room of the network text: "HTTPv6 (MAC:xxxxxxxxxxxx VLANnnnn)".
constexpr UINTN kNetworkTextLength = 36;

// Puts a literal into pool memory, so that the caller can free it like a text built at run time.
CHAR16 *CopyText(CONST CHAR16 *Text) {
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
}

// A USB string descriptor, or an empty string when the device has none.
CHAR16 *UsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index, BOOLEAN *Found) {
  CHAR16 *Text = NULL;
  // Index 0 is how a USB descriptor says that it has no such string, so the device is not asked.
  // Found is set here but never cleared, so one flag passed through several calls tells whether at
  // least one string was read.
  if (Index != 0 && !EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, kUsbEnglish, Index, &Text)) && Text != NULL) {
    *Found = TRUE;
    return Text;
  }
  // The empty string is allocated too, which leaves the caller one way to free the result; a NULL
  // from here means that memory ran out.
  return CopyText(u"");
}

// TRUE when nothing but logical unit nodes stands between Node and the end of the path. A USB node
// followed by a logical unit node passes, a SATA node followed by a partition node does not. The
// walk starts behind Node, so Node must not be the end node.
BOOLEAN IsLastOrLogicalUnitFollows(EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (Node = NextDevicePathNode(Node); !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) != MESSAGING_DEVICE_PATH || DevicePathSubType(Node) != MSG_DEVICE_LOGICAL_UNIT_DP) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN HasRemovableMedia(EFI_HANDLE Handle, BOOLEAN *HasBlockIo) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  *HasBlockIo = !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo)));
  // Media is read only once the protocol was found. Without Block I/O the result is FALSE, and
  // HasBlockIo lets the caller tell that from fixed media.
  return *HasBlockIo && BlockIo->Media->RemovableMedia;
}

// Bytes widened to UCS-2, two per 16-bit word with the first in the high
// byte when Swapped (ATA strings), cut to Size characters.
VOID WidenBytes(CHAR16 *Out, CONST UINT8 *Bytes, UINTN Size, BOOLEAN Swapped) {
  for (UINTN Index = 0; Index < Size; Index++) {
    // Index ^ 1 exchanges the two bytes of a pair: character 0 takes byte 1, character 1 takes
    // byte 0, character 2 takes byte 3. A swapped field therefore needs an even Size, or the last
    // step would read one byte behind it. No terminator is written.
    Out[Index] = Bytes[Swapped ? (Index ^ 1) : Index];
  }
}

}  // namespace

// The first node that decides ends the walk from the root, so a controller node wins over a
// messaging node behind it. The path of a partition on a SATA disk gives BmDeviceOther, because
// its SATA node is not the last one.
BM_BOOT_DEVICE_CLASS BmClassifyBootDevice(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathNodeLength(Node) >= sizeof(ACPI_HID_DEVICE_PATH)) {
      // Nodes are packed one behind the other, so HID may lie at an unaligned address. The product
      // number is in its upper half: 0x060441D0 >> 16 is 0x0604.
      UINT32 Hid = ReadUnaligned32(&reinterpret_cast<ACPI_HID_DEVICE_PATH *>(Node)->HID);
      if ((Hid >> 16) == kEisaFloppy) {
        return BmDeviceFloppy;
      }
    }
    if (DevicePathType(Node) == HARDWARE_DEVICE_PATH && DevicePathSubType(Node) == HW_CONTROLLER_DP) {
      return BmDeviceController;
    }
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && IsLastOrLogicalUnitFollows(Node)) {
      switch (DevicePathSubType(Node)) {
        case MSG_ATAPI_DP:
          return BmDeviceAtapi;
        case MSG_SATA_DP:
          return BmDeviceSata;
        case MSG_USB_DP:
          return BmDeviceUsb;
        case MSG_SCSI_DP:
          return BmDeviceScsi;
        default:
          break;
      }
    }
  }
  return BmDeviceOther;
}

// Works in place, which is possible because Write never gets ahead of Read. Leading blanks go and
// a run of blanks shrinks to one, also at the end: "  A  B  " becomes "A B ".
VOID BmCollapseBlanks(CHAR16 *String) {
  CHAR16 *Write = String;
  for (CHAR16 *Read = String; *Read != 0; Read++) {
    // The test for the start of the string must come first, since Write[-1] would otherwise read
    // in front of the buffer.
    if (*Read == u' ' && (Write == String || Write[-1] == u' ')) {
      continue;
    }
    *Write++ = *Read;
  }
  *Write = 0;
}

CHAR16 *BmGetUsbDescription(EFI_HANDLE Handle) {
  EFI_USB_IO_PROTOCOL *UsbIo = NULL;
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo))) ||
      EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return NULL;
  }
  BOOLEAN Found = FALSE;
  PoolPtr<CHAR16> Manufacturer(UsbString(UsbIo, Device.StrManufacturer, &Found));
  PoolPtr<CHAR16> Product(UsbString(UsbIo, Device.StrProduct, &Found));
  PoolPtr<CHAR16> Serial(UsbString(UsbIo, Device.StrSerialNumber, &Found));
  // Without a single string from the device the text would be blanks only, so NULL lets the next
  // handler try.
  if (!Found || !Manufacturer || !Product || !Serial) {
    return NULL;
  }
  // Each StrSize counts a terminator, and the three together make room for the two blanks and the
  // final terminator. "A", "B" and "C" give 12 bytes, just what "A B C" needs. A missing string
  // leaves extra blanks, which BmCollapseBlanks removes.
  UINTN Size = StrSize(Manufacturer.Get()) + StrSize(Product.Get()) + StrSize(Serial.Get());
  CHAR16 *Text = static_cast<CHAR16 *>(AllocatePool(Size));
  if (Text != NULL) {
    UnicodeSPrint(Text, Size, u"%s %s %s", Manufacturer.Get(), Product.Get(), Serial.Get());
    BmCollapseBlanks(Text);
  }
  return Text;
}

CHAR16 *BmGetDescriptionFromDiskInfo(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *DiskInfo = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo)))) {
    return NULL;
  }
  CHAR16 *Text = NULL;
  // The interface GUID tells which kind of identification data the disk offers, and so which call
  // and field layout apply.
  if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoAhciInterfaceGuid) ||
      CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid)) {
    UINT8 Identify[kAtaIdentifySize];
    UINT32 Size = sizeof(Identify);
    if (EFI_ERROR(DiskInfo->Identify(DiskInfo, Identify, &Size)) || Size < kAtaIdentifySize) {
      return NULL;
    }
    constexpr UINTN kLength = ATA_IDENTIFY_MODEL_SIZE + 1 + ATA_IDENTIFY_SERIAL_SIZE;
    // The zeroed extra character is the terminator, as WidenBytes writes none.
    Text = static_cast<CHAR16 *>(AllocateZeroPool((kLength + 1) * sizeof(CHAR16)));
    if (Text == NULL) {
      return NULL;
    }
    WidenBytes(Text, Identify + ATA_IDENTIFY_MODEL_OFFSET, ATA_IDENTIFY_MODEL_SIZE, TRUE);
    Text[ATA_IDENTIFY_MODEL_SIZE] = u' ';
    WidenBytes(Text + ATA_IDENTIFY_MODEL_SIZE + 1, Identify + ATA_IDENTIFY_SERIAL_OFFSET, ATA_IDENTIFY_SERIAL_SIZE,
               TRUE);
  } else if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    UINT8 Inquiry[kScsiInquirySize];
    UINT32 Size = sizeof(Inquiry);
    // An answer shorter than the buffer will do as long as it reaches the end of the product
    // field, the last one read here.
    if (EFI_ERROR(DiskInfo->Inquiry(DiskInfo, Inquiry, &Size)) ||
        Size < SCSI_INQUIRY_PRODUCT_OFFSET + SCSI_INQUIRY_PRODUCT_SIZE) {
      return NULL;
    }
    constexpr UINTN kLength = SCSI_INQUIRY_VENDOR_SIZE + 1 + SCSI_INQUIRY_PRODUCT_SIZE;
    Text = static_cast<CHAR16 *>(AllocateZeroPool((kLength + 1) * sizeof(CHAR16)));
    if (Text == NULL) {
      return NULL;
    }
    WidenBytes(Text, Inquiry + SCSI_INQUIRY_VENDOR_OFFSET, SCSI_INQUIRY_VENDOR_SIZE, FALSE);
    Text[SCSI_INQUIRY_VENDOR_SIZE] = u' ';
    WidenBytes(Text + SCSI_INQUIRY_VENDOR_SIZE + 1, Inquiry + SCSI_INQUIRY_PRODUCT_OFFSET, SCSI_INQUIRY_PRODUCT_SIZE,
               FALSE);
  } else {
    return NULL;
  }
  // Identification fields are padded with blanks.
  BmCollapseBlanks(Text);
  return Text;
}

CHAR16 *BmGetNetworkDescription(EFI_HANDLE Handle) {
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiLoadFileProtocolGuid, NULL, gImageHandle, Handle,
                                  EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle(Handle);
  if (Node == NULL) {
    return NULL;
  }
  // The nodes that matter follow the MAC node in a fixed order: VLAN, IP, URI, the first two of
  // them optional. Node moves on only past a node that matched, so it never runs beyond the end
  // node.
  while (!IsDevicePathEnd(Node) &&
         !(DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_MAC_ADDR_DP)) {
    Node = NextDevicePathNode(Node);
  }
  if (IsDevicePathEnd(Node) || DevicePathNodeLength(Node) < sizeof(MAC_ADDR_DEVICE_PATH)) {
    return NULL;
  }
  CONST UINT8 *Mac = reinterpret_cast<MAC_ADDR_DEVICE_PATH *>(Node)->MacAddress.Addr;
  Node = NextDevicePathNode(Node);
  BOOLEAN HasVlan = FALSE;
  UINT16 Vlan = 0;
  if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_VLAN_DP &&
      DevicePathNodeLength(Node) >= sizeof(VLAN_DEVICE_PATH)) {
    HasVlan = TRUE;
    Vlan = ReadUnaligned16(&reinterpret_cast<VLAN_DEVICE_PATH *>(Node)->VlanId);
    Node = NextDevicePathNode(Node);
  }
  // Without an IP node the text says version 4. A MAC node alone gives "PXEv4", while MAC, IPv6
  // and URI nodes give "HTTPv6".
  UINTN Version = 4;
  if (DevicePathType(Node) == MESSAGING_DEVICE_PATH &&
      (DevicePathSubType(Node) == MSG_IPv4_DP || DevicePathSubType(Node) == MSG_IPv6_DP)) {
    Version = DevicePathSubType(Node) == MSG_IPv6_DP ? 6 : 4;
    Node = NextDevicePathNode(Node);
  }
  BOOLEAN Http = DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_URI_DP;
  // The longest text still fits: with a five-digit VLAN number such as 65535, "HTTPv6
  // (MAC:xxxxxxxxxxxx VLAN65535)" has 35 characters, and the terminator makes 36.
  CHAR16 *Text = static_cast<CHAR16 *>(AllocatePool(kNetworkTextLength * sizeof(CHAR16)));
  if (Text == NULL) {
    return NULL;
  }
  CONST CHAR16 *Kind = Http ? u"HTTP" : u"PXE";
  if (HasVlan) {
    UnicodeSPrint(Text, kNetworkTextLength * sizeof(CHAR16), u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x VLAN%d)", Kind,
                  static_cast<UINT32>(Version), Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5],
                  static_cast<UINT32>(Vlan));
  } else {
    UnicodeSPrint(Text, kNetworkTextLength * sizeof(CHAR16), u"%sv%d (MAC:%02x%02x%02x%02x%02x%02x)", Kind,
                  static_cast<UINT32>(Version), Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
  }
  return Text;
}

// Takes the name from the first file path node of the device path. Handles with a MAC node were
// already described by BmGetNetworkDescription, which runs earlier.
CHAR16 *BmGetLoadFileDescription(EFI_HANDLE Handle) {
  VOID *LoadFile = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiLoadFileProtocolGuid, &LoadFile))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle(Handle);
  for (; Node != NULL && !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_FILEPATH_DP) {
      // The name may lack its terminator: copy what the node holds and end it.
      UINTN NameSize = DevicePathNodeLength(Node) - sizeof(EFI_DEVICE_PATH_PROTOCOL);
      CHAR16 *Name = static_cast<CHAR16 *>(AllocateZeroPool(NameSize + sizeof(CHAR16)));
      if (Name != NULL) {
        CopyMem(Name, reinterpret_cast<UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), NameSize);
      }
      return Name;
    }
  }
  return NULL;
}

// The last resort: it has a text for every class, so NULL means only that the copy could not be
// allocated.
CHAR16 *BmGetMiscDescription(EFI_HANDLE Handle) {
  BOOLEAN HasBlockIo = FALSE;
  BOOLEAN Removable = HasRemovableMedia(Handle, &HasBlockIo);
  CONST CHAR16 *Text = u"Misc Device";
  switch (BmClassifyBootDevice(DevicePathFromHandle(Handle))) {
    case BmDeviceFloppy:
      Text = u"Floppy";
      break;
    case BmDeviceAtapi:
    case BmDeviceSata:
      Text = Removable ? u"DVD/CDROM" : u"Hard Drive";
      break;
    case BmDeviceUsb:
      Text = u"USB Device";
      break;
    case BmDeviceScsi:
      Text = u"SCSI Device";
      break;
    case BmDeviceController:
      // A controller node says nothing about what is attached, so the kind of disk is named only
      // when Block I/O is there to tell it.
      Text = !HasBlockIo ? u"Misc Device" : Removable ? u"Removable Disk" : u"Hard Drive";
      break;
    case BmDeviceOther: {
      VOID *FileSystem = NULL;
      if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &FileSystem))) {
        Text = u"Non-Block Boot Device";
      }
      break;
    }
  }
  return CopyText(Text);
}

CHAR16 *BmGetBootDescription(EFI_HANDLE Handle) {
  using Handler = CHAR16 *(*)(EFI_HANDLE);
  // The order is the priority. BmGetMiscDescription must stay last, because a handler behind it
  // would hardly ever be reached.
  constexpr Handler kHandlers[] = {BmGetUsbDescription, BmGetDescriptionFromDiskInfo, BmGetNetworkDescription,
                                   BmGetLoadFileDescription, BmGetMiscDescription};
  PoolPtr<CHAR16> Text;
  for (Handler Describe : kHandlers) {
    Text.Reset(Describe(Handle));
    if (Text) {
      break;
    }
  }
  if (!Text) {
    return NULL;
  }
  // Both sizes count a terminator, so one character stays spare: "Floppy" gives 14 + 12 = 26
  // bytes, of which "UEFI Floppy" uses 24.
  UINTN Size = StrSize(Text.Get()) + StrSize(u"UEFI ");
  CHAR16 *Description = static_cast<CHAR16 *>(AllocatePool(Size));
  if (Description != NULL) {
    UnicodeSPrint(Description, Size, u"UEFI %s", Text.Get());
  }
  return Description;
}

// The first option of a group of equal descriptions keeps its text and the later ones get a
// number: three times "UEFI Floppy" becomes "UEFI Floppy", "UEFI Floppy 2" and "UEFI Floppy 3".
// Descriptions must be pool memory, as replaced ones are freed. If Visited cannot be allocated,
// the list stays as it is.
VOID BmMakeBootOptionDescriptionUnique(EFI_BOOT_MANAGER_LOAD_OPTION *Options, UINTN Count) {
  if (Count == 0) {
    return;
  }
  PoolPtr<BOOLEAN> Visited(static_cast<BOOLEAN *>(AllocateZeroPool(Count * sizeof(BOOLEAN))));
  if (!Visited) {
    return;
  }
  // Digits of the highest possible suffix, which is Count itself when all descriptions are equal.
  // For 12 options the loop runs once and gives 2.
  UINTN Digits = 1;
  for (UINTN Rest = Count; Rest >= 10; Rest /= 10) {
    Digits++;
  }
  for (UINTN Base = 0; Base < Count; Base++) {
    if (Visited[Base]) {
      continue;
    }
    Visited[Base] = TRUE;
    UINTN Suffix = 2;
    for (UINTN Other = Base + 1; Other < Count; Other++) {
      if (Visited[Other] || StrCmp(Options[Base].Description, Options[Other].Description) != 0) {
        continue;
      }
      // Marked before the allocation, so an option whose new text cannot be allocated keeps its
      // old one and is not taken as a base later.
      Visited[Other] = TRUE;
      UINTN Size = StrSize(Options[Base].Description) + (1 + Digits) * sizeof(CHAR16);
      CHAR16 *Unique = static_cast<CHAR16 *>(AllocatePool(Size));
      if (Unique == NULL) {
        continue;
      }
      // %d takes a 32-bit value, hence the cast from UINTN. Suffix grows only here, so a failed
      // allocation leaves no gap in the numbers.
      UnicodeSPrint(Unique, Size, u"%s %d", Options[Base].Description, static_cast<UINT32>(Suffix++));
      FreePool(Options[Other].Description);
      Options[Other].Description = Unique;
    }
  }
}
