// USB class and WWID short forms: the node names a kind of device or one
// device by its ids and serial number, wherever it is plugged in.
#include "InternalBm.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/UsbIo.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// Finds the plugged-in USB device that a class or WWID node describes and loads the file the rest
// of the path names on it. BmExpandUsbDevicePath goes through the USB I/O handles, keeps those
// that share the nodes before the short-form node, and has MatchesUsbNode pick the matcher for the
// node's subtype. The device's full path then replaces everything up to and including that node.
// Nothing is connected here, so only devices that already have a USB I/O handle are seen.
constexpr UINT16 kAnyId = 0xFFFF;
constexpr UINT8 kAnyClass = 0xFF;

// Only the node's side can be a wildcard; 0xFFFF reported by a device matches just a node that
// also holds it.
BOOLEAN MatchesOrAny(UINT16 Node, UINT16 Device) {
  return Node == kAnyId || Node == Device;
}

BOOLEAN MatchesOrAny8(UINT8 Node, UINT8 Device) {
  return Node == kAnyClass || Node == Device;
}

}  // namespace

// Each field of the node must equal the device's value or be a wildcard. A node with class 8 and
// 0xFF for subclass and protocol matches a device whose own class is 0 and whose interface class
// is 8.
BOOLEAN BmMatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, CONST USB_CLASS_DEVICE_PATH *Node) {
  EFI_USB_DEVICE_DESCRIPTOR Device;
  if (DevicePathNodeLength(Node) < sizeof(USB_CLASS_DEVICE_PATH) ||
      EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return FALSE;
  }
  if (!MatchesOrAny(ReadUnaligned16(&Node->VendorId), Device.IdVendor) ||
      !MatchesOrAny(ReadUnaligned16(&Node->ProductId), Device.IdProduct)) {
    return FALSE;
  }
  // The three values are taken from one descriptor together, never mixed between device and
  // interface.
  UINT8 Class = Device.DeviceClass;
  UINT8 SubClass = Device.DeviceSubClass;
  UINT8 Protocol = Device.DeviceProtocol;
  if (Class == 0) {
    // The class is the interface's.
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      return FALSE;
    }
    Class = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return MatchesOrAny8(Node->DeviceClass, Class) && MatchesOrAny8(Node->DeviceSubClass, SubClass) &&
         MatchesOrAny8(Node->DeviceProtocol, Protocol);
}

// Unlike the class match there are no wildcards: both ids and the interface number must be equal,
// and a device without a serial number string never matches.
BOOLEAN BmMatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, CONST USB_WWID_DEVICE_PATH *Node) {
  UINTN NodeLength = DevicePathNodeLength(Node);
  EFI_USB_DEVICE_DESCRIPTOR Device;
  EFI_USB_INTERFACE_DESCRIPTOR Interface;
  if (NodeLength < sizeof(USB_WWID_DEVICE_PATH) || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device)) ||
      EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
    return FALSE;
  }
  if (ReadUnaligned16(&Node->VendorId) != Device.IdVendor || ReadUnaligned16(&Node->ProductId) != Device.IdProduct ||
      ReadUnaligned16(&Node->InterfaceNumber) != Interface.InterfaceNumber || Device.StrSerialNumber == 0) {
    return FALSE;
  }
  // The node's serial number, without a trailing NUL.
  CONST UINT8 *Serial = reinterpret_cast<CONST UINT8 *>(Node) + sizeof(USB_WWID_DEVICE_PATH);
  // The fixed part takes 10 bytes, so a node of 20 bytes holds five characters, or four when the
  // last is a NUL.
  UINTN SerialLength = (NodeLength - sizeof(USB_WWID_DEVICE_PATH)) / sizeof(CHAR16);
  if (SerialLength != 0 && ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Serial) + SerialLength - 1) == 0) {
    SerialLength--;
  }
  UINT16 *Languages = NULL;
  UINT16 TableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) || Languages == NULL) {
    return FALSE;
  }
  // TableSize is in bytes: 4 means two languages. The serial number may read differently in each,
  // so one match is enough, and a language that fails is skipped.
  for (UINTN Index = 0; Index < TableSize / sizeof(UINT16); Index++) {
    CHAR16 *Text = NULL;
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[Index], Device.StrSerialNumber, &Text)) ||
        Text == NULL) {
      continue;
    }
    // The string is allocated for the caller, so it is freed at the end of each pass.
    PoolPtr<CHAR16> DeviceSerial(Text);
    // For the device's "ABC12345" and the node's "12345" the comparison starts at 8 - 5 = 3. A
    // node without a serial number compares zero bytes and so accepts any serial that could be
    // read.
    UINTN DeviceLength = StrLen(Text);
    // The node holds the last characters of the serial number; one longer
    // than the device's cannot be its end.
    if (SerialLength <= DeviceLength &&
        CompareMem(Text + DeviceLength - SerialLength, Serial, SerialLength * sizeof(CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// Any subtype other than the class one is treated as a WWID node, so the caller must pass one of
// these two kinds.
BOOLEAN MatchesUsbNode(EFI_USB_IO_PROTOCOL *UsbIo, CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (DevicePathSubType(Node) == MSG_USB_CLASS_DP) {
    return BmMatchUsbClass(UsbIo, reinterpret_cast<CONST USB_CLASS_DEVICE_PATH *>(Node));
  }
  return BmMatchUsbWwid(UsbIo, reinterpret_cast<CONST USB_WWID_DEVICE_PATH *>(Node));
}

}  // namespace

VOID *BmExpandUsbDevicePath(EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_DEVICE_PATH_PROTOCOL **FullPath, UINTN *FileSize,
                            EFI_DEVICE_PATH_PROTOCOL *ShortformNode) {
  // ShortformNode must point into FilePath's own buffer. If it is the first node, the prefix is 0
  // bytes long and each device passes the prefix comparison.
  UINTN PrefixSize = reinterpret_cast<UINT8 *>(ShortformNode) - reinterpret_cast<UINT8 *>(FilePath);
  EFI_DEVICE_PATH_PROTOCOL *After = NextDevicePathNode(ShortformNode);
  HandleBuffer Devices;
  if (EFI_ERROR(Devices.Locate(ByProtocol, &gEfiUsbIoProtocolGuid))) {
    return NULL;
  }
  for (EFI_HANDLE Handle : Devices) {
    EFI_USB_IO_PROTOCOL *UsbIo = NULL;
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    // The end node is left out of the size, so the prefix is compared with real nodes only and
    // never read past the device's path.
    if (Path == NULL || GetDevicePathSize(Path) - END_DEVICE_PATH_LENGTH < PrefixSize ||
        CompareMem(Path, FilePath, PrefixSize) != 0 ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo))) ||
        !MatchesUsbNode(UsbIo, ShortformNode)) {
      continue;
    }
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Candidate(AppendDevicePath(Path, After));
    if (!Candidate) {
      continue;
    }
    // Several devices may match, such as two sticks of one class; if one does not hold the file,
    // the next is tried.
    VOID *Buffer = BmGetLoadOptionBuffer(Candidate.Get(), FullPath, FileSize);
    if (Buffer != NULL) {
      return Buffer;
    }
  }
  return NULL;
}
