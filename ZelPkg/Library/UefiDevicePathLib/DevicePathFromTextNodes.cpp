// Device path from text: the nodes no fixed layout describes. Their length
// follows their text (data bytes, strings, a list of values), or one field
// decides how another is read. Each parser names its parameters in the
// text's order above it.
//
// A text whose node would not fit the 16-bit Length of a node gives
// kTooLong: any node built from it would be cut or would overrun its buffer.
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

#include "DevicePathFromTextInternal.h"

namespace ZelDevicePathText {

namespace {

// Generic nodes: (SubType, Data) after the type; an odd last digit of the
// data is dropped.
TEXT_NODE DevPathFromTextGenericPath(UINT8 Type, UINT8, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  UINTN DataLength = StrLen(Params[1]) / 2;
  TEXT_NODE Result = NewSizedNode(Type, (UINT8)DevPathStrToUintn(Params[0]), 4 + DataLength);
  if (Result.Node != NULL) {
    DevPathHexStrToBytes((UINT8 *)Result.Node + 4, DataLength, Params[1]);
  }
  return Result;
}

// Path(Type, SubType, Data).
TEXT_NODE DevPathFromTextPath(UINT8, UINT8 SubType, CHAR16 *ParamList) {
  CHAR16 *TypeStr = DevPathGetNextParamStr(&ParamList);
  return DevPathFromTextGenericPath((UINT8)DevPathStrToUintn(TypeStr), SubType, ParamList);
}

// (Guid, Data); an odd last digit of the data fills the high nibble of a
// last byte.
TEXT_NODE DevPathFromTextVendorCommon(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  UINTN DataLength = (StrLen(Params[1]) + 1) / 2;
  TEXT_NODE Result = NewSizedNode(Type, SubType, 20 + DataLength);
  UINT8 *Node = (UINT8 *)Result.Node;
  if (Node != NULL) {
    DevPathStrToGuid(Params[0], Node + 4);
    DevPathHexStrToBytes(Node + 20, DataLength, Params[1]);
  }
  return Result;
}

// A node of Header bytes and then Str as an 8-bit string with its
// terminator.
TEXT_NODE NewNodeEndingInAscii(UINT8 Type, UINT8 SubType, UINTN Header, CONST CHAR16 *Str) {
  TEXT_NODE Result = NewSizedNode(Type, SubType, Header + StrLen(Str) + 1);
  if (Result.Node != NULL) {
    CHAR8 *AsciiStr = (CHAR8 *)Result.Node + Header;
    DevPathStrToAscii(Str, &AsciiStr);
  }
  return Result;
}

// The expanded ACPI node: ids at 4, 8, 12, then HIDSTR, UIDSTR and CIDSTR
// with their terminators.
TEXT_NODE NewAcpiExNode(UINT8 Type, UINT8 SubType, CONST CHAR16 *HidStr, CONST CHAR16 *CidStr, UINTN Uid,
                        CONST CHAR16 *HidStrText, CONST CHAR16 *CidStrText, CONST CHAR16 *UidStrText) {
  TEXT_NODE Result = NewSizedNode(Type, SubType, 19 + StrLen(HidStrText) + StrLen(CidStrText) + StrLen(UidStrText));
  UINT8 *Node = (UINT8 *)Result.Node;
  if (Node != NULL) {
    PutNumber(Node, 4, 4, DevPathEisaIdFromText(HidStr));
    PutNumber(Node, 8, 4, Uid);
    PutNumber(Node, 12, 4, DevPathEisaIdFromText(CidStr));
    CHAR8 *AsciiStr = (CHAR8 *)Node + 16;
    DevPathStrToAscii(HidStrText, &AsciiStr);
    DevPathStrToAscii(UidStrText, &AsciiStr);
    DevPathStrToAscii(CidStrText, &AsciiStr);
  }
  return Result;
}

// AcpiEx(Hid, Cid, Uid, HidStr, CidStr, UidStr).
TEXT_NODE DevPathFromTextAcpiEx(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  return NewAcpiExNode(Type, SubType, Params[0], Params[1], DevPathStrToUintn(Params[2]), Params[3], Params[4],
                       Params[5]);
}

// AcpiExp(Hid, Cid, UidStr).
TEXT_NODE DevPathFromTextAcpiExp(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  return NewAcpiExNode(Type, SubType, Params[0], Params[1], 0, u"", u"", Params[2]);
}

// AcpiAdr(Adr, ...): one 32-bit value per parameter up to the first empty
// one; the node grows by one value at a time.
TEXT_NODE DevPathFromTextAcpiAdr(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  UINTN Length = 8;
  UINT8 *AcpiAdr = NewNode(Type, SubType, Length);
  ASSERT_NOT_NULL(AcpiAdr);
  if (AcpiAdr == NULL) {
    return kNoNode;
  }
  for (UINTN Index = 0;; Index++) {
    CHAR16 *DisplayDeviceStr = DevPathGetNextParamStr(&ParamList);
    if (*DisplayDeviceStr == 0) {
      break;
    }
    if (Index > 0) {
      if (Length + 4 > kMaxNodeLength) {
        FreePool(AcpiAdr);
        return kTooLong;
      }
      UINT8 *Grown = (UINT8 *)ReallocatePool(Length, Length + 4, AcpiAdr);
      if (Grown == NULL) {
        FreePool(AcpiAdr);
      }
      AcpiAdr = Grown;
      ASSERT_NOT_NULL(AcpiAdr);
      if (AcpiAdr == NULL) {
        return kNoNode;
      }
      Length += 4;
      SetDevicePathNodeLength(AcpiAdr, Length);
    }
    PutNumber(AcpiAdr, 4 + 4 * Index, 4, DevPathStrToUintn(DisplayDeviceStr));
  }
  return {AcpiAdr, FALSE};
}

// UsbWwid(Vid, Pid, InterfaceNumber, SerialNumber): the serial number is
// kept as UCS-2 without a terminator, and without double quotes around it.
TEXT_NODE DevPathFromTextUsbWwid(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  CONST CHAR16 *SerialNumberStr = Params[3];
  UINTN SerialNumberLength = StrLen(SerialNumberStr);
  if (SerialNumberLength >= 2 && SerialNumberStr[0] == u'"' && SerialNumberStr[SerialNumberLength - 1] == u'"') {
    SerialNumberStr++;
    SerialNumberLength -= 2;
  }
  TEXT_NODE Result = NewSizedNode(Type, SubType, 10 + SerialNumberLength * sizeof(CHAR16));
  UINT8 *Node = (UINT8 *)Result.Node;
  if (Node != NULL) {
    PutNumber(Node, 6, 2, DevPathStrToUintn(Params[0]));
    PutNumber(Node, 8, 2, DevPathStrToUintn(Params[1]));
    PutNumber(Node, 4, 2, DevPathStrToUintn(Params[2]));
    CopyMem(Node + 10, SerialNumberStr, SerialNumberLength * sizeof(CHAR16));
  }
  return Result;
}

constexpr UINTN kIscsiHeaderCrc32c = 0x0002;
constexpr UINTN kIscsiDataCrc32c = 0x0008;
constexpr UINTN kIscsiAuthNone = 0x0800;
constexpr UINTN kIscsiAuthChapUni = 0x1000;

// iSCSI(Name, PortalGroup, Lun, HeaderDigest, DataDigest, Authentication,
// Protocol).
TEXT_NODE DevPathFromTextiSCSI(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  TEXT_NODE Result = NewNodeEndingInAscii(Type, SubType, 18, Params[0]);
  UINT8 *Node = (UINT8 *)Result.Node;
  if (Node != NULL) {
    PutNumber(Node, 16, 2, DevPathStrToUintn(Params[1]));
    PutNumber(Node, 8, 8, DevPathStrToUint64(Params[2]));
    UINTN Options = 0;
    Options |= IsStr(Params[3], u"CRC32C") ? kIscsiHeaderCrc32c : 0;
    Options |= IsStr(Params[4], u"CRC32C") ? kIscsiDataCrc32c : 0;
    Options |= IsStr(Params[5], u"None") ? kIscsiAuthNone : 0;
    Options |= IsStr(Params[5], u"CHAP_UNI") ? kIscsiAuthChapUni : 0;
    PutNumber(Node, 6, 2, Options);
    PutNumber(Node, 4, 2, IsStr(Params[6], u"TCP") ? 0 : (UINTN)StrCmp(Params[6], u"TCP"));
  }
  return Result;
}

// Uri(Uri): the low bytes of the characters without a terminator; a text
// too long is cut to the longest node.
TEXT_NODE DevPathFromTextUri(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  CHAR16 *UriStr = DevPathGetNextParamStr(&ParamList);
  UINTN UriLength = StrnLenS(UriStr, kMaxNodeLength - 4);
  UINT8 *Node = NewNode(Type, SubType, 4 + UriLength);
  if (Node != NULL) {
    for (UINTN Index = 0; Index < UriLength; Index++) {
      Node[4 + Index] = (UINT8)UriStr[Index];
    }
  }
  return {Node, FALSE};
}

// Bluetooth(Address): two digits a byte, the first pair stored last.
TEXT_NODE DevPathFromTextBluetooth(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  CHAR16 *BluetoothStr = DevPathGetNextParamStr(&ParamList);
  // Six address bytes are twelve digits; more would be written past the
  // node.
  if (StrLen(BluetoothStr) > 12) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(Type, SubType, 10);
  if (Node == NULL) {
    return kNoNode;
  }
  for (UINTN Index = 9; *BluetoothStr != 0; Index--) {
    CHAR16 Pair[] = {u'0', u'x', BluetoothStr[0], BluetoothStr[1], 0};
    Node[Index] = (UINT8)StrHexToUintn(Pair);
    BluetoothStr += BluetoothStr[1] != 0 ? 2 : 1;
  }
  return {Node, FALSE};
}

// HD(Partition, MBR|GPT|SignatureType, Signature, Start, Size): the
// partition table's kind decides how the signature is read.
TEXT_NODE DevPathFromTextHD(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  CONST CHAR16 *TypeStr = Params[1];
  UINT8 *Node = NewNode(Type, SubType, 42);
  if (Node == NULL) {
    return kNoNode;
  }
  PutNumber(Node, 4, 4, DevPathStrToUintn(Params[0]));
  if (IsStr(TypeStr, u"MBR")) {
    PutNumber(Node, 40, 1, MBR_TYPE_PCAT);
    PutNumber(Node, 41, 1, SIGNATURE_TYPE_MBR);
    PutNumber(Node, 24, 4, DevPathStrToUintn(Params[2]));
  } else if (IsStr(TypeStr, u"GPT")) {
    PutNumber(Node, 40, 1, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    PutNumber(Node, 41, 1, SIGNATURE_TYPE_GUID);
    DevPathStrToGuid(Params[2], Node + 24);
  } else {
    PutNumber(Node, 41, 1, DevPathStrToUintn(TypeStr));
  }
  PutNumber(Node, 8, 8, DevPathStrToUint64(Params[3]));
  PutNumber(Node, 16, 8, DevPathStrToUint64(Params[4]));
  return {Node, FALSE};
}

constexpr KEYWORD_VALUE kBbsDeviceTypes[] = {
    {u"Floppy", 1}, {u"HD", 2}, {u"CDROM", 3}, {u"PCMCIA", 4}, {u"USB", 5}, {u"Network", 6}, {},
};

// BBS(DeviceType, Description, StatusFlag).
TEXT_NODE DevPathFromTextBBS(UINT8 Type, UINT8 SubType, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  TEXT_NODE Result = NewNodeEndingInAscii(Type, SubType, 8, Params[1]);
  UINT8 *Node = (UINT8 *)Result.Node;
  if (Node != NULL) {
    UINT32 DeviceType;
    if (!KeywordValue(Params[0], kBbsDeviceTypes, &DeviceType)) {
      DeviceType = (UINT32)DevPathStrToUintn(Params[0]);
    }
    PutNumber(Node, 4, 2, DeviceType);
    PutNumber(Node, 6, 2, DevPathStrToUintn(Params[2]));
  }
  return Result;
}

// The keywords of generic nodes name only the node type.
constexpr NODE_PARSER_ROW GenericPathRow(CONST CHAR16 *Keyword, UINT8 Type) {
  return {Keyword, Type, 0, DevPathFromTextGenericPath};
}

}  // namespace

constexpr NODE_PARSER_ROW kNodeParsers[] = {
    {u"Path", 0, 0, DevPathFromTextPath},
    GenericPathRow(u"HardwarePath", HARDWARE_DEVICE_PATH),
    {u"VenHw", HARDWARE_DEVICE_PATH, HW_VENDOR_DP, DevPathFromTextVendorCommon},
    GenericPathRow(u"AcpiPath", ACPI_DEVICE_PATH),
    {u"AcpiEx", ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, DevPathFromTextAcpiEx},
    {u"AcpiExp", ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, DevPathFromTextAcpiExp},
    {u"AcpiAdr", ACPI_DEVICE_PATH, ACPI_ADR_DP, DevPathFromTextAcpiAdr},
    GenericPathRow(u"Msg", MESSAGING_DEVICE_PATH),
    {u"VenMsg", MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, DevPathFromTextVendorCommon},
    {u"UsbWwid", MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, DevPathFromTextUsbWwid},
    {u"iSCSI", MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, DevPathFromTextiSCSI},
    {u"Uri", MESSAGING_DEVICE_PATH, MSG_URI_DP, DevPathFromTextUri},
    {u"Bluetooth", MESSAGING_DEVICE_PATH, MSG_BLUETOOTH_DP, DevPathFromTextBluetooth},
    GenericPathRow(u"MediaPath", MEDIA_DEVICE_PATH),
    {u"HD", MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, DevPathFromTextHD},
    {u"VenMedia", MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, DevPathFromTextVendorCommon},
    GenericPathRow(u"BbsPath", BBS_DEVICE_PATH),
    {u"BBS", BBS_DEVICE_PATH, BBS_BBS_DP, DevPathFromTextBBS},
    {NULL, 0, 0, NULL},
};

// The whole node text with its terminator.
TEXT_NODE DevPathFromTextFilePath(CONST CHAR16 *TextDeviceNode) {
  TEXT_NODE Result = NewSizedNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, StrLen(TextDeviceNode) * 2 + 6);
  if (Result.Node != NULL) {
    CopyMem((UINT8 *)Result.Node + 4, TextDeviceNode, StrSize(TextDeviceNode));
  }
  return Result;
}

}  // namespace ZelDevicePathText
