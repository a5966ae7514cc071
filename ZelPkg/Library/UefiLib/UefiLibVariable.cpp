// Reading a whole UEFI variable into a pool buffer of its own size.
#include <Guid/GlobalVariable.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

EFI_STATUS EFIAPI GetVariableAllocated(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, OUT VOID **Value,
                                       OUT UINTN *Size OPTIONAL) {
  ASSERT(Name != NULL);
  ASSERT(Guid != NULL);
  ASSERT(Value != NULL);

  *Value = NULL;
  if (Size != NULL) {
    *Size = 0;
  }

  CHAR16 *VariableName = const_cast<CHAR16 *>(Name);
  EFI_GUID *VendorGuid = const_cast<EFI_GUID *>(Guid);
  UINTN BufferSize = 0;
  EFI_STATUS Status = gRT->GetVariable(VariableName, VendorGuid, NULL, &BufferSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }

  VOID *Buffer = AllocatePool(BufferSize);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The variable may have changed between the two calls; the second call's
  // answer is the one that counts.
  Status = gRT->GetVariable(VariableName, VendorGuid, NULL, &BufferSize, Buffer);
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
  } else {
    *Value = Buffer;
  }
  if (Size != NULL) {
    *Size = BufferSize;
  }
  return Status;
}

EFI_STATUS EFIAPI GetGlobalVariableAllocated(IN CONST CHAR16 *Name, OUT VOID **Value, OUT UINTN *Size OPTIONAL) {
  return GetVariableAllocated(Name, &gEfiGlobalVariableGuid, Value, Size);
}
