// Device path from text: what the source units of the text parser share.
// The field converters, the generic builder of fixed node layouts, the
// parsers of the nodes no layout describes, and the keyword lookup.
#pragma once

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>

namespace ZelDevicePathText {

constexpr UINTN kMaxNodeLength = 0xFFFF;

// What a parser gives: a node, no node (its allocation failed; the path goes
// on without it), or the verdict that the text cannot be a node at all.
struct TEXT_NODE {
  VOID *Node;
  BOOLEAN TooLong;
};

constexpr TEXT_NODE kNoNode = {NULL, FALSE};
constexpr TEXT_NODE kTooLong = {NULL, TRUE};

// ---------------------------------------------------------------------------
// Field converters (DevicePathFromTextFields.cpp). They are lenient: text out
// of form reads as zero or fills a field only as far as its digits go.

BOOLEAN IsStr(CONST CHAR16 *Str, CONST CHAR16 *Text);
CHAR16 *DevPathSplitStr(IN OUT CHAR16 **List, IN CHAR16 Separator);
CHAR16 *DevPathGetNextParamStr(IN OUT CHAR16 **List);

BOOLEAN DevPathIsHexStr(CONST CHAR16 *Str);
UINTN DevPathStrToUintn(CONST CHAR16 *Str);
UINT64 DevPathStrToUint64(CONST CHAR16 *Str);
EFI_STATUS DevPathHexStrToBytes(OUT UINT8 *Buffer, IN UINTN Count, IN CONST CHAR16 *Str);
EFI_STATUS DevPathStrToGuid(IN CONST CHAR16 *Str, OUT UINT8 *Guid);
VOID DevPathStrToIpv4Address(IN CHAR16 *Str, OUT UINT8 *Address);
VOID DevPathStrToIpv6Address(IN CHAR16 *Str, OUT UINT8 *Address);
UINT32 DevPathEisaIdFromText(CONST CHAR16 *Text);
VOID DevPathStrToAscii(IN CONST CHAR16 *Str, IN OUT CHAR8 **AsciiStr);
UINTN DevPathSasTopologyFromText(CHAR16 *KindStr, CHAR16 *LocationStr, CHAR16 *ConnectStr, CHAR16 *BayStr);

// A keyword a field accepts in place of its number; a list ends with a NULL
// keyword.
struct KEYWORD_VALUE {
  CONST CHAR16 *Keyword;
  UINT32 Value;
};

// The value of the first keyword equal to Text, or FALSE when none is.
BOOLEAN KeywordValue(CONST CHAR16 *Text, CONST KEYWORD_VALUE *Keywords, OUT UINT32 *Value);

// A zero-filled node; callers check Length against kMaxNodeLength first.
UINT8 *NewNode(UINT8 Type, UINT8 SubType, UINTN Length);

// A zero-filled node of a length its text decides: kTooLong when no node
// can be that long.
TEXT_NODE NewSizedNode(UINT8 Type, UINT8 SubType, UINTN Length);

// Writes the low Width (1, 2, 4 or 8) bytes of Value at Offset; nodes are
// packed, so fields are written unaligned.
VOID PutNumber(UINT8 *Node, UINTN Offset, UINTN Width, UINT64 Value);

// ---------------------------------------------------------------------------
// Fixed node layouts (DevicePathFromTextLayout.cpp): a node of one Type,
// SubType and Length whose fields each come from one parameter, or from none.

// How the text of a field becomes its bytes.
enum class FIELD_FORM : UINT8 {
  End,              // closes a layout's field list
  Number,           // decimal, or hexadecimal after "0x"
  Hex,              // always hexadecimal
  ReversedNumber,   // a number stored most significant byte first
  Fixed,            // Value, from no text
  Guid,             // GUID text
  FixedGuid,        // *Guid, from no text
  KeywordOrNumber,  // the value of a keyword, else the number
  KeywordOrValue,   // the value of a keyword, else Value
  InitialOrNumber,  // the value of the keyword the text starts with, else the number
  EisaIdOrNumber,   // an EISA id; a number for an id written as one
  SasTopology,      // kind, location, connection and drive bay from four texts
  ReversedGroups,   // "-"-separated hexadecimal bytes, the first stored last
  HexBytes,         // two hexadecimal digits a byte
  Ipv4Address,
  Ipv6Address,
  Ascii,  // low bytes of up to Width characters, unterminated
};

// Parameters are numbered from 0; kAlone marks a field that needs no other.
constexpr UINT8 kAlone = 0xFF;

struct FIELD_TEXT {
  FIELD_FORM Form;
  UINT8 Param;
  UINT8 Offset;
  UINT8 Width;
  // A field written only when its own text and this parameter's are both
  // non-empty.
  UINT8 Pair = kAlone;
  UINT32 Value;
  // Which one a field holds follows from its form; one pointer keeps the
  // table small.
  union {
    CONST KEYWORD_VALUE *Keywords;
    CONST EFI_GUID *Guid;
  };

  constexpr FIELD_TEXT OnlyWith(UINT8 Other) const {
    FIELD_TEXT Field = *this;
    Field.Pair = Other;
    return Field;
  }
};

constexpr UINTN kMaxParams = 8;
constexpr UINTN kMaxFields = 6;

// The first kMaxParams parameters of a list, cut in place; a missing one
// reads as the empty text.
struct NODE_PARAMS {
  CHAR16 *Text[kMaxParams];

  explicit NODE_PARAMS(CHAR16 *List) {
    for (UINTN Index = 0; Index < kMaxParams; Index++) {
      Text[Index] = DevPathGetNextParamStr(&List);
    }
  }
  CHAR16 *operator[](UINTN Index) const { return Text[Index]; }
};

struct NODE_LAYOUT {
  CONST CHAR16 *Keyword;
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length;
  FIELD_TEXT Fields[kMaxFields];
};

// The node of a layout from its parameter list, cut in place.
TEXT_NODE NodeFromLayout(CONST NODE_LAYOUT &Layout, CHAR16 *ParamList);

// ---------------------------------------------------------------------------
// Nodes no fixed layout describes (DevicePathFromTextNodes.cpp): variable
// lengths, or fields that depend on each other. Each parser takes the node
// type and subtype of its keyword and the parameter list, cut in place.

using NODE_PARSER = TEXT_NODE (*)(UINT8 Type, UINT8 SubType, CHAR16 *ParamList);

struct NODE_PARSER_ROW {
  CONST CHAR16 *Keyword;
  UINT8 Type;
  UINT8 SubType;  // 0 where the parser reads it from the text
  NODE_PARSER Parser;
};

// Closed by a row with a NULL keyword.
extern CONST NODE_PARSER_ROW kNodeParsers[];

// The file-path node of a node text without a keyword.
TEXT_NODE DevPathFromTextFilePath(CONST CHAR16 *TextDeviceNode);

// ---------------------------------------------------------------------------
// The keyword table (DevicePathFromTextTable.cpp).

// The node of a node text that begins with a keyword and its parameter
// list; FALSE in *Matched when it begins with none.
TEXT_NODE NodeFromKeywordText(CONST CHAR16 *TextDeviceNode, OUT BOOLEAN *Matched);

}  // namespace ZelDevicePathText
