// Shell library set-up: finding the shell's protocols (or the older shell's)
// for the running image and choosing the file functions to go through.
#include "UefiShellLibInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Finds the shell's protocols for the running image, keeps them in these globals and fills the
// file function table to match. A PCD decides whether the constructor does this at once or leaves
// it to ShellLibInitialize, which first releases earlier finds through the destructor.
// ShellLibLocateInterfaces tries the current shell first and turns to the older one when either
// half of the pair is missing. It succeeds only when one pair is complete.
EFI_SHELL_PROTOCOL *gShellProtocol = NULL;
EFI_SHELL_PARAMETERS_PROTOCOL *gShellParameters = NULL;
EFI_SHELL_ENVIRONMENT2 *mEfiShellEnvironment2 = NULL;
// NULL while the environment came from the image's own handle, otherwise the handle it was found
// on; the destructor needs it to close the protocol.
EFI_HANDLE mEfiShellEnvironment2Handle = NULL;
EFI_SHELL_INTERFACE *mEfiShellInterface = NULL;
// Filled only at the end of a successful locate; neither the constructor nor the destructor clears
// it.
SHELL_FILE_FUNCTIONS FileFunctionMap = {};

EFI_STATUS EFIAPI ShellLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The constructor can run more than once in a process, as the test fixtures do, so it cannot
  // rely on the static initializers.
  gShellProtocol = NULL;
  gShellParameters = NULL;
  mEfiShellEnvironment2 = NULL;
  mEfiShellEnvironment2Handle = NULL;
  mEfiShellInterface = NULL;
  InternalShellLibForgetCollation();
  if (PcdGetBool(PcdShellLibAutoInitialize)) {
    return ShellLibLocateInterfaces(ImageHandle, SystemTable);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShellLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) SystemTable;
  // Each pointer is cleared after its close, so calling the destructor again does nothing.
  if (mEfiShellEnvironment2 != NULL) {
    gBS->CloseProtocol(mEfiShellEnvironment2Handle == NULL ? ImageHandle : mEfiShellEnvironment2Handle,
                       &gShellEnvironment2Guid, ImageHandle, NULL);
    mEfiShellEnvironment2 = NULL;
    mEfiShellEnvironment2Handle = NULL;
  }
  if (mEfiShellInterface != NULL) {
    gBS->CloseProtocol(ImageHandle, &gShellInterfaceGuid, ImageHandle, NULL);
    mEfiShellInterface = NULL;
  }
  if (gShellProtocol != NULL) {
    gBS->CloseProtocol(ImageHandle, &gEfiShellProtocolGuid, ImageHandle, NULL);
    gShellProtocol = NULL;
  }
  if (gShellParameters != NULL) {
    gBS->CloseProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, ImageHandle, NULL);
    gShellParameters = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShellLibInitialize(VOID) {
  // With automatic set-up the constructor has already done the search.
  if (PcdGetBool(PcdShellLibAutoInitialize)) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = ShellLibDestructor(gImageHandle, gST);
  ASSERT_EFI_ERROR(Status);
  return ShellLibLocateInterfaces(gImageHandle, gST);
}

// Tries the image's own handle, then every handle carrying the protocol. An instance is accepted
// only if its SESGuid equals the extension GUID; having the protocol GUID is not enough.
EFI_STATUS FindOldShellEnvironment(IN EFI_HANDLE ImageHandle) {
  EFI_STATUS Status = gBS->OpenProtocol(ImageHandle, &gShellEnvironment2Guid, (VOID **)&mEfiShellEnvironment2,
                                        ImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status) && CompareGuid(&mEfiShellEnvironment2->SESGuid, &gShellEnvironment2ExtensionGuid)) {
    mEfiShellEnvironment2Handle = NULL;
    return EFI_SUCCESS;
  }
  // The open may have succeeded on an instance with another SESGuid, so the pointer is dropped
  // before the wider search.
  mEfiShellEnvironment2 = NULL;

  UINTN BufferSize = 0;
  EFI_HANDLE *Buffer = NULL;
  // The call with size 0 asks for the space needed. If no handle has the protocol, the error falls
  // through and becomes the result.
  Status = gBS->LocateHandle(ByProtocol, &gShellEnvironment2Guid, NULL, &BufferSize, Buffer);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Buffer = (EFI_HANDLE *)AllocateZeroPool(BufferSize);
    if (Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gBS->LocateHandle(ByProtocol, &gShellEnvironment2Guid, NULL, &BufferSize, Buffer);
  }
  if (!EFI_ERROR(Status) && Buffer != NULL) {
    // Without this, the success of LocateHandle would be returned even when no candidate matches.
    Status = EFI_NOT_FOUND;
    // BufferSize is in bytes: 24 with 8-byte handles means three entries.
    for (UINTN Index = 0; Index < BufferSize / sizeof(EFI_HANDLE); ++Index) {
      EFI_SHELL_ENVIRONMENT2 *Candidate = NULL;
      if (!EFI_ERROR(gBS->OpenProtocol(Buffer[Index], &gShellEnvironment2Guid, (VOID **)&Candidate, ImageHandle, NULL,
                                       EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
          CompareGuid(&Candidate->SESGuid, &gShellEnvironment2ExtensionGuid)) {
        mEfiShellEnvironment2 = Candidate;
        mEfiShellEnvironment2Handle = Buffer[Index];
        Status = EFI_SUCCESS;
        break;
      }
    }
  }
  if (Buffer != NULL) {
    FreePool(Buffer);
  }
  return Status;
}

EFI_STATUS ShellLibLocateInterfaces(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) SystemTable;
  EFI_STATUS Status = gBS->OpenProtocol(ImageHandle, &gEfiShellProtocolGuid, (VOID **)&gShellProtocol, ImageHandle,
                                        NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    // The shell protocol may be taken from any handle when the image has none of its own.
    Status = gBS->LocateProtocol(&gEfiShellProtocolGuid, NULL, (VOID **)&gShellProtocol);
    if (EFI_ERROR(Status)) {
      gShellProtocol = NULL;
    }
  }
  // There is no wider search here, since the parameters describe this image's own command line.
  Status = gBS->OpenProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&gShellParameters, ImageHandle,
                             NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    gShellParameters = NULL;
  }

  if (gShellProtocol == NULL || gShellParameters == NULL) {
    Status = FindOldShellEnvironment(ImageHandle);
    if (EFI_ERROR(Status)) {
      // A miss is logged but not returned; the pair check below gives the verdict.
      DEBUG((DEBUG_ERROR, "Status: 0x%08x\r\n", (UINT32)Status));
      mEfiShellEnvironment2 = NULL;
    }
    Status = gBS->OpenProtocol(ImageHandle, &gShellInterfaceGuid, (VOID **)&mEfiShellInterface, ImageHandle, NULL,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (EFI_ERROR(Status)) {
      mEfiShellInterface = NULL;
    }
  }

  // Halves of different shells do not add up: a shell protocol with only the older interface still
  // ends in EFI_NOT_FOUND.
  BOOLEAN OldPair = mEfiShellEnvironment2 != NULL && mEfiShellInterface != NULL;
  BOOLEAN NewPair = gShellProtocol != NULL && gShellParameters != NULL;
  if (!OldPair && !NewPair) {
    return EFI_NOT_FOUND;
  }

  // This tests the protocol and not NewPair, so even with an older pair in use a shell protocol
  // that was found supplies the file functions.
  if (gShellProtocol != NULL) {
    FileFunctionMap.GetFileInfo = gShellProtocol->GetFileInfo;
    FileFunctionMap.SetFileInfo = gShellProtocol->SetFileInfo;
    FileFunctionMap.ReadFile = gShellProtocol->ReadFile;
    FileFunctionMap.WriteFile = gShellProtocol->WriteFile;
    FileFunctionMap.CloseFile = gShellProtocol->CloseFile;
    FileFunctionMap.DeleteFile = gShellProtocol->DeleteFile;
    FileFunctionMap.GetFilePosition = gShellProtocol->GetFilePosition;
    FileFunctionMap.SetFilePosition = gShellProtocol->SetFilePosition;
    FileFunctionMap.FlushFile = gShellProtocol->FlushFile;
    FileFunctionMap.GetFileSize = gShellProtocol->GetFileSize;
  } else {
    FileFunctionMap.GetFileInfo = FileHandleGetInfo;
    FileFunctionMap.SetFileInfo = FileHandleSetInfo;
    FileFunctionMap.ReadFile = FileHandleRead;
    FileFunctionMap.WriteFile = FileHandleWrite;
    FileFunctionMap.CloseFile = FileHandleClose;
    FileFunctionMap.DeleteFile = FileHandleDelete;
    FileFunctionMap.GetFilePosition = FileHandleGetPosition;
    FileFunctionMap.SetFilePosition = FileHandleSetPosition;
    FileFunctionMap.FlushFile = FileHandleFlush;
    FileFunctionMap.GetFileSize = FileHandleGetSize;
  }
  return EFI_SUCCESS;
}
