// HII packages (UEFI specification, chapter 33): package lists, package
// headers and the string package with its string blocks.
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
