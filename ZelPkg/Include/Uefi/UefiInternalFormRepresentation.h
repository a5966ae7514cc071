// HII packages (UEFI specification, chapter 33): package lists, package
// headers, the string package with its string blocks, and the forms
// package with the IFR opcodes that make up forms.
#pragma once

#include <Uefi/DataTypes.h>

using EFI_HII_HANDLE = VOID *;
using EFI_STRING = CHAR16 *;
using EFI_STRING_ID = UINT16;
using EFI_IMAGE_ID = UINT16;

#pragma pack(push, 1)

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header");

// Length is 24 bits and includes the header; Type is the low byte of the
// word after it.
struct EFI_HII_PACKAGE_HEADER {
  UINT32 Length : 24;
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header");

#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// String package header; Language is a NUL-terminated 8-bit RFC 4646 tag
// that ends the header (HdrSize covers it).
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  CHAR8 Language[1];
};
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44, "string package header");
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) == 46, "string package header");

struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};

// String block types.
#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40

struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  CHAR16 StringText[1];
};

struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};

struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "skip2 block");

struct EFI_HII_SIBT_END_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};

struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4, "ext2 block");

// Font styles, as string font blocks and the HII font protocol carry them.
using EFI_HII_FONT_STYLE = UINT32;
#define EFI_HII_FONT_STYLE_NORMAL 0x00000000
#define EFI_HII_FONT_STYLE_BOLD 0x00000001
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000

// A font block of a string package: the font that string blocks with a
// font id refer to.
struct EFI_HII_SIBT_FONT_BLOCK {
  EFI_HII_SIBT_EXT2_BLOCK Header;
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontName[1];
};
static_assert(OFFSET_OF(EFI_HII_SIBT_FONT_BLOCK, FontId) == 4, "font block");
static_assert(OFFSET_OF(EFI_HII_SIBT_FONT_BLOCK, FontSize) == 5, "font block");
static_assert(OFFSET_OF(EFI_HII_SIBT_FONT_BLOCK, FontStyle) == 7, "font block");
static_assert(OFFSET_OF(EFI_HII_SIBT_FONT_BLOCK, FontName) == 11, "font block");

// The end package that closes every package list.
struct EFI_HII_PACKAGE_END_HEADER {
  EFI_HII_PACKAGE_HEADER Header;
};

// A GUID package: vendor data named by a GUID after the header.
struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20, "GUID package header");

// A forms package: the package header, then IFR opcodes back to back.
struct EFI_HII_FORM_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};

// A device-path package: the header, then the driver's device path.
struct EFI_HII_DEVICE_PATH_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
};

using EFI_QUESTION_ID = UINT16;
using EFI_FORM_ID = UINT16;
using EFI_VARSTORE_ID = UINT16;
using EFI_DEFAULT_ID = UINT16;

struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
static_assert(sizeof(EFI_HII_TIME) == 3 && sizeof(EFI_HII_DATE) == 4, "time and date values");

// Every IFR opcode starts with this header; Length counts the header and
// Scope opens a scope that an END opcode closes.
struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR opcode header");

#define EFI_IFR_FORM_OP 0x01
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_FORM_SET_OP 0x0E
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_DEFAULTSTORE_OP 0x5C

// Expression opcodes of the conditions above.
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONES_OP 0x53
#define EFI_IFR_ONE_OP 0x54

// Statement opcodes the browser reads inside forms and questions.
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_LOCKED_OP 0x5A
#define EFI_IFR_REFRESH_ID_OP 0x67
#define EFI_IFR_MODAL_TAG_OP 0x61

// The largest opcode the 7-bit length can describe.
#define EFI_IFR_MAX_OPCODE_LENGTH 0x7F

struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 VarOffset;  // the name string id for name/value varstores
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "question header");

// Question flags.
#define EFI_IFR_FLAG_READ_ONLY 0x01
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;  // low two bits: the number of class GUIDs that follow
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23, "form set");

struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6, "form");

// A form map: the form id, then method records.
struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
};
static_assert(sizeof(EFI_IFR_FORM_MAP) == 4, "form map");

struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};

struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "subtitle");
#define EFI_IFR_FLAGS_HORIZONTAL 0x01

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8, "text");

struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15, "action");

// The four forms of the cross-reference opcode, each extending the last.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF) == 15 && sizeof(EFI_IFR_REF2) == 17, "ref");
static_assert(sizeof(EFI_IFR_REF3) == 33 && sizeof(EFI_IFR_REF4) == 35, "ref");

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "checkbox");
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// The value range of a numeric or one-of question, in the width its flags
// choose.
union MINMAXSTEP_DATA {
  struct {
    UINT8 MinValue;
    UINT8 MaxValue;
    UINT8 Step;
  } u8;
  struct {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  struct {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
};
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "min, max and step");

// Numeric and one-of flags: the low two bits give the value width.
#define EFI_IFR_NUMERIC_SIZE 0x03
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};
static_assert(OFFSET_OF(EFI_IFR_NUMERIC, data) == 14 && OFFSET_OF(EFI_IFR_ONE_OF, data) == 14, "numeric and one-of");

struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16, "string");
#define EFI_IFR_STRING_MULTI_LINE 0x01

// MinSize and MaxSize count characters.
struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "password");

struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14 && sizeof(EFI_IFR_TIME) == 14, "date and time");
// Where a date or time keeps its value: the question's varstore, the
// machine's clock, or nowhere.
#define EFI_QF_DATE_STORAGE 0x30
#define EFI_QF_TIME_STORAGE 0x30
#define EFI_QF_STORAGE_NORMAL 0x00
#define EFI_QF_STORAGE_TIME 0x10
#define EFI_QF_STORAGE_WAIT 0x20

struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "ordered list");

// The value types of options and defaults.
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

// A reference question's value: where the reference leads.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22, "reference value");

union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 8, "IFR value");

struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(OFFSET_OF(EFI_IFR_ONE_OF_OPTION, Value) == 6, "one-of option");
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(OFFSET_OF(EFI_IFR_DEFAULT, Value) == 5, "default");

// A default store: the name of a set of defaults and the id defaults name.
struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "default store");
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001

// A condition's scope: its expression (postfix) comes first, then the
// statements it governs, up to the END that closes it.
struct EFI_IFR_SUPPRESS_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};

// True when the question's value equals Value (or one of ValueList).
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "ideqval");
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  UINT16 ValueList[1];
};
static_assert(OFFSET_OF(EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6, "ideqvallist");

// Compares two questions' values.
struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "ideqid");

// Pushes the value of a question.
struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "questionref1");

// A question (or form) inside this scope is read again every
// RefreshInterval seconds while shown.
struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  UINT8 RefreshInterval;
};
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "refresh");

// A question inside this scope is read again whenever an event of the
// group RefreshEventGroupId is signalled while it is shown.
struct EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "refresh id");

// A question whose value is checked on change (inconsistent-if), on
// submit (no-submit-if) or shows a warning: the error string, then the
// expression inside the scope.
struct EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
struct EFI_IFR_NO_SUBMIT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4 && sizeof(EFI_IFR_NO_SUBMIT_IF) == 4, "check conditions");
// The warning's string and how many seconds it stays (0: until ENTER).
struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  UINT8 TimeOut;
};
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "warning-if");

// A buffer varstore: its size and an 8-bit name run past the structure.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 Name[1];
};
static_assert(OFFSET_OF(EFI_IFR_VARSTORE, Name) == 22, "varstore");

struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "name/value varstore");

struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT8 Name[1];
};
static_assert(OFFSET_OF(EFI_IFR_VARSTORE_EFI, Name) == 26, "EFI varstore");

// A vendor opcode named by its GUID; its data follows.
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_GUID) == 18, "GUID opcode");

// The GUID of the extension opcodes pages use; a label marks where a form is
// updated at run time.
inline EFI_GUID gIfrExtensionGuid = {0x0f0b1735, 0x87a0, 0x4193, {0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce}};
#define EFI_IFR_EXTEND_OP_LABEL 0x00

struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Number;
};
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "label");

#pragma pack(pop)

// Font description used by the HII string and font protocols; FontName is a
// NUL-terminated name that runs past the structure.
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  CHAR16 FontName[1];
};
static_assert(OFFSET_OF(EFI_FONT_INFO, FontSize) == 4, "font info");
static_assert(OFFSET_OF(EFI_FONT_INFO, FontName) == 6, "font info");
