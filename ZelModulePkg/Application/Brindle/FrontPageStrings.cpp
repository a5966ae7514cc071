// The application's string package and its simple font, registered on the
// image handle for the whole run.
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FrontPage.h"

EFI_HII_HANDLE gStringPackHandle = NULL;

namespace {

constexpr UINTN kFontPackageLength = 3484;
constexpr UINTN kGlyphRows = 19;

#pragma pack(push, 1)
// A narrow glyph of a simple font package (UEFI HII): the character, its
// attributes and 19 rows of 8 pixels, top first.
struct NARROW_GLYPH {
  CHAR16 Character;
  UINT8 Attributes;
  UINT8 Rows[kGlyphRows];
};
static_assert(sizeof(NARROW_GLYPH) == 22);

// The package as HiiAddPackages takes it: the list's length, then the
// package header (length and type 0x07), the glyph counts and the glyphs;
// the rest of the package is zero.
struct FONT_PACKAGE_LIST {
  UINT32 ListLength;
  UINT32 LengthAndType;
  UINT16 NarrowGlyphs;
  UINT16 WideGlyphs;
  NARROW_GLYPH Glyphs[8];
  UINT8 Rest[kFontPackageLength - 8 - 8 * sizeof(NARROW_GLYPH)];
};
#pragma pack(pop)
static_assert(sizeof(FONT_PACKAGE_LIST) == sizeof(UINT32) + kFontPackageLength);

// A few Hebrew letters the console font lacks.
constexpr FONT_PACKAGE_LIST kFontPackage = {
    sizeof(FONT_PACKAGE_LIST),
    kFontPackageLength | static_cast<UINT32>(EFI_HII_PACKAGE_SIMPLE_FONTS) << 24,
    8,
    0,
    {{0x05D0, 0, {0x00, 0x00, 0x00, 0x4e, 0x6e, 0x62, 0x32, 0x32, 0x3c, 0x68, 0x4c, 0x4c, 0x46, 0x76, 0x72}},
     {0x05D1, 0, {0x00, 0x00, 0x00, 0x78, 0x7c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x7e, 0x7e}},
     {0x05D2, 0, {0x00, 0x00, 0x00, 0x78, 0x7c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x1c, 0x3e, 0x66, 0x66}},
     {0x05D3, 0, {0x00, 0x00, 0x00, 0x7e, 0x7e, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c}},
     {0x05D4, 0, {0x00, 0x00, 0x00, 0x7c, 0x7e, 0x06, 0x06, 0x06, 0x06, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}},
     {0x05D5, 0, {0x00, 0x00, 0x00, 0x3c, 0x3c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c}},
     {0x05D6, 0, {0x00, 0x00, 0x00, 0x38, 0x38, 0x1e, 0x1e, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
     {0x0000, 0, {}}},
    {},
};

}  // namespace

EFI_HII_HANDLE RegisterApplicationStringPackage(VOID) {
  gStringPackHandle = HiiAddPackages(&gFrontPageStringPackageGuid, gImageHandle, BrindleStrings, NULL);
  return gStringPackHandle;
}

VOID UnregisterApplicationStringPackage(VOID) {
  if (gStringPackHandle != NULL) {
    HiiRemovePackages(gStringPackHandle);
    gStringPackHandle = NULL;
  }
}

CHAR16 *GetApplicationString(IN EFI_STRING_ID Id) {
  return HiiGetString(gStringPackHandle, Id, NULL);
}

EFI_HII_HANDLE RegisterFontPackage(VOID) {
  return HiiAddPackages(&gFrontPageFontPackageGuid, gImageHandle, &kFontPackage, NULL);
}
