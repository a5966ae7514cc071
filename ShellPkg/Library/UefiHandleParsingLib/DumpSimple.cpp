// The dumps of loaded images, device paths, text output and the supported
// UEFI version.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/DriverSupportedEfiVersion.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextOut.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

namespace {

// Turns several simple protocols into pool-allocated text that the caller frees, with NULL for
// failure or nothing to show. Both device path dumps go through DumpPath, which fetches the
// protocol and leaves conversion and shortening to HandleParsingDevicePathText. The loaded image
// and text output dumps take their formats from the HII strings through InternalString and hold
// temporary strings in PoolText, so that early returns release them too.
CHAR16 *CopyWord(const CHAR16 *Word) {
  return (CHAR16 *)AllocateCopyPool(StrSize(Word), Word);
}

// Frees what it owns when the dump ends.
struct PoolText {
  CHAR16 *Text = nullptr;
  PoolText() = default;
  explicit PoolText(CHAR16 *Owned) : Text(Owned) {}
  // A copy would make two destructors free the same buffer.
  PoolText(const PoolText &) = delete;
  ~PoolText() {
    if (Text != nullptr) {
      FreePool(Text);
    }
  }
};

CHAR16 *DumpPath(EFI_HANDLE TheHandle, EFI_GUID *Protocol, BOOLEAN Verbose) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(
          gBS->OpenProtocol(TheHandle, Protocol, (VOID **)&Path, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  // Outside verbose mode the path is held to 30 characters. The text is a separate allocation, so
  // it outlives the CloseProtocol call below.
  CHAR16 *Text = HandleParsingDevicePathText(Path, Verbose, 30);
  gBS->CloseProtocol(TheHandle, Protocol, gImageHandle, NULL);
  return Text;
}

}  // namespace

CHAR16 *EFIAPI HandleParsingDevicePathText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN CONST BOOLEAN Verbose,
                                           IN CONST UINTN Length) {
  CHAR16 *Text = ConvertDevicePathToText(DevicePath, TRUE, TRUE);
  // Length counts characters without the NUL. Values below 2 leave no room for the two dots and
  // would make Length - 2 wrap around, so the text is then returned whole.
  if (Text == NULL || Verbose || StrLen(Text) <= Length || Length < 2) {
    return Text;
  }
  // Keeps the end of the path, its most specific part. With Length 30 and a text of 50 characters,
  // copying starts at character 22, and the two dots plus the last 28 characters make 30.
  CHAR16 *Short = CatSPrint(NULL, u"..%s", Text + StrLen(Text) - (Length - 2));
  FreePool(Text);
  return Short;
}

CHAR16 *EFIAPI HandleParsingDumpDevicePath(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  return DumpPath(TheHandle, &gEfiDevicePathProtocolGuid, Verbose);
}

CHAR16 *EFIAPI HandleParsingDumpImageDevicePath(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  return DumpPath(TheHandle, &gEfiLoadedImageDevicePathProtocolGuid, Verbose);
}

CHAR16 *EFIAPI HandleParsingDumpLoadedImage(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  ASSERT_NOT_NULL(TheHandle);
  if (!Verbose) {
    // A pool copy rather than the literal itself, so the caller can free the result in both modes.
    return CopyWord(u"LoadedImage");
  }
  PoolText Format(InternalString(STR_TEMPLATE_270));
  if (Format.Text == nullptr) {
    return NULL;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(TheHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  // Load options need not end in a NUL: show only the bytes they claim.
  UINTN OptionChars = Image->LoadOptions != NULL ? Image->LoadOptionsSize / sizeof(CHAR16) : 0;
  // The extra zeroed character supplies the terminator. A LoadOptionsSize of 7 gives 3 whole
  // characters, so 8 bytes are allocated and 6 copied; the odd byte is dropped.
  PoolText Options((CHAR16 *)AllocateZeroPool((OptionChars + 1) * sizeof(CHAR16)));
  if (Options.Text == nullptr) {
    return NULL;
  }
  if (OptionChars != 0) {
    CopyMem(Options.Text, Image->LoadOptions, OptionChars * sizeof(CHAR16));
  }
  PoolText Code(GetMemoryTypeName((UINT32)Image->ImageCodeType));
  PoolText Data(GetMemoryTypeName((UINT32)Image->ImageDataType));
  // The template shows handles and addresses with 32-bit "%x".
  return CatSPrint(NULL, (CONST CHAR16 *)Format.Text, Image->Revision, (UINT32)(UINTN)Image->ParentHandle,
                   (UINT32)(UINTN)Image->SystemTable, (UINT32)(UINTN)Image->DeviceHandle,
                   (UINT32)(UINTN)Image->FilePath, Image->LoadOptionsSize, (CONST CHAR16 *)Options.Text,
                   (UINT32)(UINTN)Image->ImageBase, Image->ImageSize, (CONST CHAR16 *)Code.Text,
                   (CONST CHAR16 *)Data.Text, (UINT32)(UINTN)Image->Unload);
}

CHAR16 *EFIAPI HandleParsingDumpTextOut(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  if (!Verbose) {
    return NULL;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Dev = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(TheHandle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Dev);
  ASSERT(!EFI_ERROR(Status));
  ASSERT_REPORTING(Dev != NULL && Dev->Mode != NULL, "Dev != ((void *) 0) && Dev->Mode != ((void *) 0)");
  // ASSERT may be compiled out, so the same conditions are tested again and end in a NULL result.
  if (EFI_ERROR(Status) || Dev == NULL || Dev->Mode == NULL) {
    return NULL;
  }
  // Allows 80 bytes, or 40 characters, for the header and for each mode: a MaxMode of 3 gives 320
  // bytes. Longer lines are cut by the size passed to UnicodeSPrint.
  UINTN Size = ((UINTN)Dev->Mode->MaxMode + 1) * 80;
  // The buffer must be zeroed: if the header string is missing, the loop still finds a valid empty
  // string to append to.
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(Size);
  if (Text == NULL) {
    return NULL;
  }
  PoolText Header(InternalString(STR_TEMPLATE_112));
  if (Header.Text != nullptr) {
    UnicodeSPrint(Text, Size, (CONST CHAR16 *)Header.Text, (UINT32)(UINTN)Dev, (UINT32)Dev->Mode->Attribute);
  }
  PoolText Line(InternalString(STR_TEMPLATE_113));
  CONST CHAR16 *LineFormat = Line.Text != nullptr ? Line.Text : u"";
  for (INT32 Mode = 0; Mode < Dev->Mode->MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    // A mode whose query fails keeps its line and shows -1 for both dimensions.
    INT32 ShownColumns = -1;
    INT32 ShownRows = -1;
    if (!EFI_ERROR(Dev->QueryMode(Dev, (UINTN)Mode, &Columns, &Rows))) {
      ShownColumns = (INT32)Columns;
      ShownRows = (INT32)Rows;
    }
    // Used is the byte length without the NUL, so the next line overwrites that NUL. With 10
    // characters present, StrSize is 22 and Used is 20, and writing resumes at character 10.
    UINTN Used = StrSize(Text) - sizeof(CHAR16);
    UnicodeSPrint(Text + Used / sizeof(CHAR16), Size - Used, LineFormat,
                  (UINT32)(Mode == Dev->Mode->Mode ? u'*' : u' '), Mode, ShownColumns, ShownRows);
  }
  return Text;
}

// Verbose has no effect here; the version is printed the same way in both modes.
CHAR16 *EFIAPI HandleParsingDumpSpecVersion(IN CONST EFI_HANDLE TheHandle, IN CONST BOOLEAN Verbose) {
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL *Version = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(TheHandle, &gEfiDriverSupportedEfiVersionProtocolGuid, (VOID **)&Version);
  ASSERT(!EFI_ERROR(Status));
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  // The size is in bytes: "0x" with eight digits and the NUL takes 22 of the 60.
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(60);
  if (Text != NULL) {
    UnicodeSPrint(Text, 60, u"0x%08x", Version->FirmwareVersion);
  }
  return Text;
}
