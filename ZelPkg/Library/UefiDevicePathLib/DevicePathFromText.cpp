// Device paths from their text form: "/" between nodes, "," between
// instances, one keyword with a parenthesised parameter list per node.
//
// Parsing is lenient: a missing or malformed parameter becomes zero or a
// partly filled field, and a node text without a known keyword becomes a
// file-path node holding the text. The one refusal is a text whose node
// would not fit the 16-bit Length of a node: that text gives no path at all,
// because any node built from it would be cut or would overrun its buffer.
//
// Fields are written at their byte offsets with the unaligned helpers: nodes
// are packed and a parser never depends on a structure's alignment.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

constexpr UINTN kMaxNodeLength = 0xFFFF;

// What a parser gives: a node, no node (its allocation failed; the path goes
// on without it), or the verdict that the text cannot be a node at all.
struct TEXT_NODE {
  VOID *Node;
  BOOLEAN TooLong;
};

constexpr TEXT_NODE kNoNode = {NULL, FALSE};
constexpr TEXT_NODE kTooLong = {NULL, TRUE};

using DEVICE_PATH_FROM_TEXT = TEXT_NODE (*)(CHAR16 *TextDeviceNode);

struct DEVICE_PATH_FROM_TEXT_TABLE {
  CONST CHAR16 *DevicePathNodeText;
  DEVICE_PATH_FROM_TEXT Function;
};

// The GUIDs of the vendor nodes that have keywords of their own.
constexpr EFI_GUID kPcAnsiGuid = {0xe0c14753, 0xf9be, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID kVt100Guid = {0xdfa66065, 0xb419, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EFI_GUID kVt100PlusGuid = {0x7baec70b, 0x57e0, 0x4c76, {0x8e, 0x87, 0x2f, 0x9e, 0x28, 0x08, 0x83, 0x43}};
constexpr EFI_GUID kVtUtf8Guid = {0xad15a0d6, 0x8bec, 0x4acf, {0xa0, 0x73, 0xd0, 0x1d, 0xe7, 0x7e, 0x2d, 0x88}};
constexpr EFI_GUID kUartFlowControlGuid = {
    0x37499a9d, 0x542f, 0x4c89, {0xa0, 0x26, 0x35, 0xda, 0x14, 0x20, 0x94, 0xe4}};
constexpr EFI_GUID kSasGuid = {0xd487ddb4, 0x008b, 0x11d9, {0xaf, 0xdc, 0x00, 0x10, 0x83, 0xff, 0xca, 0x4d}};
constexpr EFI_GUID kDebugPortGuid = {0xeba4e8d2, 0x3858, 0x41ec, {0xa2, 0x81, 0x26, 0x47, 0xba, 0x96, 0x60, 0xd0}};

// RAM-disk types.
constexpr EFI_GUID kVirtualDiskGuid = {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
constexpr EFI_GUID kVirtualCdGuid = {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
constexpr EFI_GUID kPersistentVirtualDiskGuid = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
constexpr EFI_GUID kPersistentVirtualCdGuid = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

// Field writers at byte offsets of a node.
VOID Put8(UINT8 *Node, UINTN Offset, UINTN Value) {
  Node[Offset] = (UINT8)Value;
}
VOID Put16(UINT8 *Node, UINTN Offset, UINTN Value) {
  WriteUnaligned16((UINT16 *)(Node + Offset), (UINT16)Value);
}
VOID Put32(UINT8 *Node, UINTN Offset, UINTN Value) {
  WriteUnaligned32((UINT32 *)(Node + Offset), (UINT32)Value);
}
VOID Put64(UINT8 *Node, UINTN Offset, UINT64 Value) {
  WriteUnaligned64((UINT64 *)(Node + Offset), Value);
}
VOID PutGuid(UINT8 *Node, UINTN Offset, CONST EFI_GUID &Guid) {
  CopyMem(Node + Offset, &Guid, sizeof(Guid));
}

// Callers check Length against kMaxNodeLength first.
UINT8 *NewNode(UINT8 Type, UINT8 SubType, UINTN Length) {
  return (UINT8 *)CreateDeviceNode(Type, SubType, (UINT16)Length);
}

BOOLEAN IsStr(CONST CHAR16 *Str, CONST CHAR16 *Text) {
  return StrCmp(Str, Text) == 0;
}

// ---------------------------------------------------------------------------
// Text handling.

CHAR16 *DevPathStrDuplicate(CONST CHAR16 *Src) {
  return (CHAR16 *)AllocateCopyPool(StrSize(Src), Src);
}

// The parameters between "Keyword(" and the first ")"; NULL when the text
// is not that keyword's node.
CHAR16 *DevPathGetParamList(CONST CHAR16 *Str, CONST CHAR16 *NodeName) {
  UINTN NameLength = StrLen(NodeName);
  if (StrnCmp(Str, NodeName, NameLength) != 0 || Str[NameLength] != u'(') {
    return NULL;
  }
  CONST CHAR16 *Start = Str + NameLength + 1;
  CONST CHAR16 *End = Start;
  while (*End != 0 && *End != u')') {
    End++;
  }
  if (*End == 0) {
    return NULL;
  }
  UINTN Count = (UINTN)(End - Start);
  CHAR16 *List = (CHAR16 *)AllocatePool((Count + 1) * sizeof(CHAR16));
  if (List != NULL) {
    CopyMem(List, Start, Count * sizeof(CHAR16));
    List[Count] = 0;
  }
  return List;
}

CHAR16 *DevPathSplitStr(IN OUT CHAR16 **List, IN CHAR16 Separator) {
  CHAR16 *Str = *List;
  CHAR16 *ReturnStr = Str;
  if (*Str == 0) {
    return ReturnStr;
  }
  while (*Str != 0 && *Str != Separator) {
    Str++;
  }
  if (*Str == Separator) {
    *Str = 0;
    Str++;
  }
  *List = Str;
  return ReturnStr;
}

CHAR16 *DevPathGetNextParamStr(IN OUT CHAR16 **List) {
  return DevPathSplitStr(List, u',');
}

// The next node text, cut in place; IsInstanceEnd tells whether a ","
// closed it. NULL at the end or when parentheses do not balance.
CHAR16 *DevPathGetNextNodeStr(IN OUT CHAR16 **DevicePath, OUT BOOLEAN *IsInstanceEnd) {
  CHAR16 *Str = *DevicePath;
  if (*Str == 0) {
    return NULL;
  }
  while (*Str == u'/' || *Str == u',' || *Str == u'(' || *Str == u')') {
    Str++;
  }
  CHAR16 *ReturnStr = Str;
  INTN Depth = 0;
  while (*Str != 0) {
    if ((*Str == u'/' || *Str == u',') && Depth == 0) {
      break;
    }
    if (*Str == u'(') {
      Depth++;
    } else if (*Str == u')') {
      Depth--;
    }
    Str++;
  }
  if (*Str == 0) {
    if (Depth != 0) {
      return NULL;
    }
    *IsInstanceEnd = FALSE;
  } else {
    *IsInstanceEnd = *Str == u',';
    *Str = 0;
    Str++;
  }
  *DevicePath = Str;
  return ReturnStr;
}

// ---------------------------------------------------------------------------
// Numbers, GUIDs and addresses.

BOOLEAN DevPathIsHexStr(CONST CHAR16 *Str) {
  while (*Str == u' ' || *Str == u'\t') {
    Str++;
  }
  while (*Str == u'0') {
    Str++;
  }
  return *Str == u'x' || *Str == u'X';
}

UINTN DevPathStrToUintn(CONST CHAR16 *Str) {
  return DevPathIsHexStr(Str) ? StrHexToUintn(Str) : StrDecimalToUintn(Str);
}

UINT64 DevPathStrToUint64(CONST CHAR16 *Str) {
  return DevPathIsHexStr(Str) ? StrHexToUint64(Str) : StrDecimalToUint64(Str);
}

INTN HexDigitValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  return -1;
}

// Stops at the first character that is not a digit, the terminator
// included, so it never reads past the text.
EFI_STATUS DevPathHexStrToBytes(OUT UINT8 *Buffer, IN UINTN Count, IN CONST CHAR16 *Str) {
  for (UINTN Index = 0; Index < 2 * Count; Index++) {
    INTN Nibble = HexDigitValue(Str[Index]);
    if (Nibble < 0) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Index & 1) == 0) {
      Buffer[Index / 2] = (UINT8)(Nibble << 4);
    } else {
      Buffer[Index / 2] |= (UINT8)Nibble;
    }
  }
  return EFI_SUCCESS;
}

// Moves Str over Count characters, but never past its terminator.
CONST CHAR16 *SkipChars(CONST CHAR16 *Str, UINTN Count) {
  for (; Count > 0 && *Str != 0; Count--) {
    Str++;
  }
  return Str;
}

EFI_STATUS DevPathStrToGuid(IN CONST CHAR16 *Str, OUT UINT8 *Guid) {
  constexpr UINTN kWidths[] = {8, 4, 4};
  constexpr UINTN kSizes[] = {4, 2, 2};
  UINTN Offset = 0;
  for (UINTN Field = 0; Field < ARRAY_SIZE(kWidths); Field++) {
    UINT64 Value = StrHexToUint64(Str);
    CopyMem(Guid + Offset, &Value, kSizes[Field]);
    Offset += kSizes[Field];
    Str = SkipChars(Str, kWidths[Field]);
    if (*Str != u'-') {
      return EFI_UNSUPPORTED;
    }
    Str++;
  }
  if (EFI_ERROR(DevPathHexStrToBytes(Guid + 8, 2, Str))) {
    return EFI_UNSUPPORTED;
  }
  Str += 4;
  if (*Str != u'-') {
    return EFI_UNSUPPORTED;
  }
  Str++;
  if (EFI_ERROR(DevPathHexStrToBytes(Guid + 10, 6, Str))) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

VOID DevPathStrToIpv4Address(IN CHAR16 *Str, OUT UINT8 *Address) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Address[Index] = (UINT8)DevPathStrToUintn(DevPathSplitStr(&Str, u'.'));
  }
}

// Groups of an address part, left to right, into Address from group First
// on, no further than group 8.
VOID Ipv6GroupsFromText(CHAR16 *Str, UINT8 *Address, UINTN First) {
  for (UINTN Group = First; Group < 8 && *Str != 0; Group++) {
    UINTN Value = StrHexToUintn(DevPathSplitStr(&Str, u':'));
    Address[2 * Group] = (UINT8)(Value >> 8);
    Address[2 * Group + 1] = (UINT8)Value;
  }
}

// Eight ":"-separated groups; a "::" stands for as many zero groups as the
// address needs (RFC 4291, 2.2).
VOID DevPathStrToIpv6Address(IN CHAR16 *Str, OUT UINT8 *Address) {
  ZeroMem(Address, 16);
  CHAR16 *Gap = StrStr(Str, u"::");
  if (Gap == NULL) {
    for (UINTN Group = 0; Group < 8; Group++) {
      UINTN Value = StrHexToUintn(DevPathSplitStr(&Str, u':'));
      Address[2 * Group] = (UINT8)(Value >> 8);
      Address[2 * Group + 1] = (UINT8)Value;
    }
    return;
  }
  *Gap = 0;
  CHAR16 *Tail = Gap + 2;
  UINTN HeadGroups = 0;
  if (*Str != 0) {
    HeadGroups = 1;
    for (CONST CHAR16 *Scan = Str; *Scan != 0; Scan++) {
      HeadGroups += *Scan == u':' ? 1 : 0;
    }
  }
  UINTN TailGroups = 0;
  if (*Tail != 0) {
    TailGroups = 1;
    for (CONST CHAR16 *Scan = Tail; *Scan != 0; Scan++) {
      TailGroups += *Scan == u':' ? 1 : 0;
    }
  }
  Ipv6GroupsFromText(Str, Address, 0);
  // Groups that do not fit beside the head are dropped from the end.
  UINTN TailStart = HeadGroups + TailGroups < 8 ? 8 - TailGroups : HeadGroups;
  Ipv6GroupsFromText(Tail, Address, TailStart);
}

UINT32 DevPathEisaIdFromText(CONST CHAR16 *Text) {
  constexpr UINTN kShifts[] = {10, 5, 0};
  UINT32 Id = 0;
  for (UINTN Index = 0; Index < 3; Index++) {
    if (*Text == 0) {
      return Id;
    }
    Id += (UINT32)(*Text & 0x1F) << kShifts[Index];
    Text++;
  }
  return Id + (UINT32)(StrHexToUintn(Text) << 16);
}

VOID DevPathStrToAscii(IN CONST CHAR16 *Str, IN OUT CHAR8 **AsciiStr) {
  CHAR8 *Dest = *AsciiStr;
  while (*Str != 0) {
    *Dest++ = (CHAR8)*Str++;
  }
  *Dest++ = 0;
  *AsciiStr = Dest;
}

UINTN DevPathNetworkProtocolFromText(CONST CHAR16 *Text) {
  if (IsStr(Text, u"UDP")) {
    return 17;
  }
  if (IsStr(Text, u"TCP")) {
    return 6;
  }
  return DevPathStrToUintn(Text);
}

// ---------------------------------------------------------------------------
// Shared node builders.

TEXT_NODE DevPathFromTextGenericPath(UINT8 Type, CHAR16 *TextDeviceNode) {
  CHAR16 *SubtypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DataStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN DataLength = StrLen(DataStr) / 2;
  if (4 + DataLength > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(Type, (UINT8)DevPathStrToUintn(SubtypeStr), 4 + DataLength);
  if (Node != NULL) {
    DevPathHexStrToBytes(Node + 4, DataLength, DataStr);
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextVendorCommon(CHAR16 *TextDeviceNode, UINT8 Type, UINT8 SubType) {
  CHAR16 *GuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DataStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN DataLength = (StrLen(DataStr) + 1) / 2;
  if (20 + DataLength > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(Type, SubType, 20 + DataLength);
  if (Node != NULL) {
    DevPathStrToGuid(GuidStr, Node + 4);
    DevPathHexStrToBytes(Node + 20, DataLength, DataStr);
  }
  return {Node, FALSE};
}

// A messaging vendor node of a fixed GUID and Length; the caller fills the
// rest.
UINT8 *NewVendorMsgNode(CONST EFI_GUID &Guid, UINTN Length) {
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Length);
  if (Node != NULL) {
    PutGuid(Node, 4, Guid);
  }
  return Node;
}

TEXT_NODE DevPathFromTextAcpiEisaPnp(CHAR16 *TextDeviceNode, UINT32 PnPId) {
  CHAR16 *UidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(ACPI_DEVICE_PATH, ACPI_DP, 12);
  if (Node != NULL) {
    Put32(Node, 4, (PnPId << 16) + 0x41D0);
    Put32(Node, 8, DevPathStrToUintn(UidStr));
  }
  return {Node, FALSE};
}

// The USB class descriptor of a keyword: a fixed class and subclass are not
// read from the text.
struct USB_CLASS_TEXT {
  BOOLEAN FixedClass;
  UINT8 Class;
  BOOLEAN FixedSubClass;
  UINT8 SubClass;
};

TEXT_NODE DevPathFromTextUsbClassCommon(CHAR16 *TextDeviceNode, CONST USB_CLASS_TEXT &UsbClassText) {
  CHAR16 *VidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *PidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN Class = UsbClassText.Class;
  if (!UsbClassText.FixedClass) {
    Class = DevPathStrToUintn(DevPathGetNextParamStr(&TextDeviceNode));
  }
  UINTN SubClass = UsbClassText.SubClass;
  if (!UsbClassText.FixedSubClass) {
    SubClass = DevPathStrToUintn(DevPathGetNextParamStr(&TextDeviceNode));
  }
  CHAR16 *ProtocolStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x0F, 11);
  if (Node != NULL) {
    Put16(Node, 4, DevPathStrToUintn(VidStr));
    Put16(Node, 6, DevPathStrToUintn(PidStr));
    Put8(Node, 8, Class);
    Put8(Node, 9, SubClass);
    Put8(Node, 10, DevPathStrToUintn(ProtocolStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextFilePath(CHAR16 *TextDeviceNode) {
  UINTN Length = StrLen(TextDeviceNode) * 2 + 6;
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Length);
  if (Node != NULL) {
    CopyMem(Node + 4, TextDeviceNode, Length - 4);
  }
  return {Node, FALSE};
}

// Device topology of the SAS and SasEx nodes from their kind, location,
// connection and drive-bay texts.
UINTN DevPathSasTopologyFromText(CHAR16 *KindStr, CHAR16 *LocationStr, CHAR16 *ConnectStr, CHAR16 *BayStr) {
  if (IsStr(KindStr, u"NoTopology")) {
    return 0;
  }
  BOOLEAN Sata = IsStr(KindStr, u"SATA");
  if (!Sata && !IsStr(KindStr, u"SAS")) {
    return DevPathStrToUintn(KindStr);
  }
  UINT16 Bay = (UINT16)DevPathStrToUintn(BayStr);
  UINTN Info = Bay == 0 ? 0x1 : (0x2 | (((UINTN)(Bay - 1) & 0xFF) << 8));
  if (Sata) {
    Info |= BIT4;
  }
  if (IsStr(LocationStr, u"External") ||
      (!IsStr(LocationStr, u"Internal") && (DevPathStrToUintn(LocationStr) & 1) != 0)) {
    Info |= BIT5;
  }
  UINTN Connect;
  if (IsStr(ConnectStr, u"Expanded")) {
    Connect = 1;
  } else if (IsStr(ConnectStr, u"Direct")) {
    Connect = 0;
  } else {
    Connect = DevPathStrToUintn(ConnectStr) & 3;
  }
  return Info | (Connect << 6);
}

// ---------------------------------------------------------------------------
// One parser per keyword.

TEXT_NODE DevPathFromTextPath(CHAR16 *TextDeviceNode) {
  CHAR16 *TypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  return DevPathFromTextGenericPath((UINT8)DevPathStrToUintn(TypeStr), TextDeviceNode);
}

TEXT_NODE DevPathFromTextHardwarePath(CHAR16 *TextDeviceNode) {
  return DevPathFromTextGenericPath(HARDWARE_DEVICE_PATH, TextDeviceNode);
}

TEXT_NODE DevPathFromTextPci(CHAR16 *TextDeviceNode) {
  CHAR16 *DeviceStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *FunctionStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  if (Node != NULL) {
    Put8(Node, 5, DevPathStrToUintn(DeviceStr));
    Put8(Node, 4, DevPathStrToUintn(FunctionStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextPcCard(CHAR16 *TextDeviceNode) {
  CHAR16 *FunctionNumberStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5);
  if (Node != NULL) {
    Put8(Node, 4, DevPathStrToUintn(FunctionNumberStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextMemoryMapped(CHAR16 *TextDeviceNode) {
  CHAR16 *MemoryTypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *StartingAddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *EndingAddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(MemoryTypeStr));
    Put64(Node, 8, DevPathStrToUint64(StartingAddressStr));
    Put64(Node, 16, DevPathStrToUint64(EndingAddressStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextVenHw(CHAR16 *TextDeviceNode) {
  return DevPathFromTextVendorCommon(TextDeviceNode, HARDWARE_DEVICE_PATH, HW_VENDOR_DP);
}

TEXT_NODE DevPathFromTextCtrl(CHAR16 *TextDeviceNode) {
  CHAR16 *ControllerStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(ControllerStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextBMC(CHAR16 *TextDeviceNode) {
  CHAR16 *InterfaceTypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *BaseAddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(HARDWARE_DEVICE_PATH, HW_BMC_DP, 13);
  if (Node != NULL) {
    Put8(Node, 4, DevPathStrToUintn(InterfaceTypeStr));
    Put64(Node, 5, StrHexToUint64(BaseAddressStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextAcpiPath(CHAR16 *TextDeviceNode) {
  return DevPathFromTextGenericPath(ACPI_DEVICE_PATH, TextDeviceNode);
}

TEXT_NODE DevPathFromTextAcpi(CHAR16 *TextDeviceNode) {
  CHAR16 *HidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *UidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(ACPI_DEVICE_PATH, ACPI_DP, 12);
  if (Node != NULL) {
    // A HID without an EISA name is written as a plain number; read it back
    // as one, since no EISA id begins with a digit.
    Put32(Node, 4, DevPathIsHexStr(HidStr) ? DevPathStrToUintn(HidStr) : DevPathEisaIdFromText(HidStr));
    Put32(Node, 8, DevPathStrToUintn(UidStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextPciRoot(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0a03);
}
TEXT_NODE DevPathFromTextPcieRoot(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0a08);
}
TEXT_NODE DevPathFromTextFloppy(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0604);
}
TEXT_NODE DevPathFromTextKeyboard(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0301);
}
TEXT_NODE DevPathFromTextSerial(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0501);
}
TEXT_NODE DevPathFromTextParallelPort(CHAR16 *TextDeviceNode) {
  return DevPathFromTextAcpiEisaPnp(TextDeviceNode, 0x0401);
}

// The expanded ACPI node: ids at 4, 8, 12, then HIDSTR, UIDSTR and CIDSTR
// with their terminators.
TEXT_NODE NewAcpiExNode(CONST CHAR16 *HidStr, CONST CHAR16 *CidStr, UINTN Uid, CONST CHAR16 *HidStrText,
                        CONST CHAR16 *CidStrText, CONST CHAR16 *UidStrText) {
  UINTN Length = 19 + StrLen(HidStrText) + StrLen(CidStrText) + StrLen(UidStrText);
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, Length);
  if (Node != NULL) {
    Put32(Node, 4, DevPathEisaIdFromText(HidStr));
    Put32(Node, 8, Uid);
    Put32(Node, 12, DevPathEisaIdFromText(CidStr));
    CHAR8 *AsciiStr = (CHAR8 *)Node + 16;
    DevPathStrToAscii(HidStrText, &AsciiStr);
    DevPathStrToAscii(UidStrText, &AsciiStr);
    DevPathStrToAscii(CidStrText, &AsciiStr);
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextAcpiEx(CHAR16 *TextDeviceNode) {
  CHAR16 *HidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *CidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *UidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *HidStrText = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *CidStrText = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *UidStrText = DevPathGetNextParamStr(&TextDeviceNode);
  return NewAcpiExNode(HidStr, CidStr, DevPathStrToUintn(UidStr), HidStrText, CidStrText, UidStrText);
}

TEXT_NODE DevPathFromTextAcpiExp(CHAR16 *TextDeviceNode) {
  CHAR16 *HidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *CidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *UidStrText = DevPathGetNextParamStr(&TextDeviceNode);
  return NewAcpiExNode(HidStr, CidStr, 0, u"", u"", UidStrText);
}

TEXT_NODE DevPathFromTextAcpiAdr(CHAR16 *TextDeviceNode) {
  UINTN Length = 8;
  UINT8 *AcpiAdr = NewNode(ACPI_DEVICE_PATH, ACPI_ADR_DP, Length);
  ASSERT_NOT_NULL(AcpiAdr);
  if (AcpiAdr == NULL) {
    return kNoNode;
  }
  for (UINTN Index = 0;; Index++) {
    CHAR16 *DisplayDeviceStr = DevPathGetNextParamStr(&TextDeviceNode);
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
    Put32(AcpiAdr, 4 + 4 * Index, DevPathStrToUintn(DisplayDeviceStr));
  }
  return {AcpiAdr, FALSE};
}

TEXT_NODE DevPathFromTextMsg(CHAR16 *TextDeviceNode) {
  return DevPathFromTextGenericPath(MESSAGING_DEVICE_PATH, TextDeviceNode);
}

TEXT_NODE DevPathFromTextAta(CHAR16 *TextDeviceNode) {
  CHAR16 *PrimarySecondaryStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SlaveMasterStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8);
  if (Node != NULL) {
    UINTN PrimarySecondary = IsStr(PrimarySecondaryStr, u"Primary")     ? 0
                             : IsStr(PrimarySecondaryStr, u"Secondary") ? 1
                                                                        : DevPathStrToUintn(PrimarySecondaryStr);
    UINTN SlaveMaster = IsStr(SlaveMasterStr, u"Master")  ? 0
                        : IsStr(SlaveMasterStr, u"Slave") ? 1
                                                          : DevPathStrToUintn(SlaveMasterStr);
    Put8(Node, 4, PrimarySecondary);
    Put8(Node, 5, SlaveMaster);
    Put16(Node, 6, DevPathStrToUintn(LunStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextScsi(CHAR16 *TextDeviceNode) {
  CHAR16 *PunStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8);
  if (Node != NULL) {
    Put16(Node, 4, DevPathStrToUintn(PunStr));
    Put16(Node, 6, DevPathStrToUintn(LunStr));
  }
  return {Node, FALSE};
}

// Fibre and FibreEx differ in the byte order of both values.
TEXT_NODE FibreFromText(CHAR16 *TextDeviceNode, UINT8 SubType, BOOLEAN Reversed) {
  CHAR16 *WwnStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, SubType, 24);
  if (Node != NULL) {
    UINT64 Wwn = DevPathStrToUint64(WwnStr);
    UINT64 Lun = DevPathStrToUint64(LunStr);
    Put64(Node, 8, Reversed ? SwapBytes64(Wwn) : Wwn);
    Put64(Node, 16, Reversed ? SwapBytes64(Lun) : Lun);
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextFibre(CHAR16 *TextDeviceNode) {
  return FibreFromText(TextDeviceNode, 0x03, FALSE);
}
TEXT_NODE DevPathFromTextFibreEx(CHAR16 *TextDeviceNode) {
  return FibreFromText(TextDeviceNode, 0x15, TRUE);
}

TEXT_NODE DevPathFromTextI1394(CHAR16 *TextDeviceNode) {
  CHAR16 *GuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x04, 16);
  if (Node != NULL) {
    Put64(Node, 8, StrHexToUint64(GuidStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUSB(CHAR16 *TextDeviceNode) {
  CHAR16 *PortStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *InterfaceStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_USB_DP, 6);
  if (Node != NULL) {
    Put8(Node, 4, DevPathStrToUintn(PortStr));
    Put8(Node, 5, DevPathStrToUintn(InterfaceStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextI2O(CHAR16 *TextDeviceNode) {
  CHAR16 *TidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x06, 8);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(TidStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextInfiniband(CHAR16 *TextDeviceNode) {
  CHAR16 *FlagsStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *GuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *TidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x09, 48);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(FlagsStr));
    DevPathStrToGuid(GuidStr, Node + 8);
    Put64(Node, 24, DevPathStrToUint64(SidStr));
    Put64(Node, 32, DevPathStrToUint64(TidStr));
    Put64(Node, 40, DevPathStrToUint64(DidStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextVenMsg(CHAR16 *TextDeviceNode) {
  return DevPathFromTextVendorCommon(TextDeviceNode, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP);
}

TEXT_NODE DevPathFromTextVenPcAnsi(CHAR16 *) {
  return {NewVendorMsgNode(kPcAnsiGuid, 20), FALSE};
}
TEXT_NODE DevPathFromTextVenVt100(CHAR16 *) {
  return {NewVendorMsgNode(kVt100Guid, 20), FALSE};
}
TEXT_NODE DevPathFromTextVenVt100Plus(CHAR16 *) {
  return {NewVendorMsgNode(kVt100PlusGuid, 20), FALSE};
}
TEXT_NODE DevPathFromTextVenUtf8(CHAR16 *) {
  return {NewVendorMsgNode(kVtUtf8Guid, 20), FALSE};
}

TEXT_NODE DevPathFromTextUartFlowCtrl(CHAR16 *TextDeviceNode) {
  CHAR16 *ValueStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewVendorMsgNode(kUartFlowControlGuid, 24);
  if (Node != NULL) {
    Put32(Node, 20, IsStr(ValueStr, u"XonXoff") ? 2 : IsStr(ValueStr, u"Hardware") ? 1 : 0);
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextSAS(CHAR16 *TextDeviceNode) {
  CHAR16 *AddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *RtpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SasSataStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LocationStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ConnectStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DriveBayStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ReservedStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewVendorMsgNode(kSasGuid, 44);
  if (Node != NULL) {
    Put64(Node, 24, DevPathStrToUint64(AddressStr));
    Put64(Node, 32, DevPathStrToUint64(LunStr));
    Put16(Node, 42, DevPathStrToUintn(RtpStr));
    Put16(Node, 40, DevPathSasTopologyFromText(SasSataStr, LocationStr, ConnectStr, DriveBayStr));
    Put32(Node, 20, DevPathStrToUintn(ReservedStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextSasEx(CHAR16 *TextDeviceNode) {
  CHAR16 *AddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *RtpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SasSataStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LocationStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ConnectStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DriveBayStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x16, 24);
  if (Node != NULL) {
    Put64(Node, 4, SwapBytes64(DevPathStrToUint64(AddressStr)));
    Put64(Node, 12, SwapBytes64(DevPathStrToUint64(LunStr)));
    Put16(Node, 22, DevPathStrToUintn(RtpStr));
    Put16(Node, 20, DevPathSasTopologyFromText(SasSataStr, LocationStr, ConnectStr, DriveBayStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextNVMe(CHAR16 *TextDeviceNode) {
  CHAR16 *NamespaceIdStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *NamespaceUuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(NamespaceIdStr));
    for (UINTN Index = 0; Index < 8; Index++) {
      Put8(Node, 15 - Index, StrHexToUintn(DevPathSplitStr(&NamespaceUuidStr, u'-')));
    }
  }
  return {Node, FALSE};
}

// The small nodes of one or two 8-bit numbers.
TEXT_NODE BytesFromText(CHAR16 *TextDeviceNode, UINT8 SubType, UINTN Count) {
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, SubType, 4 + Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *ValueStr = DevPathGetNextParamStr(&TextDeviceNode);
    if (Node != NULL) {
      Put8(Node, 4 + Index, DevPathStrToUintn(ValueStr));
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUFS(CHAR16 *TextDeviceNode) {
  return BytesFromText(TextDeviceNode, 0x19, 2);
}
TEXT_NODE DevPathFromTextSD(CHAR16 *TextDeviceNode) {
  return BytesFromText(TextDeviceNode, 0x1A, 1);
}
TEXT_NODE DevPathFromTexteMMC(CHAR16 *TextDeviceNode) {
  return BytesFromText(TextDeviceNode, 0x1D, 1);
}
TEXT_NODE DevPathFromTextDebugPort(CHAR16 *) {
  return {NewVendorMsgNode(kDebugPortGuid, 20), FALSE};
}

TEXT_NODE DevPathFromTextMAC(CHAR16 *TextDeviceNode) {
  CHAR16 *AddressStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *IfTypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37);
  if (Node != NULL) {
    DevPathHexStrToBytes(Node + 4, 32, AddressStr);
    Put8(Node, 36, DevPathStrToUintn(IfTypeStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextIPv4(CHAR16 *TextDeviceNode) {
  CHAR16 *RemoteIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ProtocolStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *TypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LocalIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *GatewayIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SubnetMaskStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27);
  if (Node != NULL) {
    DevPathStrToIpv4Address(RemoteIpStr, Node + 8);
    Put16(Node, 16, DevPathNetworkProtocolFromText(ProtocolStr));
    Put8(Node, 18, IsStr(TypeStr, u"Static") ? 1 : 0);
    DevPathStrToIpv4Address(LocalIpStr, Node + 4);
    if (*GatewayIpStr != 0 && *SubnetMaskStr != 0) {
      DevPathStrToIpv4Address(GatewayIpStr, Node + 19);
      DevPathStrToIpv4Address(SubnetMaskStr, Node + 23);
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextIPv6(CHAR16 *TextDeviceNode) {
  CHAR16 *RemoteIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ProtocolStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *TypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LocalIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *PrefixLengthStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *GatewayIpStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60);
  if (Node != NULL) {
    DevPathStrToIpv6Address(RemoteIpStr, Node + 20);
    Put16(Node, 40, DevPathNetworkProtocolFromText(ProtocolStr));
    UINTN Origin = IsStr(TypeStr, u"Static") ? 0 : IsStr(TypeStr, u"StatelessAutoConfigure") ? 1 : 2;
    Put8(Node, 42, Origin);
    DevPathStrToIpv6Address(LocalIpStr, Node + 4);
    if (*PrefixLengthStr != 0 && *GatewayIpStr != 0) {
      Put8(Node, 43, DevPathStrToUintn(PrefixLengthStr));
      DevPathStrToIpv6Address(GatewayIpStr, Node + 44);
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUart(CHAR16 *TextDeviceNode) {
  CHAR16 *BaudStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DataBitsStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ParityStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *StopBitsStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_UART_DP, 19);
  if (Node == NULL) {
    return kNoNode;
  }
  Put64(Node, 8, IsStr(BaudStr, u"DEFAULT") ? 115200 : DevPathStrToUint64(BaudStr));
  Put8(Node, 16, IsStr(DataBitsStr, u"DEFAULT") ? 8 : DevPathStrToUintn(DataBitsStr));
  UINTN Parity;
  switch (*ParityStr) {
    case u'D':
      Parity = 0;
      break;
    case u'N':
      Parity = 1;
      break;
    case u'E':
      Parity = 2;
      break;
    case u'O':
      Parity = 3;
      break;
    case u'M':
      Parity = 4;
      break;
    case u'S':
      Parity = 5;
      break;
    default:
      Parity = DevPathStrToUintn(ParityStr);
      break;
  }
  Put8(Node, 17, Parity);
  UINTN StopBits = IsStr(StopBitsStr, u"D")     ? 0
                   : IsStr(StopBitsStr, u"1")   ? 1
                   : IsStr(StopBitsStr, u"1.5") ? 2
                   : IsStr(StopBitsStr, u"2")   ? 3
                                                : DevPathStrToUintn(StopBitsStr);
  Put8(Node, 18, StopBits);
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUsbClass(CHAR16 *TextDeviceNode) {
  return DevPathFromTextUsbClassCommon(TextDeviceNode, {FALSE, 0, FALSE, 0});
}

// Keywords of a fixed USB class; the subclass still comes from the text.
template <UINT8 Class>
TEXT_NODE UsbFixedClass(CHAR16 *TextDeviceNode) {
  return DevPathFromTextUsbClassCommon(TextDeviceNode, {TRUE, Class, FALSE, 0});
}

// Keywords of the application-specific class 0xFE with a fixed subclass.
template <UINT8 SubClass>
TEXT_NODE UsbApplicationClass(CHAR16 *TextDeviceNode) {
  return DevPathFromTextUsbClassCommon(TextDeviceNode, {TRUE, 0xFE, TRUE, SubClass});
}

TEXT_NODE DevPathFromTextUsbAudio(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x01>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbCDCControl(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x02>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbHID(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x03>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbImage(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x06>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbPrinter(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x07>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbMassStorage(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x08>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbHub(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x09>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbCDCData(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x0A>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbSmartCard(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x0B>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbVideo(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0x0E>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbDiagnostic(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0xDC>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbWireless(CHAR16 *TextDeviceNode) {
  return UsbFixedClass<0xE0>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbDeviceFirmwareUpdate(CHAR16 *TextDeviceNode) {
  return UsbApplicationClass<1>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbIrdaBridge(CHAR16 *TextDeviceNode) {
  return UsbApplicationClass<2>(TextDeviceNode);
}
TEXT_NODE DevPathFromTextUsbTestAndMeasurement(CHAR16 *TextDeviceNode) {
  return UsbApplicationClass<3>(TextDeviceNode);
}

TEXT_NODE DevPathFromTextUsbWwid(CHAR16 *TextDeviceNode) {
  CHAR16 *VidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *PidStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *InterfaceNumStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SerialNumberStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN SerialNumberLength = StrLen(SerialNumberStr);
  if (SerialNumberLength >= 2 && SerialNumberStr[0] == u'"' && SerialNumberStr[SerialNumberLength - 1] == u'"') {
    SerialNumberStr++;
    SerialNumberLength -= 2;
  }
  UINTN Length = 10 + SerialNumberLength * sizeof(CHAR16);
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x10, Length);
  if (Node != NULL) {
    Put16(Node, 6, DevPathStrToUintn(VidStr));
    Put16(Node, 8, DevPathStrToUintn(PidStr));
    Put16(Node, 4, DevPathStrToUintn(InterfaceNumStr));
    CopyMem(Node + 10, SerialNumberStr, SerialNumberLength * sizeof(CHAR16));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUnit(CHAR16 *TextDeviceNode) {
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x11, 5);
  if (Node != NULL) {
    Put8(Node, 4, DevPathStrToUintn(LunStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextiSCSI(CHAR16 *TextDeviceNode) {
  CHAR16 *NameStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *PortalGroupStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *LunStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *HeaderDigestStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *DataDigestStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *AuthenticationStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *ProtocolStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN Length = 19 + StrLen(NameStr);
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, Length);
  if (Node == NULL) {
    return kNoNode;
  }
  CHAR8 *AsciiStr = (CHAR8 *)Node + 18;
  DevPathStrToAscii(NameStr, &AsciiStr);
  Put16(Node, 16, DevPathStrToUintn(PortalGroupStr));
  Put64(Node, 8, DevPathStrToUint64(LunStr));
  UINTN Options = 0;
  Options |= IsStr(HeaderDigestStr, u"CRC32C") ? 0x0002 : 0;
  Options |= IsStr(DataDigestStr, u"CRC32C") ? 0x0008 : 0;
  Options |= IsStr(AuthenticationStr, u"None") ? 0x0800 : 0;
  Options |= IsStr(AuthenticationStr, u"CHAP_UNI") ? 0x1000 : 0;
  Put16(Node, 6, Options);
  Put16(Node, 4, IsStr(ProtocolStr, u"TCP") ? 0 : (UINTN)StrCmp(ProtocolStr, u"TCP"));
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextVlan(CHAR16 *TextDeviceNode) {
  CHAR16 *VlanStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_VLAN_DP, 6);
  if (Node != NULL) {
    Put16(Node, 4, DevPathStrToUintn(VlanStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextUri(CHAR16 *TextDeviceNode) {
  CHAR16 *UriStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN UriLength = StrnLenS(UriStr, kMaxNodeLength - 4);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_URI_DP, 4 + UriLength);
  if (Node != NULL) {
    for (UINTN Index = 0; Index < UriLength; Index++) {
      Node[4 + Index] = (UINT8)UriStr[Index];
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextBluetooth(CHAR16 *TextDeviceNode) {
  CHAR16 *BluetoothStr = DevPathGetNextParamStr(&TextDeviceNode);
  // Six address bytes are twelve digits; more would be written past the
  // node.
  if (StrLen(BluetoothStr) > 12) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x1B, 10);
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

TEXT_NODE DevPathFromTextWiFi(CHAR16 *TextDeviceNode) {
  CHAR16 *SSIdStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, 0x1C, 36);
  if (Node != NULL) {
    for (UINTN Index = 0; Index < 32 && SSIdStr[Index] != 0; Index++) {
      Node[4 + Index] = (UINT8)SSIdStr[Index];
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextMediaPath(CHAR16 *TextDeviceNode) {
  return DevPathFromTextGenericPath(MEDIA_DEVICE_PATH, TextDeviceNode);
}

TEXT_NODE DevPathFromTextHD(CHAR16 *TextDeviceNode) {
  CHAR16 *PartitionStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *TypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SignatureStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *StartStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SizeStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42);
  if (Node == NULL) {
    return kNoNode;
  }
  Put32(Node, 4, DevPathStrToUintn(PartitionStr));
  if (IsStr(TypeStr, u"MBR")) {
    Put8(Node, 40, MBR_TYPE_PCAT);
    Put8(Node, 41, SIGNATURE_TYPE_MBR);
    Put32(Node, 24, DevPathStrToUintn(SignatureStr));
  } else if (IsStr(TypeStr, u"GPT")) {
    Put8(Node, 40, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    Put8(Node, 41, SIGNATURE_TYPE_GUID);
    DevPathStrToGuid(SignatureStr, Node + 24);
  } else {
    Put8(Node, 41, DevPathStrToUintn(TypeStr));
  }
  Put64(Node, 8, DevPathStrToUint64(StartStr));
  Put64(Node, 16, DevPathStrToUint64(SizeStr));
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextCDROM(CHAR16 *TextDeviceNode) {
  CHAR16 *EntryStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *StartStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *SizeStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24);
  if (Node != NULL) {
    Put32(Node, 4, DevPathStrToUintn(EntryStr));
    Put64(Node, 8, DevPathStrToUint64(StartStr));
    Put64(Node, 16, DevPathStrToUint64(SizeStr));
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextVenMedia(CHAR16 *TextDeviceNode) {
  return DevPathFromTextVendorCommon(TextDeviceNode, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP);
}

// The media nodes that are a header and one GUID.
TEXT_NODE GuidNodeFromText(CHAR16 *TextDeviceNode, UINT8 SubType) {
  CHAR16 *GuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, SubType, 20);
  if (Node != NULL) {
    DevPathStrToGuid(GuidStr, Node + 4);
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextMedia(CHAR16 *TextDeviceNode) {
  return GuidNodeFromText(TextDeviceNode, MEDIA_PROTOCOL_DP);
}
TEXT_NODE DevPathFromTextFv(CHAR16 *TextDeviceNode) {
  return GuidNodeFromText(TextDeviceNode, MEDIA_PIWG_FW_VOL_DP);
}
TEXT_NODE DevPathFromTextFvFile(CHAR16 *TextDeviceNode) {
  return GuidNodeFromText(TextDeviceNode, MEDIA_PIWG_FW_FILE_DP);
}

TEXT_NODE DevPathFromTextOffset(CHAR16 *TextDeviceNode) {
  CHAR16 *StartingOffsetStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *EndingOffsetStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24);
  if (Node != NULL) {
    Put64(Node, 8, DevPathStrToUint64(StartingOffsetStr));
    Put64(Node, 16, DevPathStrToUint64(EndingOffsetStr));
  }
  return {Node, FALSE};
}

// RAM-disk nodes; TypeGuid NULL reads the type from the fourth parameter.
TEXT_NODE RamDiskFromText(CHAR16 *TextDeviceNode, CONST EFI_GUID *TypeGuid) {
  CHAR16 *StartingAddrStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *EndingAddrStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *InstanceStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *TypeGuidStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38);
  if (Node != NULL) {
    Put64(Node, 4, DevPathStrToUint64(StartingAddrStr));
    Put64(Node, 12, DevPathStrToUint64(EndingAddrStr));
    Put16(Node, 36, DevPathStrToUintn(InstanceStr));
    if (TypeGuid != NULL) {
      PutGuid(Node, 20, *TypeGuid);
    } else {
      DevPathStrToGuid(TypeGuidStr, Node + 20);
    }
  }
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextRamDisk(CHAR16 *TextDeviceNode) {
  return RamDiskFromText(TextDeviceNode, NULL);
}
TEXT_NODE DevPathFromTextVirtualDisk(CHAR16 *TextDeviceNode) {
  return RamDiskFromText(TextDeviceNode, &kVirtualDiskGuid);
}
TEXT_NODE DevPathFromTextVirtualCD(CHAR16 *TextDeviceNode) {
  return RamDiskFromText(TextDeviceNode, &kVirtualCdGuid);
}
TEXT_NODE DevPathFromTextPersistentVirtualDisk(CHAR16 *TextDeviceNode) {
  return RamDiskFromText(TextDeviceNode, &kPersistentVirtualDiskGuid);
}
TEXT_NODE DevPathFromTextPersistentVirtualCD(CHAR16 *TextDeviceNode) {
  return RamDiskFromText(TextDeviceNode, &kPersistentVirtualCdGuid);
}

TEXT_NODE DevPathFromTextBbsPath(CHAR16 *TextDeviceNode) {
  return DevPathFromTextGenericPath(BBS_DEVICE_PATH, TextDeviceNode);
}

TEXT_NODE DevPathFromTextBBS(CHAR16 *TextDeviceNode) {
  CHAR16 *TypeStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *IdStr = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *FlagsStr = DevPathGetNextParamStr(&TextDeviceNode);
  UINTN Length = 9 + StrLen(IdStr);
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  UINT8 *Node = NewNode(BBS_DEVICE_PATH, 0x01, Length);
  if (Node == NULL) {
    return kNoNode;
  }
  constexpr const CHAR16 *kTypeNames[] = {u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
  UINTN DeviceType = DevPathStrToUintn(TypeStr);
  for (UINTN Index = 0; Index < ARRAY_SIZE(kTypeNames); Index++) {
    if (IsStr(TypeStr, kTypeNames[Index])) {
      DeviceType = Index + 1;
    }
  }
  Put16(Node, 4, DeviceType);
  CHAR8 *AsciiStr = (CHAR8 *)Node + 8;
  DevPathStrToAscii(IdStr, &AsciiStr);
  Put16(Node, 6, DevPathStrToUintn(FlagsStr));
  return {Node, FALSE};
}

TEXT_NODE DevPathFromTextSata(CHAR16 *TextDeviceNode) {
  CHAR16 *Param1 = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *Param2 = DevPathGetNextParamStr(&TextDeviceNode);
  CHAR16 *Param3 = DevPathGetNextParamStr(&TextDeviceNode);
  UINT8 *Node = NewNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10);
  if (Node != NULL) {
    Put16(Node, 4, DevPathStrToUintn(Param1));
    Put16(Node, 6, DevPathStrToUintn(Param2));
    Put16(Node, 8, DevPathStrToUintn(Param3));
  }
  return {Node, FALSE};
}

constexpr DEVICE_PATH_FROM_TEXT_TABLE mDevPathFromTextTable[] = {
    {u"Path", DevPathFromTextPath},
    {u"HardwarePath", DevPathFromTextHardwarePath},
    {u"Pci", DevPathFromTextPci},
    {u"PcCard", DevPathFromTextPcCard},
    {u"MemoryMapped", DevPathFromTextMemoryMapped},
    {u"VenHw", DevPathFromTextVenHw},
    {u"Ctrl", DevPathFromTextCtrl},
    {u"BMC", DevPathFromTextBMC},
    {u"AcpiPath", DevPathFromTextAcpiPath},
    {u"Acpi", DevPathFromTextAcpi},
    {u"PciRoot", DevPathFromTextPciRoot},
    {u"PcieRoot", DevPathFromTextPcieRoot},
    {u"Floppy", DevPathFromTextFloppy},
    {u"Keyboard", DevPathFromTextKeyboard},
    {u"Serial", DevPathFromTextSerial},
    {u"ParallelPort", DevPathFromTextParallelPort},
    {u"AcpiEx", DevPathFromTextAcpiEx},
    {u"AcpiExp", DevPathFromTextAcpiExp},
    {u"AcpiAdr", DevPathFromTextAcpiAdr},
    {u"Msg", DevPathFromTextMsg},
    {u"Ata", DevPathFromTextAta},
    {u"Scsi", DevPathFromTextScsi},
    {u"Fibre", DevPathFromTextFibre},
    {u"FibreEx", DevPathFromTextFibreEx},
    {u"I1394", DevPathFromTextI1394},
    {u"USB", DevPathFromTextUSB},
    {u"I2O", DevPathFromTextI2O},
    {u"Infiniband", DevPathFromTextInfiniband},
    {u"VenMsg", DevPathFromTextVenMsg},
    {u"VenPcAnsi", DevPathFromTextVenPcAnsi},
    {u"VenVt100", DevPathFromTextVenVt100},
    {u"VenVt100Plus", DevPathFromTextVenVt100Plus},
    {u"VenUtf8", DevPathFromTextVenUtf8},
    {u"UartFlowCtrl", DevPathFromTextUartFlowCtrl},
    {u"SAS", DevPathFromTextSAS},
    {u"SasEx", DevPathFromTextSasEx},
    {u"NVMe", DevPathFromTextNVMe},
    {u"UFS", DevPathFromTextUFS},
    {u"SD", DevPathFromTextSD},
    {u"eMMC", DevPathFromTexteMMC},
    {u"DebugPort", DevPathFromTextDebugPort},
    {u"MAC", DevPathFromTextMAC},
    {u"IPv4", DevPathFromTextIPv4},
    {u"IPv6", DevPathFromTextIPv6},
    {u"Uart", DevPathFromTextUart},
    {u"UsbClass", DevPathFromTextUsbClass},
    {u"UsbAudio", DevPathFromTextUsbAudio},
    {u"UsbCDCControl", DevPathFromTextUsbCDCControl},
    {u"UsbHID", DevPathFromTextUsbHID},
    {u"UsbImage", DevPathFromTextUsbImage},
    {u"UsbPrinter", DevPathFromTextUsbPrinter},
    {u"UsbMassStorage", DevPathFromTextUsbMassStorage},
    {u"UsbHub", DevPathFromTextUsbHub},
    {u"UsbCDCData", DevPathFromTextUsbCDCData},
    {u"UsbSmartCard", DevPathFromTextUsbSmartCard},
    {u"UsbVideo", DevPathFromTextUsbVideo},
    {u"UsbDiagnostic", DevPathFromTextUsbDiagnostic},
    {u"UsbWireless", DevPathFromTextUsbWireless},
    {u"UsbDeviceFirmwareUpdate", DevPathFromTextUsbDeviceFirmwareUpdate},
    {u"UsbIrdaBridge", DevPathFromTextUsbIrdaBridge},
    {u"UsbTestAndMeasurement", DevPathFromTextUsbTestAndMeasurement},
    {u"UsbWwid", DevPathFromTextUsbWwid},
    {u"Unit", DevPathFromTextUnit},
    {u"iSCSI", DevPathFromTextiSCSI},
    {u"Vlan", DevPathFromTextVlan},
    {u"Uri", DevPathFromTextUri},
    {u"Bluetooth", DevPathFromTextBluetooth},
    {u"Wi-Fi", DevPathFromTextWiFi},
    {u"MediaPath", DevPathFromTextMediaPath},
    {u"HD", DevPathFromTextHD},
    {u"CDROM", DevPathFromTextCDROM},
    {u"VenMedia", DevPathFromTextVenMedia},
    {u"Media", DevPathFromTextMedia},
    {u"Fv", DevPathFromTextFv},
    {u"FvFile", DevPathFromTextFvFile},
    {u"Offset", DevPathFromTextOffset},
    {u"RamDisk", DevPathFromTextRamDisk},
    {u"VirtualDisk", DevPathFromTextVirtualDisk},
    {u"VirtualCD", DevPathFromTextVirtualCD},
    {u"PersistentVirtualDisk", DevPathFromTextPersistentVirtualDisk},
    {u"PersistentVirtualCD", DevPathFromTextPersistentVirtualCD},
    {u"BbsPath", DevPathFromTextBbsPath},
    {u"BBS", DevPathFromTextBBS},
    {u"Sata", DevPathFromTextSata},
    {NULL, NULL},
};
static_assert(ARRAY_SIZE(mDevPathFromTextTable) == 85, "84 keywords and the closing row");

TEXT_NODE InternalConvertTextToDeviceNode(CONST CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == NULL || *TextDeviceNode == 0) {
    return kNoNode;
  }
  CHAR16 *DeviceNodeStr = DevPathStrDuplicate(TextDeviceNode);
  ASSERT_NOT_NULL(DeviceNodeStr);
  if (DeviceNodeStr == NULL) {
    return kNoNode;
  }
  TEXT_NODE Result = kNoNode;
  BOOLEAN Matched = FALSE;
  for (UINTN Index = 0; mDevPathFromTextTable[Index].Function != NULL; Index++) {
    CHAR16 *ParamStr = DevPathGetParamList(DeviceNodeStr, mDevPathFromTextTable[Index].DevicePathNodeText);
    if (ParamStr != NULL) {
      Result = mDevPathFromTextTable[Index].Function(ParamStr);
      FreePool(ParamStr);
      Matched = TRUE;
      break;
    }
  }
  if (!Matched) {
    Result = DevPathFromTextFilePath(DeviceNodeStr);
  }
  FreePool(DeviceNodeStr);
  return Result;
}

EFI_DEVICE_PATH_PROTOCOL *InternalConvertTextToDevicePath(CONST CHAR16 *TextDevicePath) {
  if (TextDevicePath == NULL || *TextDevicePath == 0) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = (EFI_DEVICE_PATH_PROTOCOL *)AllocatePool(END_DEVICE_PATH_LENGTH);
  ASSERT_NOT_NULL(DevicePath);
  if (DevicePath == NULL) {
    return NULL;
  }
  SetDevicePathEndNode(DevicePath);
  CHAR16 *DevicePathStr = DevPathStrDuplicate(TextDevicePath);
  if (DevicePathStr == NULL) {
    FreePool(DevicePath);
    return NULL;
  }

  CHAR16 *Str = DevicePathStr;
  CHAR16 *DeviceNodeStr;
  BOOLEAN IsInstanceEnd = FALSE;
  while ((DeviceNodeStr = DevPathGetNextNodeStr(&Str, &IsInstanceEnd)) != NULL) {
    TEXT_NODE DeviceNode = InternalConvertTextToDeviceNode(DeviceNodeStr);
    EFI_DEVICE_PATH_PROTOCOL *NewDevicePath = NULL;
    if (!DeviceNode.TooLong) {
      NewDevicePath = AppendDevicePathNode(DevicePath, (EFI_DEVICE_PATH_PROTOCOL *)DeviceNode.Node);
    }
    FreePool(DevicePath);
    if (DeviceNode.Node != NULL) {
      FreePool(DeviceNode.Node);
    }
    DevicePath = NewDevicePath;
    if (DevicePath != NULL && IsInstanceEnd) {
      EFI_DEVICE_PATH_PROTOCOL *InstanceEnd =
          CreateDeviceNode(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH);
      ASSERT_NOT_NULL(InstanceEnd);
      NewDevicePath = AppendDevicePathNode(DevicePath, InstanceEnd);
      FreePool(DevicePath);
      if (InstanceEnd != NULL) {
        FreePool(InstanceEnd);
      }
      DevicePath = NewDevicePath;
    }
    // An overlong node, or a join that ran out of memory: a path missing
    // nodes would name another device, so there is no path at all.
    if (DevicePath == NULL) {
      break;
    }
  }
  FreePool(DevicePathStr);
  return DevicePath;
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDeviceNode(IN CONST CHAR16 *TextDeviceNode) {
  return (EFI_DEVICE_PATH_PROTOCOL *)InternalConvertTextToDeviceNode(TextDeviceNode).Node;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ConvertTextToDevicePath(IN CONST CHAR16 *TextDevicePath) {
  return InternalConvertTextToDevicePath(TextDevicePath);
}
