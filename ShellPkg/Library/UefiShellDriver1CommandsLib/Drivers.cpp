// drivers: one row per driver-binding handle.
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/LoadedImage.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Prints a header and then one row for each handle that carries the driver binding protocol. The
// command line gives the language and the choice between the plain table and -sfo output; both
// pick a format string that is fetched once and reused for every row. A row is put together from
// the handle database, from the protocols found on the driver handle and from the path of the
// image it was loaded from. The helpers at the end answer one question about a handle each and
// have their own fallback when a protocol is absent.
constexpr SHELL_OPTION_ROW kDriversOptions[] = {{u"-sfo", OptionFlag}, {u"-l", OptionValue}, {NULL, OptionKindEnd}};
// Characters of a driver name in the plain table.
constexpr UINTN kNameColumn = 35;

SHELL_STATUS PrintDriver(IN EFI_HANDLE Driver, IN CONST CHAR8 *Language, IN BOOLEAN Sfo, IN CONST CHAR16 *Format) {
  UINTN Controllers = 0;
  UINTN Children = 0;
  // NULL in place of the handle buffer asks for the number alone, here and in the call for the
  // children.
  HandleParsingGetManagedHandles(Driver, NULL, HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER, &Controllers, NULL);
  HandleParsingGetDriverChildren(Driver, &Children, NULL);
  CONST CHAR16 *FullName = HandleParsingGetDriverName(Driver, Language);
  Zel::PoolPtr<CHAR16> ShortName;
  if (FullName != NULL && !Sfo) {
    // Room for 35 characters and the terminator, 36 in all. StrnCpyS copies at most 35, so a name
    // of 50 characters is cut to its first 35 and still ends properly. With -sfo the full name is
    // printed and no copy is made.
    ShortName.Reset((CHAR16 *)AllocateZeroPool((kNameColumn + 1) * sizeof(CHAR16)));
    if (!ShortName) {
      return SHELL_OUT_OF_RESOURCES;
    }
    StrnCpyS(ShortName.Get(), kNameColumn + 1, FullName, kNameColumn);
  }
  // The text is a fresh allocation that this owner frees; a driver without a path gives NULL and
  // is printed as an empty string.
  Zel::PoolPtr<CHAR16> ImagePath(DriversGetImagePath(Driver));
  // Children outweigh controllers: 2 controllers and 1 child give B, 2 controllers and no child
  // give D, and none of either gives a question mark.
  CONST CHAR16 Type = Children > 0 ? u'B' : (Controllers > 0 ? u'D' : u'?');
  // Both format strings are fed from this one argument list, so a change to its order or types has
  // to be made in both of them.
  ShellPrintFormat(-1, -1, Format, HandleParsingHandleToIndex(Driver), DriversGetVersion(Driver), Type,
                   DriversHasConfiguration(Driver) ? u'Y' : u'N', DriversHasDiagnostics(Driver) ? u'Y' : u'N',
                   Controllers, Children, Sfo ? FullName : ShortName.Get(), ImagePath ? ImagePath.Get() : u"");
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDrivers(IN CONST LIST_ENTRY *Package) {
  if (Driver1ArgumentCount(Package) > 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"drivers");
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"drivers", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  CONST BOOLEAN Sfo = ShellParamHasFlag(Package, u"-sfo");
  Zel::PoolPtr<CHAR16> Format(
      HiiGetString(gDriver1HiiHandle, Sfo ? STR_DRIVERS_ITEM_LINE_SFO : STR_DRIVERS_ITEM_LINE, Language.Get()));
  if (!Format) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (Sfo) {
    ShellPrintHiiString(-1, -1, Language.Get(), STR_GEN_SFO_HEADER, gDriver1HiiHandle, u"drivers");
  } else {
    ShellPrintHiiString(-1, -1, Language.Get(), STR_DRIVERS_HEADER_LINES, gDriver1HiiHandle);
  }
  Zel::PoolPtr<EFI_HANDLE> Drivers(HandleParsingLocateHandles(&gEfiDriverBindingProtocolGuid));
  // The array ends with a NULL handle. When there is no array at all, the header stands alone and
  // the command still succeeds.
  for (UINTN Index = 0; Drivers && Drivers[Index] != NULL; Index++) {
    Status = PrintDriver(Drivers[Index], Language.Get(), Sfo, Format.Get());
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
    if (ShellCheckExecutionBreak()) {
      return SHELL_ABORTED;
    }
  }
  return SHELL_SUCCESS;
}

}  // namespace

UINT32 DriversGetVersion(IN EFI_HANDLE Handle) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
  // An open with GET_PROTOCOL needs no matching close.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Binding == NULL) {
    // Stands for a version that could not be read, so the row is still printed.
    return 0xFFFFFFFF;
  }
  return Binding->Version;
}

BOOLEAN DriversHasConfiguration(IN EFI_HANDLE Handle) {
  return Driver1HasProtocol(Handle, &gEfiDriverConfigurationProtocolGuid);
}

BOOLEAN DriversHasDiagnostics(IN EFI_HANDLE Handle) {
  return Driver1HasProtocol(Handle, &gEfiDriverDiagnostics2ProtocolGuid) ||
         Driver1HasProtocol(Handle, &gEfiDriverDiagnosticsProtocolGuid);
}

// The caller owns the returned text and must free it. NULL means that the handle is no loaded
// image or that no full path could be built.
CHAR16 *DriversGetImagePath(IN EFI_HANDLE Handle) {
  Zel::OpenedProtocol<EFI_LOADED_IMAGE_PROTOCOL> Image;
  if (EFI_ERROR(Image.Open(Handle, &gEfiLoadedImageProtocolGuid, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path;
  Zel::OpenedProtocol<EFI_DEVICE_PATH_PROTOCOL> Device;
  if (!EFI_ERROR(Device.Open(Image->DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // FilePath covers only the part below the device, so it is appended to the path of the device
    // the image came from. Without a device path on that device, Path stays empty and the method
    // answers NULL.
    Path.Reset(AppendDevicePath(Device.Get(), Image->FilePath));
  }
  if (!Path) {
    return NULL;
  }
  // The shell's own file path is preferred; when the shell has none for this device path, the
  // device path itself is written out as text.
  CHAR16 *Text = gShellProtocol->GetFilePathFromDevicePath(Path.Get());
  return Text != NULL ? Text : ConvertDevicePathToText(Path.Get(), TRUE, TRUE);
}

SHELL_STATUS EFIAPI ShellCommandRunDrivers(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"drivers", kDriversOptions, Package);
  return Status == SHELL_SUCCESS ? RunDrivers(Package.Get()) : Status;
}
