// The "Fdt" variable and the platform's path list: outside data, read only
// within the size they come with.
#include "FdtPlatform.h"

#include <Guid/Fdt.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DxePcdLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

// Fetches the texts that name device trees and splits the list into single paths. Both readers
// check their data with this function and hand out a pool copy that the caller frees.
// FdtNextDevicePath has no size to stop at and relies on that check having been made.
BOOLEAN FdtIsTerminatedText(IN CONST VOID *Value, IN UINTN Size) {
  CONST UINT8 *Bytes = static_cast<CONST UINT8 *>(Value);
  // Looks at whole characters only, so an odd last byte is ignored: size 5 checks offsets 0 and 2.
  for (UINTN At = 0; At + sizeof(CHAR16) <= Size; At += sizeof(CHAR16)) {
    if (Bytes[At] == 0 && Bytes[At + 1] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Path points into the list, unterminated, and Length counts characters. "A;B" gives A, then B,
// then FALSE; "A;;B" has an empty path of length 0 in the middle.
BOOLEAN FdtNextDevicePath(IN OUT CONST CHAR16 **Position, OUT CONST CHAR16 **Path, OUT UINTN *Length) {
  CONST CHAR16 *Start = *Position;
  if (Start == NULL || *Start == 0) {
    return FALSE;
  }
  CONST CHAR16 *End = Start;
  while (*End != 0 && *End != u';') {
    End++;
  }
  *Path = Start;
  *Length = (UINTN)(End - Start);
  // After the last path (no ";" behind it) the list is used up.
  *Position = *End == u';' ? End + 1 : NULL;
  return TRUE;
}

EFI_STATUS ReadFdtVariable(OUT CHAR16 **Text) {
  UINTN Size = 0;
  // Asks with size 0 only to learn the size; any answer but "too small" counts as no variable.
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME), &gFdtVariableGuid, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR16> Value(static_cast<CHAR16 *>(AllocatePool(Size)));
  if (!Value) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME), &gFdtVariableGuid, NULL, &Size, Value.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Checked against the size from the second read, which is what was really delivered.
  if (!FdtIsTerminatedText(Value.Get(), Size)) {
    DEBUG((DEBUG_WARN, "The \"Fdt\" UEFI variable holds no terminated text; it is ignored.\n"));
    return EFI_NOT_FOUND;
  }
  *Text = Value.Take();
  return EFI_SUCCESS;
}

EFI_STATUS ReadFdtDevicePathList(OUT CHAR16 **List) {
  // Without the PCD service there is no list, not a failed driver.
  VOID *Pcd = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, NULL, &Pcd))) {
    DEBUG((DEBUG_WARN, "No PCD protocol: the platform's FDT device paths are not read.\n"));
    return EFI_NOT_FOUND;
  }
  // This memory belongs to the PCD service, so the caller gets a copy it may free.
  CONST VOID *Value = PcdLibGetPtr(kFdtDevicePathsToken);
  UINTN Size = PcdLibGetSize(kFdtDevicePathsToken);
  if (Value == NULL || !FdtIsTerminatedText(Value, Size)) {
    DEBUG((DEBUG_WARN, "The platform's FDT device paths hold no terminated text; they are ignored.\n"));
    return EFI_NOT_FOUND;
  }
  *List = static_cast<CHAR16 *>(AllocateCopyPool(Size, Value));
  return *List != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
