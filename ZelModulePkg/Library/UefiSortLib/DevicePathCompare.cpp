// Device paths compared by their text form, without regard to case.
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SortLib.h>

#include "UefiSortLibInternal.h"

// Orders two device paths for sorting. Each argument points to an element that itself holds a path
// pointer, hence the double indirection. NULL paths come first and equal each other; other paths
// are converted to text, compared through the collation protocol's case-insensitive StriColl, and
// both texts are freed before returning.
INTN EFIAPI DevicePathCompare(IN CONST VOID *Buffer1, IN CONST VOID *Buffer2) {
  CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath1 = *(CONST EFI_DEVICE_PATH_PROTOCOL * CONST *)Buffer1;
  CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath2 = *(CONST EFI_DEVICE_PATH_PROTOCOL * CONST *)Buffer2;
  if (DevicePath1 == NULL) {
    return DevicePath2 == NULL ? 0 : -1;
  }
  if (DevicePath2 == NULL) {
    return 1;
  }

  EFI_UNICODE_COLLATION_PROTOCOL *Collation = InternalSortLibCollation();
  CHAR16 *Text1 = ConvertDevicePathToText(DevicePath1, FALSE, FALSE);
  CHAR16 *Text2 = ConvertDevicePathToText(DevicePath2, FALSE, FALSE);
  INTN Result;
  if (Text1 == NULL) {
    Result = -1;
  } else if (Text2 == NULL) {
    Result = 1;
  } else {
    Result = Collation->StriColl(Collation, Text1, Text2);
  }
  if (Text1 != NULL) {
    FreePool(Text1);
  }
  if (Text2 != NULL) {
    FreePool(Text2);
  }
  return Result;
}
