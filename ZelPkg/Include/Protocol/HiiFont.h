// HII font protocol (UEFI specification, HII protocols): drawing strings
// with the fonts of the HII database.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/HiiImage.h>

// Draws text into bitmaps or onto the screen, and looks up glyphs and fonts. StringToImage takes
// the text itself, StringIdToImage a string id with its package list and language, and both share
// the flags, the font description and the row results. GetFontInfo walks the fonts that match a
// description. EFI_FONT_DISPLAY_INFO ties the calls together: it carries the colours, the font and
// the mask that says how strictly to match.
inline EFI_GUID gEfiHiiFontProtocolGuid = {
    0xe9ca4775, 0x8657, 0x47fc, {0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24}};

struct EFI_HII_FONT_PROTOCOL;

using EFI_FONT_HANDLE = VOID *;

using EFI_HII_OUT_FLAGS = UINT32;
#define EFI_HII_OUT_FLAG_CLIP 0x00000001
#define EFI_HII_OUT_FLAG_WRAP 0x00000002
// The two CLEAN flags refine EFI_HII_OUT_FLAG_CLIP and need it set: they leave out a whole row or
// character that would be cut, where CLIP alone draws part of it.
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040
// Changes the meaning of Blt: the image then names a screen to draw on instead of holding a
// bitmap.
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

// Which parts of an EFI_FONT_DISPLAY_INFO the caller leaves to the system
// or lets the font search relax.
using EFI_FONT_INFO_MASK = UINT32;
#define EFI_FONT_INFO_SYS_FONT 0x00000001
#define EFI_FONT_INFO_SYS_SIZE 0x00000002
#define EFI_FONT_INFO_SYS_STYLE 0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE 0x00001000
#define EFI_FONT_INFO_RESTYLE 0x00002000
// For the font, the size and the style alike, the SYS bit and the ANY bit exclude each other,
// since one fixes the choice and the other leaves it open.
#define EFI_FONT_INFO_ANY_FONT 0x00010000
#define EFI_FONT_INFO_ANY_SIZE 0x00020000
#define EFI_FONT_INFO_ANY_STYLE 0x00040000

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  // Has to stay last, as the font name at its end runs on past the declared size; allocate room
  // for the whole name.
  EFI_FONT_INFO FontInfo;
};
static_assert(OFFSET_OF(EFI_FONT_DISPLAY_INFO, BackgroundColor) == 4, "font display info");
static_assert(OFFSET_OF(EFI_FONT_DISPLAY_INFO, FontInfoMask) == 8, "font display info");
static_assert(OFFSET_OF(EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "font display info");

struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};
static_assert(sizeof(EFI_HII_ROW_INFO) == 5 * sizeof(UINTN), "row info");

// With *Blt NULL the call allocates the image; that image and *RowInfoArray are then the caller's
// to free. ColumnInfoArray is the caller's own array, with an entry for each character of String.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_TO_IMAGE)(IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags,
                                                    IN CONST EFI_STRING String,
                                                    IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
                                                    IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY,
                                                    OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
                                                    OUT UINTN *RowInfoArraySize OPTIONAL,
                                                    OUT UINTN *ColumnInfoArray OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_ID_TO_IMAGE)(
    IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags, IN EFI_HII_HANDLE PackageList,
    IN EFI_STRING_ID StringId, IN CONST CHAR8 *Language, IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
    IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY, OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
    OUT UINTN *RowInfoArraySize OPTIONAL, OUT UINTN *ColumnInfoArray OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_GLYPH)(IN CONST EFI_HII_FONT_PROTOCOL *This, IN CHAR16 Char,
                                              IN CONST EFI_FONT_DISPLAY_INFO *StringInfo, OUT EFI_IMAGE_OUTPUT **Blt,
                                              OUT UINTN *Baseline OPTIONAL);
// A NULL *FontHandle starts the search, and passing the returned handle back goes on to the next
// match.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_FONT_INFO)(IN CONST EFI_HII_FONT_PROTOCOL *This,
                                                  IN OUT EFI_FONT_HANDLE *FontHandle,
                                                  IN CONST EFI_FONT_DISPLAY_INFO *StringInfoIn OPTIONAL,
                                                  OUT EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                                  IN CONST EFI_STRING String OPTIONAL);

struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 4 * sizeof(VOID *), "font protocol");
