// Device path from text: the keyword of every node form and how its node is
// made. Most forms are a fixed layout read by one builder; the rest name
// their own parser.
#include <Guid/PcAnsi.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/DebugPort.h>

#include "DevicePathFromTextInternal.h"

namespace ZelDevicePathText {

namespace {

// The parameters in their order in the text (the seventh is only ever read
// as part of a SAS topology).
constexpr UINT8 P1 = 0, P2 = 1, P3 = 2, P4 = 3, P5 = 4, P6 = 5, P8 = 7;

// Builds the plain form of a table field: Pair is kAlone, Value is 0 and the union holds a NULL
// Keywords pointer. The helpers below start from this and then set the one extra member their form
// reads, so a new form should do the same. The initializer goes by position and must follow the
// member order of FIELD_TEXT.
constexpr FIELD_TEXT Field(FIELD_FORM Form, UINT8 Param, UINT8 Offset, UINT8 Width) {
  return {Form, Param, Offset, Width, kAlone, 0, {NULL}};
}

// A field of one form and width, read from one parameter: U16(P2, 6) is a
// 16-bit number at offset 6 from the second parameter.
struct FIELD_KIND {
  FIELD_FORM Form;
  UINT8 Width;

  // Lets a kind be used like a function in the table: U16(P2, 6) becomes Field(Number, 1, 6, 2),
  // that is parameter index 1 written to bytes 6 and 7.
  constexpr FIELD_TEXT operator()(UINT8 Param, UINT8 Offset) const { return Field(Form, Param, Offset, Width); }
};

// Number reads decimal unless the text starts with "0x", while Hex reads "10" as sixteen. The
// width also picks the converter: 8 bytes go through the 64-bit one, narrower fields through the
// UINTN one, and PutNumber then keeps only the low bytes.
constexpr FIELD_KIND U8 = {FIELD_FORM::Number, 1}, U16 = {FIELD_FORM::Number, 2}, U32 = {FIELD_FORM::Number, 4},
                     U64 = {FIELD_FORM::Number, 8}, Hex64 = {FIELD_FORM::Hex, 8},
                     Reversed64 = {FIELD_FORM::ReversedNumber, 8}, GuidText = {FIELD_FORM::Guid, sizeof(EFI_GUID)},
                     EisaId = {FIELD_FORM::EisaIdOrNumber, 4}, Ipv4 = {FIELD_FORM::Ipv4Address, 4},
                     Ipv6 = {FIELD_FORM::Ipv6Address, 16};
// Reads four parameters from the one it names on.
constexpr FIELD_KIND Topology = {FIELD_FORM::SasTopology, 2};

constexpr FIELD_TEXT Fixed(UINT8 Offset, UINT8 Width, UINT32 Value) {
  // P1 is only a placeholder. WriteField looks up the parameter before it switches on the form, so
  // the index has to be a valid one even though this form ignores the text.
  FIELD_TEXT Result = Field(FIELD_FORM::Fixed, P1, Offset, Width);
  Result.Value = Value;
  return Result;
}

constexpr FIELD_TEXT FixedGuid(UINT8 Offset, CONST EFI_GUID &Guid) {
  FIELD_TEXT Result = Field(FIELD_FORM::FixedGuid, P1, Offset, sizeof(EFI_GUID));
  // This makes Guid the active member of the union in place of the NULL Keywords pointer, so code
  // that handles this form must not read Keywords. Only the address is stored; the GUID's bytes
  // are copied when a node is built, so the object has to outlive the table.
  Result.Guid = &Guid;
  return Result;
}

// List must end with a NULL keyword, since the lookup has no count and walks until it meets one.
constexpr FIELD_TEXT Keywords(FIELD_FORM Form, UINT8 Param, UINT8 Offset, UINT8 Width, CONST KEYWORD_VALUE *List) {
  FIELD_TEXT Result = Field(Form, Param, Offset, Width);
  Result.Keywords = List;
  return Result;
}

// The keywords are tried first and against the whole text, so a keyword that looks like a number
// wins over its numeric reading. A missing parameter is the empty text, matches no keyword and is
// read as a number.
constexpr FIELD_TEXT KeywordOrNumber(UINT8 Param, UINT8 Offset, UINT8 Width, CONST KEYWORD_VALUE *List) {
  return Keywords(FIELD_FORM::KeywordOrNumber, Param, Offset, Width, List);
}

constexpr FIELD_TEXT InitialOrNumber(UINT8 Param, UINT8 Offset, UINT8 Width, CONST KEYWORD_VALUE *List) {
  return Keywords(FIELD_FORM::InitialOrNumber, Param, Offset, Width, List);
}

// Text that is no keyword gives Otherwise and is never read as a number. With kIpv4Origins and 0,
// "Static" stores 1, but the text "1" stores 0.
constexpr FIELD_TEXT KeywordOr(UINT8 Param, UINT8 Offset, UINT8 Width, CONST KEYWORD_VALUE *List, UINT32 Otherwise) {
  FIELD_TEXT Result = Keywords(FIELD_FORM::KeywordOrValue, Param, Offset, Width, List);
  Result.Value = Otherwise;
  return Result;
}

// The empty last entry of this and the following lists has a NULL keyword and closes the list.
constexpr KEYWORD_VALUE kAtaChannels[] = {{u"Primary", 0}, {u"Secondary", 1}, {}};
constexpr KEYWORD_VALUE kAtaDrives[] = {{u"Master", 0}, {u"Slave", 1}, {}};
constexpr KEYWORD_VALUE kFlowControls[] = {{u"XonXoff", 2}, {u"Hardware", 1}, {}};
// These are the IP protocol numbers. Any other protocol can still be given as a number, because
// the IPv4 and IPv6 rows use this list with KeywordOrNumber.
constexpr KEYWORD_VALUE kNetworkProtocols[] = {{u"UDP", 17}, {u"TCP", 6}, {}};
constexpr KEYWORD_VALUE kIpv4Origins[] = {{u"Static", 1}, {}};
// The IPv6 row passes 2 for text that is neither keyword, so leaving the parameter out stores 2,
// not the value of "Static".
constexpr KEYWORD_VALUE kIpv6Origins[] = {{u"Static", 0}, {u"StatelessAutoConfigure", 1}, {}};
constexpr KEYWORD_VALUE kDefaultBaudRate[] = {{u"DEFAULT", 115200}, {}};
constexpr KEYWORD_VALUE kDefaultDataBits[] = {{u"DEFAULT", 8}, {}};
// Matched by their first character only.
constexpr KEYWORD_VALUE kParities[] = {{u"D", 0}, {u"N", 1}, {u"E", 2}, {u"O", 3}, {u"M", 4}, {u"S", 5}, {}};
// Compared as whole texts, unlike the parities, so "1" does not catch "1.5". The stored value is a
// code rather than the count: "2" stores 3 and "1.5" stores 2.
constexpr KEYWORD_VALUE kStopBits[] = {{u"D", 0}, {u"1", 1}, {u"1.5", 2}, {u"2", 3}, {}};

// One table row; a layout lists at most kMaxFields fields.
template <UINTN Count>
constexpr NODE_LAYOUT Layout(CONST CHAR16 *Keyword, UINT8 Type, UINT8 SubType, UINT8 Length,
                             CONST FIELD_TEXT (&Fields)[Count]) {
  static_assert(Count <= kMaxFields, "too many fields for a node layout");
  // The empty braces leave unused slots with Form equal to End, the enumerator with value zero,
  // and that is where the builder stops. A row that fills all six slots, such as SAS or IPv4, has
  // no End and is stopped by kMaxFields instead.
  NODE_LAYOUT Result = {Keyword, Type, SubType, Length, {}};
  for (UINTN Index = 0; Index < Count; Index++) {
    Result.Fields[Index] = Fields[Index];
  }
  return Result;
}

// The ACPI nodes of one PNP device: a fixed HID, the UID from the text.
constexpr NODE_LAYOUT EisaPnpNode(CONST CHAR16 *Keyword, UINT32 PnpId) {
  // The macro puts the product number in the high half above the compressed "PNP" code 0x41D0:
  // 0x0A03 becomes 0x0A0341D0, stored as D0 41 03 0A. The UID takes the last four of the 12 bytes.
  return Layout(Keyword, ACPI_DEVICE_PATH, ACPI_DP, 12, {Fixed(4, 4, EISA_PNP_ID(PnpId)), U32(P1, 8)});
}

// The messaging vendor nodes that are their GUID alone.
constexpr NODE_LAYOUT VendorGuidNode(CONST CHAR16 *Keyword, CONST EFI_GUID &Guid) {
  // The length is the 4-byte header and 16 GUID bytes. No field reads the text, so parameters are
  // ignored, but the parentheses are still needed for the keyword to match.
  return Layout(Keyword, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20, {FixedGuid(4, Guid)});
}

// USB class nodes: vendor, product, class, subclass and protocol, of which
// a keyword may fix the class, or the class and the subclass.
constexpr FIELD_TEXT kUsbVendor = U16(P1, 4);
constexpr FIELD_TEXT kUsbProduct = U16(P2, 6);

constexpr NODE_LAYOUT UsbClassNode(CONST CHAR16 *Keyword, UINT8 Class) {
  // As the keyword supplies the class, the later parameters move up by one against UsbClass: the
  // third is the subclass here. UsbHID(0x1234,0x5678,1,2) stores 3, 1 and 2 at offsets 8, 9 and
  // 10.
  return Layout(Keyword, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11,
                {kUsbVendor, kUsbProduct, Fixed(8, 1, Class), U8(P3, 9), U8(P4, 10)});
}

constexpr UINT8 kUsbApplicationClass = 0xFE;

constexpr NODE_LAYOUT UsbApplicationNode(CONST CHAR16 *Keyword, UINT8 SubClass) {
  // Class and subclass are both fixed, so the third parameter is already the protocol.
  return Layout(Keyword, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11,
                {kUsbVendor, kUsbProduct, Fixed(8, 1, kUsbApplicationClass), Fixed(9, 1, SubClass), U8(P3, 10)});
}

// The media nodes that are a header and one GUID.
constexpr NODE_LAYOUT MediaGuidNode(CONST CHAR16 *Keyword, UINT8 SubType) {
  return Layout(Keyword, MEDIA_DEVICE_PATH, SubType, 20, {GuidText(P1, 4)});
}

// RAM disks: start, end and instance, and a type GUID from the text or from
// the keyword.
constexpr FIELD_TEXT kRamDiskStart = U64(P1, 4);
constexpr FIELD_TEXT kRamDiskEnd = U64(P2, 12);
// The instance is third in the text but last in the node, behind the type GUID at 20 to 35; its
// two bytes end the 38-byte node.
constexpr FIELD_TEXT kRamDiskInstance = U16(P3, 36);

constexpr NODE_LAYOUT RamDiskNode(CONST CHAR16 *Keyword, CONST EFI_GUID &Type) {
  return Layout(Keyword, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38,
                {kRamDiskStart, kRamDiskEnd, kRamDiskInstance, FixedGuid(20, Type)});
}

// Fields are listed in text order, which need not be node order: Pci(0x1F,0x2) stores 0x02 at
// offset 4 and 0x1F at 5. Bytes no field covers, such as 4 to 7 of Fibre, stay zero from NewNode.
// Row order does not matter for keywords that begin alike, because a match needs "(" right after
// the name. If a keyword appeared twice, the first row would win, and a row here wins over one in
// kNodeParsers.
constexpr NODE_LAYOUT kNodeLayouts[] = {
    Layout(u"Pci", HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, {U8(P1, 5), U8(P2, 4)}),
    Layout(u"PcCard", HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5, {U8(P1, 4)}),
    Layout(u"MemoryMapped", HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24, {U32(P1, 4), U64(P2, 8), U64(P3, 16)}),
    Layout(u"Ctrl", HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, {U32(P1, 4)}),
    Layout(u"BMC", HARDWARE_DEVICE_PATH, HW_BMC_DP, 13, {U8(P1, 4), Hex64(P2, 5)}),
    Layout(u"Acpi", ACPI_DEVICE_PATH, ACPI_DP, 12, {EisaId(P1, 4), U32(P2, 8)}),
    EisaPnpNode(u"PciRoot", 0x0A03),
    EisaPnpNode(u"PcieRoot", 0x0A08),
    EisaPnpNode(u"Floppy", 0x0604),
    EisaPnpNode(u"Keyboard", 0x0301),
    EisaPnpNode(u"Serial", 0x0501),
    EisaPnpNode(u"ParallelPort", 0x0401),
    Layout(u"Ata", MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8,
           {KeywordOrNumber(P1, 4, 1, kAtaChannels), KeywordOrNumber(P2, 5, 1, kAtaDrives), U16(P3, 6)}),
    Layout(u"Scsi", MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, {U16(P1, 4), U16(P2, 6)}),
    Layout(u"Fibre", MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24, {U64(P1, 8), U64(P2, 16)}),
    Layout(u"FibreEx", MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, 24, {Reversed64(P1, 8), Reversed64(P2, 16)}),
    Layout(u"I1394", MESSAGING_DEVICE_PATH, MSG_1394_DP, 16, {Hex64(P1, 8)}),
    Layout(u"USB", MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, {U8(P1, 4), U8(P2, 5)}),
    Layout(u"I2O", MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8, {U32(P1, 4)}),
    Layout(u"Infiniband", MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48,
           {U32(P1, 4), GuidText(P2, 8), U64(P3, 24), U64(P4, 32), U64(P5, 40)}),
    VendorGuidNode(u"VenPcAnsi", gEfiPcAnsiGuid),
    VendorGuidNode(u"VenVt100", gEfiVT100Guid),
    VendorGuidNode(u"VenVt100Plus", gEfiVT100PlusGuid),
    VendorGuidNode(u"VenUtf8", gEfiVTUTF8Guid),
    Layout(u"UartFlowCtrl", MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 24,
           {FixedGuid(4, gEfiUartDevicePathGuid), KeywordOr(P1, 20, 4, kFlowControls, 0)}),
    Layout(u"SAS", MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 44,
           {FixedGuid(4, gEfiSasDevicePathGuid), U64(P1, 24), U64(P2, 32), U16(P3, 42), Topology(P4, 40), U32(P8, 20)}),
    Layout(u"SasEx", MESSAGING_DEVICE_PATH, MSG_SASEX_DP, 24,
           {Reversed64(P1, 4), Reversed64(P2, 12), U16(P3, 22), Topology(P4, 20)}),
    Layout(u"NVMe", MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16,
           {U32(P1, 4), Field(FIELD_FORM::ReversedGroups, P2, 8, 8)}),
    Layout(u"UFS", MESSAGING_DEVICE_PATH, MSG_UFS_DP, 6, {U8(P1, 4), U8(P2, 5)}),
    Layout(u"SD", MESSAGING_DEVICE_PATH, MSG_SD_DP, 5, {U8(P1, 4)}),
    Layout(u"eMMC", MESSAGING_DEVICE_PATH, MSG_EMMC_DP, 5, {U8(P1, 4)}),
    VendorGuidNode(u"DebugPort", gEfiDebugPortProtocolGuid),
    Layout(u"MAC", MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, {Field(FIELD_FORM::HexBytes, P1, 4, 32), U8(P2, 36)}),
    // Gateway and mask, or prefix and gateway, are both given or neither.
    Layout(u"IPv4", MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27,
           {Ipv4(P1, 8), KeywordOrNumber(P2, 16, 2, kNetworkProtocols), KeywordOr(P3, 18, 1, kIpv4Origins, 0),
            Ipv4(P4, 4), Ipv4(P5, 19).OnlyWith(P6), Ipv4(P6, 23).OnlyWith(P5)}),
    Layout(u"IPv6", MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60,
           {Ipv6(P1, 20), KeywordOrNumber(P2, 40, 2, kNetworkProtocols), KeywordOr(P3, 42, 1, kIpv6Origins, 2),
            Ipv6(P4, 4), U8(P5, 43).OnlyWith(P6), Ipv6(P6, 44).OnlyWith(P5)}),
    Layout(u"Uart", MESSAGING_DEVICE_PATH, MSG_UART_DP, 19,
           {KeywordOrNumber(P1, 8, 8, kDefaultBaudRate), KeywordOrNumber(P2, 16, 1, kDefaultDataBits),
            InitialOrNumber(P3, 17, 1, kParities), KeywordOrNumber(P4, 18, 1, kStopBits)}),
    Layout(u"UsbClass", MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11,
           {kUsbVendor, kUsbProduct, U8(P3, 8), U8(P4, 9), U8(P5, 10)}),
    UsbClassNode(u"UsbAudio", 0x01),
    UsbClassNode(u"UsbCDCControl", 0x02),
    UsbClassNode(u"UsbHID", 0x03),
    UsbClassNode(u"UsbImage", 0x06),
    UsbClassNode(u"UsbPrinter", 0x07),
    UsbClassNode(u"UsbMassStorage", 0x08),
    UsbClassNode(u"UsbHub", 0x09),
    UsbClassNode(u"UsbCDCData", 0x0A),
    UsbClassNode(u"UsbSmartCard", 0x0B),
    UsbClassNode(u"UsbVideo", 0x0E),
    UsbClassNode(u"UsbDiagnostic", 0xDC),
    UsbClassNode(u"UsbWireless", 0xE0),
    UsbApplicationNode(u"UsbDeviceFirmwareUpdate", 1),
    UsbApplicationNode(u"UsbIrdaBridge", 2),
    UsbApplicationNode(u"UsbTestAndMeasurement", 3),
    Layout(u"Unit", MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, 5, {U8(P1, 4)}),
    Layout(u"Vlan", MESSAGING_DEVICE_PATH, MSG_VLAN_DP, 6, {U16(P1, 4)}),
    Layout(u"Wi-Fi", MESSAGING_DEVICE_PATH, MSG_WIFI_DP, 36, {Field(FIELD_FORM::Ascii, P1, 4, 32)}),
    Layout(u"CDROM", MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24, {U32(P1, 4), U64(P2, 8), U64(P3, 16)}),
    MediaGuidNode(u"Media", MEDIA_PROTOCOL_DP),
    MediaGuidNode(u"Fv", MEDIA_PIWG_FW_VOL_DP),
    MediaGuidNode(u"FvFile", MEDIA_PIWG_FW_FILE_DP),
    Layout(u"Offset", MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24, {U64(P1, 8), U64(P2, 16)}),
    Layout(u"RamDisk", MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, 38,
           {kRamDiskStart, kRamDiskEnd, kRamDiskInstance, GuidText(P4, 20)}),
    RamDiskNode(u"VirtualDisk", gEfiVirtualDiskGuid),
    RamDiskNode(u"VirtualCD", gEfiVirtualCdGuid),
    RamDiskNode(u"PersistentVirtualDisk", gEfiPersistentVirtualDiskGuid),
    RamDiskNode(u"PersistentVirtualCD", gEfiPersistentVirtualCdGuid),
    Layout(u"Sata", MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, {U16(P1, 4), U16(P2, 6), U16(P3, 8)}),
};

// The widths PutNumber can write.
constexpr BOOLEAN IsNumberWidth(UINTN Width) {
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

// Every field lies after the header and inside its node, reads only
// parameters the builder splits off, and has the width or the keywords its
// form needs. A fixed GUID comes from a reference, so it is never missing.
constexpr BOOLEAN FieldFits(CONST NODE_LAYOUT &Layout, CONST FIELD_TEXT &Field) {
  // A topology field also reads the three parameters after its own. From P4 that is indexes 3 to
  // 6, which fit; from P6 it would reach index 8 and be refused.
  UINTN LastParam = Field.Form == FIELD_FORM::SasTopology ? Field.Param + 3u : Field.Param;
  if (LastParam >= kMaxParams || (Field.Pair != kAlone && Field.Pair >= kMaxParams)) {
    return FALSE;
  }
  // The first four bytes hold type, subtype and length, which a field must not overwrite. The sum
  // is computed as int, so it cannot wrap at 255. The IPv6 gateway just fits: 44 + 16 = 60, the
  // node's length.
  if (Field.Offset < 4 || Field.Offset + Field.Width > Layout.Length) {
    return FALSE;
  }
  switch (Field.Form) {
    case FIELD_FORM::KeywordOrNumber:
    case FIELD_FORM::KeywordOrValue:
    case FIELD_FORM::InitialOrNumber:
      // The lookups dereference the list without a NULL check.
      return Field.Keywords != NULL && IsNumberWidth(Field.Width);
    case FIELD_FORM::Number:
    case FIELD_FORM::Fixed:
    case FIELD_FORM::EisaIdOrNumber:
    case FIELD_FORM::SasTopology:
      return IsNumberWidth(Field.Width);
    case FIELD_FORM::Hex:
    case FIELD_FORM::ReversedNumber:
      // Reversing is done on all 64 bits, so the number's own bytes move to the top. With a width
      // of 4, the number 5 would become 0x0500000000000000 and four zero bytes would be stored.
      return Field.Width == 8;
    default:
      // These forms have no further check here. The GUID copy takes sizeof(EFI_GUID) bytes
      // whatever Width says, so Width has to state what the converter really writes for the range
      // check above to mean anything.
      return TRUE;
  }
}

constexpr BOOLEAN LayoutsFit() {
  for (CONST NODE_LAYOUT &Layout : kNodeLayouts) {
    if (Layout.Length < 4) {
      return FALSE;
    }
    for (CONST FIELD_TEXT &Each : Layout.Fields) {
      // All slots are visited, including those behind the first End, where the builder would
      // already have stopped.
      if (Each.Form != FIELD_FORM::End && !FieldFits(Layout, Each)) {
        return FALSE;
      }
    }
  }
  return TRUE;
}
// WriteField checks no offset or parameter index at run time; it relies on this assertion.
static_assert(LayoutsFit(), "a field of a node layout lies outside its node or reads no parameter");

// The parameters between "Keyword(" and the first ")"; NULL when the text
// is not that keyword's node.
CHAR16 *DevPathGetParamList(CONST CHAR16 *Str, CONST CHAR16 *NodeName) {
  UINTN NameLength = StrLen(NodeName);
  // The comparison is case-sensitive. Equal prefixes mean Str has at least NameLength characters,
  // so reading the next one stays within the text or hits its terminator. For "PciRoot(0)" and the
  // name "Pci" that character is "R", so the row is passed over.
  if (StrnCmp(Str, NodeName, NameLength) != 0 || Str[NameLength] != u'(') {
    return NULL;
  }
  CONST CHAR16 *Start = Str + NameLength + 1;
  CONST CHAR16 *End = Start;
  // Parentheses do not nest: the list ends at the first ")" even inside a parameter, and whatever
  // follows it is ignored.
  while (*End != 0 && *End != u')') {
    End++;
  }
  if (*End == 0) {
    return NULL;
  }
  UINTN Count = (UINTN)(End - Start);
  // The parameters are later cut in place, so they need a writable copy of the constant text.
  // "Keyword()" has a Count of 0 and gives an allocated empty list, which still counts as a match
  // and makes every parameter read as empty. The caller frees the list.
  CHAR16 *List = (CHAR16 *)AllocatePool((Count + 1) * sizeof(CHAR16));
  if (List != NULL) {
    CopyMem(List, Start, Count * sizeof(CHAR16));
    List[Count] = 0;
  }
  return List;
}

}  // namespace

// Once a keyword matches, *Matched stays TRUE even if the result holds no node, so a failed
// allocation or a text that is too long is not mistaken for a text without a keyword.
TEXT_NODE NodeFromKeywordText(CONST CHAR16 *TextDeviceNode, OUT BOOLEAN *Matched) {
  *Matched = TRUE;
  for (CONST NODE_LAYOUT &Layout : kNodeLayouts) {
    CHAR16 *ParamList = DevPathGetParamList(TextDeviceNode, Layout.Keyword);
    if (ParamList != NULL) {
      TEXT_NODE Result = NodeFromLayout(Layout, ParamList);
      // The list can go only after the builder has returned, since the split parameters point into
      // it. The node is an allocation of its own and passes to the caller.
      FreePool(ParamList);
      return Result;
    }
  }
  // The array is declared without a size in the header, so the loop has to run to the closing row
  // with the NULL keyword.
  for (CONST NODE_PARSER_ROW *Row = kNodeParsers; Row->Keyword != NULL; Row++) {
    CHAR16 *ParamList = DevPathGetParamList(TextDeviceNode, Row->Keyword);
    if (ParamList != NULL) {
      // The row's type and subtype are handed on because several keywords share a parser: VenHw,
      // VenMsg and VenMedia differ only in these two values.
      TEXT_NODE Result = Row->Parser(Row->Type, Row->SubType, ParamList);
      FreePool(ParamList);
      return Result;
    }
  }
  *Matched = FALSE;
  // The same value also stands for a failed allocation; only *Matched tells the two apart.
  return kNoNode;
}

}  // namespace ZelDevicePathText
