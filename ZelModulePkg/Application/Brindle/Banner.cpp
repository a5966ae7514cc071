// The front page's banner lines: product, processor, firmware and memory
// from SMBIOS, and the platform's own lines 4 and 5.
#include <Library/DxePcdLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

#include "FrontPage.h"

namespace {

// Sets banner string Id of line Line to String (its current text when
// String is NULL) after the platform's customisation.
VOID SetBannerString(IN EFI_STRING_ID Id, IN UINTN Line, IN BOOLEAN Left, IN CHAR16 *String) {
  CHAR16 *Text = String != NULL ? String : HiiGetString(gFrontPageHiiHandle, Id, NULL);
  CustomizeBannerString(Line, Left, &Text);
  if (Text != NULL) {
    HiiSetString(gFrontPageHiiHandle, Id, Text, NULL);
    FreePool(Text);
  }
}

// Hands a pool string on to SetBannerString, which frees it.
CHAR16 *Handed(IN CHAR16 **String) {
  CHAR16 *Text = *String;
  *String = NULL;
  return Text;
}

}  // namespace

VOID CustomizeBannerString(IN UINTN Line, IN BOOLEAN Left, IN OUT CHAR16 **String) {
  if (Line != 5 || !Left || !PcdLibGetBool(FRONT_PAGE_TEST_KEY_TOKEN)) {
    return;
  }
  if (*String != NULL) {
    FreePool(*String);
  }
  *String = GetApplicationString(STR_TEST_KEY_USED);
}

VOID ConvertProcessorSpeedToString(IN UINT16 Frequency, IN UINT16 Exponent, OUT CHAR16 **String) {
  UINT32 MegaHertz = 0;
  if (Exponent >= 6) {
    MegaHertz = Frequency;
    for (UINT16 Power = 6; Power < Exponent; ++Power) {
      MegaHertz *= 10;
    }
  }
  constexpr UINTN Size = 32;
  *String = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (*String != NULL) {
    UnicodeSPrint(*String, Size, u"%d.%02d GHz", MegaHertz / 1000, (MegaHertz % 1000) / 10);
  }
}

VOID ConvertMemorySizeToString(IN UINT32 MegaBytes, OUT CHAR16 **String) {
  constexpr UINTN Size = 36;
  *String = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (*String != NULL) {
    UnicodeSPrint(*String, Size, u"%d MB RAM", MegaBytes);
  }
}

VOID UpdateFrontPageBannerStrings(VOID) {
  SetBannerString(STR_CUSTOMIZE_BANNER_LINE4_LEFT, 4, TRUE, NULL);
  SetBannerString(STR_CUSTOMIZE_BANNER_LINE4_RIGHT, 4, FALSE, NULL);
  SetBannerString(STR_CUSTOMIZE_BANNER_LINE5_LEFT, 5, TRUE, NULL);
  SetBannerString(STR_CUSTOMIZE_BANNER_LINE5_RIGHT, 5, FALSE, NULL);

  FRONT_PAGE_SMBIOS_BANNER Banner = {};
  SMBIOS_TABLE_VIEW Table;
  // The protocol serves the platform's records; without it, the table the
  // configuration table publishes is read directly.
  if (!ReadSmbiosProtocolBanner(&Banner) && PublishedSmbiosTable(&Table)) {
    ReadSmbiosBanner(Table, &Banner);
  }
  SetBannerString(STR_PRODUCT_NAME, 1, TRUE, Handed(&Banner.ProductName));
  SetBannerString(STR_PROCESSOR_VERSION, 2, TRUE, Handed(&Banner.ProcessorVersion));
  SetBannerString(STR_PROCESSOR_SPEED, 2, FALSE, Handed(&Banner.ProcessorSpeed));
  SetBannerString(STR_FIRMWARE_VERSION, 3, TRUE, Handed(&Banner.FirmwareVersion));
  CHAR16 *Memory = NULL;
  if (Banner.Found) {
    ConvertMemorySizeToString(static_cast<UINT32>(Banner.MemoryMegaBytes), &Memory);
  }
  SetBannerString(STR_MEMORY_SIZE, 3, FALSE, Memory);
}
