// Device path from text: the one builder of every node whose layout is
// fixed. A layout names, per field, the parameter it comes from and how
// that text is converted; the keyword table checks at compile time that
// every field lies inside its node and names a parameter split off here.
#include "DevicePathFromTextInternal.h"

namespace ZelDevicePathText {

namespace {

UINT64 NumberFromText(CONST CHAR16 *Text, UINTN Width) {
  return Width == sizeof(UINT64) ? DevPathStrToUint64(Text) : DevPathStrToUintn(Text);
}

UINT64 KeywordOrNumber(CONST CHAR16 *Text, CONST FIELD_TEXT &Field) {
  UINT32 Value;
  return KeywordValue(Text, Field.Keywords, &Value) ? Value : NumberFromText(Text, Field.Width);
}

UINT64 InitialOrNumber(CONST CHAR16 *Text, CONST FIELD_TEXT &Field) {
  for (CONST KEYWORD_VALUE *Keyword = Field.Keywords; Keyword->Keyword != NULL; Keyword++) {
    if (*Text == Keyword->Keyword[0]) {
      return Keyword->Value;
    }
  }
  return NumberFromText(Text, Field.Width);
}

VOID PutReversedGroups(UINT8 *At, UINTN Width, CHAR16 *Text) {
  for (UINTN Index = 0; Index < Width; Index++) {
    At[Width - 1 - Index] = (UINT8)StrHexToUintn(DevPathSplitStr(&Text, u'-'));
  }
}

VOID PutAscii(UINT8 *At, UINTN Width, CONST CHAR16 *Text) {
  for (UINTN Index = 0; Index < Width && Text[Index] != 0; Index++) {
    At[Index] = (UINT8)Text[Index];
  }
}

VOID WriteField(UINT8 *Node, CONST FIELD_TEXT &Field, CONST NODE_PARAMS &Params) {
  CHAR16 *Text = Params[Field.Param];
  if (Field.Pair != kAlone && (*Text == 0 || *Params[Field.Pair] == 0)) {
    return;
  }
  UINT8 *At = Node + Field.Offset;
  UINT32 Value;
  switch (Field.Form) {
    case FIELD_FORM::End:
      break;
    case FIELD_FORM::Number:
      PutNumber(Node, Field.Offset, Field.Width, NumberFromText(Text, Field.Width));
      break;
    case FIELD_FORM::Hex:
      PutNumber(Node, Field.Offset, Field.Width, StrHexToUint64(Text));
      break;
    case FIELD_FORM::ReversedNumber:
      PutNumber(Node, Field.Offset, Field.Width, SwapBytes64(DevPathStrToUint64(Text)));
      break;
    case FIELD_FORM::Fixed:
      PutNumber(Node, Field.Offset, Field.Width, Field.Value);
      break;
    case FIELD_FORM::Guid:
      DevPathStrToGuid(Text, At);
      break;
    case FIELD_FORM::FixedGuid:
      CopyMem(At, Field.Guid, sizeof(EFI_GUID));
      break;
    case FIELD_FORM::KeywordOrNumber:
      PutNumber(Node, Field.Offset, Field.Width, KeywordOrNumber(Text, Field));
      break;
    case FIELD_FORM::KeywordOrValue:
      PutNumber(Node, Field.Offset, Field.Width, KeywordValue(Text, Field.Keywords, &Value) ? Value : Field.Value);
      break;
    case FIELD_FORM::InitialOrNumber:
      PutNumber(Node, Field.Offset, Field.Width, InitialOrNumber(Text, Field));
      break;
    case FIELD_FORM::EisaIdOrNumber:
      // A HID without an EISA name is written as a plain number; read it
      // back as one, since no EISA id begins with a digit.
      PutNumber(Node, Field.Offset, Field.Width,
                DevPathIsHexStr(Text) ? DevPathStrToUintn(Text) : DevPathEisaIdFromText(Text));
      break;
    case FIELD_FORM::SasTopology:
      PutNumber(
          Node, Field.Offset, Field.Width,
          DevPathSasTopologyFromText(Text, Params[Field.Param + 1], Params[Field.Param + 2], Params[Field.Param + 3]));
      break;
    case FIELD_FORM::ReversedGroups:
      PutReversedGroups(At, Field.Width, Text);
      break;
    case FIELD_FORM::HexBytes:
      DevPathHexStrToBytes(At, Field.Width, Text);
      break;
    case FIELD_FORM::Ipv4Address:
      DevPathStrToIpv4Address(Text, At);
      break;
    case FIELD_FORM::Ipv6Address:
      DevPathStrToIpv6Address(Text, At);
      break;
    case FIELD_FORM::Ascii:
      PutAscii(At, Field.Width, Text);
      break;
  }
}

}  // namespace

TEXT_NODE NodeFromLayout(CONST NODE_LAYOUT &Layout, CHAR16 *ParamList) {
  NODE_PARAMS Params(ParamList);
  UINT8 *Node = NewNode(Layout.Type, Layout.SubType, Layout.Length);
  if (Node == NULL) {
    return kNoNode;
  }
  for (UINTN Index = 0; Index < kMaxFields && Layout.Fields[Index].Form != FIELD_FORM::End; Index++) {
    WriteField(Node, Layout.Fields[Index], Params);
  }
  return {Node, FALSE};
}

}  // namespace ZelDevicePathText
