// The HII protocols every module with strings or forms uses, located once.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>

EFI_HII_STRING_PROTOCOL *gHiiString = NULL;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = NULL;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = NULL;
EFI_HII_FONT_PROTOCOL *gHiiFont = NULL;
EFI_HII_IMAGE_PROTOCOL *gHiiImage = NULL;

EFI_STATUS EFIAPI UefiHiiServicesLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, NULL, (VOID **)&gHiiString);
  ASSERT_EFI_ERROR(Status);
  Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&gHiiDatabase);
  ASSERT_EFI_ERROR(Status);
  Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, (VOID **)&gHiiConfigRouting);
  ASSERT_EFI_ERROR(Status);
  // Font and image are optional: a platform without them leaves these NULL.
  gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, NULL, (VOID **)&gHiiFont);
  gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, NULL, (VOID **)&gHiiImage);
  return EFI_SUCCESS;
}
