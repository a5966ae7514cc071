// dh: dumps handles with the protocols on them, and the driver-model view.
#include <Library/DevicePathLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverConfiguration2.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// -p and -l take the next argument as their value; -v and -verbose mean the same and are merged in
// RunDh.
constexpr SHELL_OPTION_ROW kDhOptions[] = {{u"-p", OptionValue},      {u"-d", OptionFlag},   {u"-v", OptionFlag},
                                           {u"-verbose", OptionFlag}, {u"-sfo", OptionFlag}, {u"-l", OptionValue},
                                           {NULL, OptionKindEnd}};

// The choices of one run, handed down together. Language is borrowed from the caller's buffer, so
// a DhOptions must not outlive it. The order of the fields matters, because the structure is
// filled by position.
struct DhOptions {
  BOOLEAN Verbose;
  BOOLEAN Sfo;
  CONST CHAR8 *Language;
  BOOLEAN DriverInfo;
};

// Appends Text to a growing pool string; FALSE when it cannot grow.
BOOLEAN Append(IN OUT Zel::PoolPtr<CHAR16> &String, IN OUT UINTN &Size, IN CONST CHAR16 *Text) {
  // The buffer may move when it grows, so the holder gives it up for the call and takes the new
  // pointer afterwards. On failure the old text is freed and String is left empty, so a caller
  // cannot go on with half a text.
  CHAR16 *Grown = String.Take();
  if (ShellStrAppendGrow(&Grown, &Size, Text, 0) == NULL) {
    if (Grown != NULL) {
      FreePool(Grown);
    }
    return FALSE;
  }
  String.Reset(Grown);
  return TRUE;
}

CONST CHAR16 *YesNo(IN BOOLEAN Value) {
  return Value ? u"YES" : u"NO";
}

// A controller's or a parent's name from GetDeviceName, "<Unknown>" when
// there is none; the lookup's result is kept for the caller.
EFI_STATUS DeviceName(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, OUT Zel::PoolPtr<CHAR16> &Name) {
  return gShellProtocol->GetDeviceName(Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                       (CHAR8 *)Language, Name.Out());
}

// A driver's name for the lists of the driver-model view: its component
// name, else its image's file path, else "<Unknown>".
VOID PrintDriverLine(IN EFI_STRING_ID Line, IN EFI_HANDLE Driver, IN CONST CHAR8 *Language) {
  Zel::PoolPtr<CHAR16> Name;
  // The name is tested as well as the status, because DhGetComponentDriverName can succeed without
  // giving a name.
  if (EFI_ERROR(DhGetComponentDriverName(Driver, Language, Name.Out())) || !Name) {
    DhGetImageFileText(Driver, Name.Out());
  }
  ShellPrintHiiString(-1, -1, NULL, Line, gDriver1HiiHandle, HandleParsingHandleToIndex(Driver),
                      Name ? Name.Get() : u"<Unknown>");
}

// One device line of a list; a device without a name shows "<Unknown>" and
// the view goes on.
VOID PrintDeviceLine(IN EFI_STRING_ID Line, IN EFI_HANDLE Handle, IN CONST CHAR8 *Language) {
  Zel::PoolPtr<CHAR16> Name;
  // The status can be ignored, since an empty Name already selects the fallback text.
  DeviceName(Handle, Language, Name);
  ShellPrintHiiString(-1, -1, NULL, Line, gDriver1HiiHandle, HandleParsingHandleToIndex(Handle),
                      Name ? Name.Get() : u"<Unknown>");
}

// An owned handle array with its length. Count starts at 0, so a lookup that fails without writing
// it reads as an empty list and the loops do nothing.
struct HandleList {
  Zel::PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
};

// The controller part of the view, for a handle that has drivers, parents
// or children.
VOID PrintControllerInfo(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language) {
  HandleList Drivers, Parents, Children;
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER, &Drivers.Count,
                                 Drivers.Handles.Out());
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_PARENT, &Parents.Count, Parents.Handles.Out());
  HandleParsingGetChildControllers(Handle, &Children.Count, Children.Handles.Out());
  // Handles without any of these relations, such as plain service handles, print nothing here.
  if (Drivers.Count == 0 && Parents.Count == 0 && Children.Count == 0) {
    return;
  }
  // These two answers are about protocols on the handle itself, unlike the devices command, which
  // asks the drivers that manage it.
  CONST BOOLEAN Configuration = Driver1HasProtocol(Handle, &gEfiDriverConfigurationProtocolGuid) ||
                                Driver1HasProtocol(Handle, &gEfiDriverConfiguration2ProtocolGuid);
  CONST BOOLEAN Diagnostics = Driver1HasProtocol(Handle, &gEfiDriverDiagnosticsProtocolGuid) ||
                              Driver1HasProtocol(Handle, &gEfiDriverDiagnostics2ProtocolGuid);
  Zel::PoolPtr<CHAR16> Name;
  DeviceName(Handle, Language, Name);
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER1, gDriver1HiiHandle, Name ? Name.Get() : u"<Unknown>");
  Zel::PoolPtr<CHAR16> PathText;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  // Opened with GET_PROTOCOL, which just fetches the interface and needs no matching close.
  // Without a device path PathText stays empty and "<None>" is shown.
  if (!EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path, gImageHandle, NULL,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    PathText.Reset(ConvertDevicePathToText(Path, TRUE, FALSE));
  }
  // The parent count is tested first, so a root with children is shown as ROOT and not as BUS.
  CONST CHAR16 *Type = Parents.Count == 0 ? u"ROOT" : (Children.Count > 0 ? u"BUS" : u"DEVICE");
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER2, gDriver1HiiHandle, PathText ? PathText.Get() : u"<None>",
                      Type, YesNo(Configuration), YesNo(Diagnostics));
  // The heading itself carries "<None>" when the list is empty; otherwise it gets an empty text
  // and the entries follow. The parents and children below work the same way.
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER3, gDriver1HiiHandle, Drivers.Count == 0 ? u"<None>" : u"");
  for (UINTN Index = 0; Index < Drivers.Count; Index++) {
    PrintDriverLine(STR_DH_OUTPUT_DRIVER4, Drivers.Handles[Index], Language);
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER5, gDriver1HiiHandle, Parents.Count == 0 ? u"<None>" : u"");
  for (UINTN Index = 0; Index < Parents.Count; Index++) {
    PrintDeviceLine(STR_DH_OUTPUT_DRIVER5B, Parents.Handles[Index], Language);
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER6, gDriver1HiiHandle, Children.Count == 0 ? u"<None>" : u"");
  for (UINTN Index = 0; Index < Children.Count; Index++) {
    PrintDeviceLine(STR_DH_OUTPUT_DRIVER6B, Children.Handles[Index], Language);
  }
}

// The driver part of the view: the name, image and type of the driver, then the controllers it
// manages with the children it made on each. A handle can have both this part and the controller
// part.
VOID PrintDriverInfo(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
  // A handle without a driver binding is not a driver, so this part is left out without a message.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return;
  }
  HandleList Controllers;
  HandleParsingGetManagedHandles(Handle, NULL, HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER, &Controllers.Count,
                                 Controllers.Handles.Out());
  // The children are counted ahead of the listing because the type line, printed before the
  // controllers, depends on the total.
  UINTN TotalChildren = 0;
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    UINTN Count = 0;
    HandleParsingGetManagedHandles(Handle, Controllers.Handles[Index], HANDLE_REL_DEVICE | HANDLE_REL_CHILD, &Count,
                                   NULL);
    TotalChildren += Count;
  }
  Zel::PoolPtr<CHAR16> Name;
  DhGetComponentDriverName(Handle, Language, Name.Out());
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER6B, gDriver1HiiHandle, HandleParsingHandleToIndex(Handle),
                      Name ? Name.Get() : u"<Unknown>");
  Zel::PoolPtr<CHAR16> Image;
  DhGetImageFileText(Handle, Image.Out());
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER7, gDriver1HiiHandle, Image ? Image.Get() : u"<Unknown>");
  // A driver that made children is a bus driver. Two controllers with 0 and 3 children give "Bus",
  // two without children give "Device", and with no controller at all the type cannot be told.
  CONST CHAR16 *Type = TotalChildren > 0 ? u"Bus" : (Controllers.Count > 0 ? u"Device" : u"<Unknown>");
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER8, gDriver1HiiHandle, Binding->Version, Type,
                      YesNo(Driver1HasProtocol(Handle, &gEfiDriverConfigurationProtocolGuid) ||
                            Driver1HasProtocol(Handle, &gEfiDriverConfiguration2ProtocolGuid)),
                      YesNo(Driver1HasProtocol(Handle, &gEfiDriverDiagnosticsProtocolGuid) ||
                            Driver1HasProtocol(Handle, &gEfiDriverDiagnostics2ProtocolGuid)));
  if (Controllers.Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER6, gDriver1HiiHandle, u"None");
    return;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_DRIVER6, gDriver1HiiHandle, u"");
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    EFI_HANDLE Controller = Controllers.Handles[Index];
    PrintDeviceLine(STR_DH_OUTPUT_DRIVER9, Controller, Language);
    HandleList Children;
    // Asked again, this time for the handles themselves; the first round fetched just the numbers.
    // Children is local to the pass, so its buffer is freed before the next controller.
    HandleParsingGetManagedHandles(Handle, Controller, HANDLE_REL_DEVICE | HANDLE_REL_CHILD, &Children.Count,
                                   Children.Handles.Out());
    for (UINTN Child = 0; Child < Children.Count; Child++) {
      PrintDeviceLine(STR_DH_OUTPUT_DRIVER6B, Children.Handles[Child], Language);
    }
  }
}

SHELL_STATUS PrintProtocolHandles(IN CONST CHAR16 *Name, IN CONST DhOptions &Options) {
  EFI_GUID *Guid = NULL;
  if (EFI_ERROR(HandleParsingGetGuidFromName(Name, Options.Language, &Guid))) {
    ShellPrintHiiString(-1, -1, NULL, STR_DH_NO_GUID_FOUND, gDriver1HiiHandle, Name);
    return SHELL_INVALID_PARAMETER;
  }
  // If no handle carries the protocol the list is NULL, which DhPrintHandleList accepts: nothing
  // is printed and the result is success.
  Zel::PoolPtr<EFI_HANDLE> Handles(HandleParsingLocateHandles(Guid));
  return DhPrintHandleList(Handles.Get(), Options.Verbose, Options.Sfo, Options.Language, Options.DriverInfo);
}

// Chooses between three views: the handles with the protocol given by -p, one handle given by
// number, or the whole list. -p and a handle exclude each other. Language owns the text that
// Options points to and stays alive until the printing is done.
SHELL_STATUS RunDh(IN CONST LIST_ENTRY *Package) {
  if (Driver1ArgumentCount(Package) > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"dh");
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"dh", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  CONST DhOptions Options = {(BOOLEAN)(ShellParamHasFlag(Package, u"-v") || ShellParamHasFlag(Package, u"-verbose")),
                             ShellParamHasFlag(Package, u"-sfo"), Language.Get(), ShellParamHasFlag(Package, u"-d")};
  CONST CHAR16 *Text = ShellParamGetPositional(Package, 1);
  // The flag is tested before its value, so that -p without a name gets its own message instead of
  // falling through to the full list.
  if (ShellParamHasFlag(Package, u"-p")) {
    if (Text != NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"dh");
      return SHELL_INVALID_PARAMETER;
    }
    CONST CHAR16 *Protocol = ShellParamGetValue(Package, u"-p");
    if (Protocol == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, u"dh", u"-p");
      return SHELL_INVALID_PARAMETER;
    }
    return PrintProtocolHandles(Protocol, Options);
  }
  if (Text != NULL) {
    EFI_HANDLE Handle = Driver1HandleFromText(Text);
    if (Handle == NULL) {
      Driver1PrintHandleNotFound(u"dh", Text);
      return SHELL_INVALID_PARAMETER;
    }
    // Multiple is FALSE for a single handle, which selects the layout with one protocol per line
    // and the handle's address.
    return DhPrintHandle(Handle, Options.Verbose, Options.Sfo, Options.Language, Options.DriverInfo, FALSE);
  }
  return DhPrintAllHandles(Options.Sfo, Options.Verbose, Options.Language, Options.DriverInfo);
}

}  // namespace

// Joins the names of the protocols on Handle, with their details if wanted, into a new pool string
// that the caller frees. NULL stands for no protocols, no text for any of them, or lack of memory,
// and the callers here print an empty text for it.
CHAR16 *DhBuildProtocolList(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, IN CONST CHAR16 *Separator,
                            IN BOOLEAN Verbose, IN BOOLEAN WithDetails) {
  EFI_GUID **GuidBuffer = NULL;
  UINTN GuidCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &GuidBuffer, &GuidCount))) {
    return NULL;
  }
  // Frees the array alone; the GUIDs it points to belong to the firmware.
  Zel::PoolPtr<EFI_GUID *> Guids(GuidBuffer);
  Zel::PoolPtr<CHAR16> Text;
  UINTN Size = 0;
  for (UINTN Index = 0; Index < GuidCount; Index++) {
    Zel::PoolPtr<CHAR16> Name(HandleParsingGetGuidName(Guids[Index], Language));
    if (Name) {
      // The separator goes in front of a name once there is text before it. %H and %N switch the
      // shell's highlighting on and off around the name.
      if ((Text && !Append(Text, Size, Separator)) || !Append(Text, Size, u"%H") || !Append(Text, Size, Name.Get()) ||
          !Append(Text, Size, u"%N")) {
        return NULL;
      }
    }
    // Without details the result is just the names: for A and B with the separator ";" it is
    // "%HA%N;%HB%N;", where the last separator comes from the end of the function.
    if (!WithDetails) {
      continue;
    }
    Zel::PoolPtr<CHAR16> Detail(HandleParsingDumpProtocolInfo(Handle, Guids[Index], Verbose));
    if (!Detail) {
      continue;
    }
    // Verbose details follow after a separator; short ones are put in brackets and end the line.
    // The && chain stops at the first failed Append, after which Text is empty.
    BOOLEAN Appended =
        Verbose ? Append(Text, Size, Separator) && Append(Text, Size, Detail.Get())
                : Append(Text, Size, u"(") && Append(Text, Size, Detail.Get()) && Append(Text, Size, u")\r\n");
    if (!Appended) {
      return NULL;
    }
  }
  // An empty Text means that no protocol gave a name or a detail, and NULL is returned instead of
  // a lone separator.
  if (!Text || !Append(Text, Size, Separator)) {
    return NULL;
  }
  return Text.Take();
}

// Gives the caller its own copy of the driver's name. The status can be a success while Name is
// still NULL, when the driver reports success without a string, so callers check both.
EFI_STATUS DhGetComponentDriverName(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, OUT CHAR16 **Name) {
  *Name = NULL;
  // Both forms share their first members, so one pointer serves either.
  EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
  // The newer protocol is tried first and the older one is opened just when that fails. With
  // neither on the handle there is no name to ask for.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiComponentName2ProtocolGuid, (VOID **)&Names, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiComponentNameProtocolGuid, (VOID **)&Names, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR8> Best(HandleParsingGetBestLanguage(Names->SupportedLanguages, Language, FALSE));
  CHAR16 *DriverName = NULL;
  EFI_STATUS Status = Names->GetDriverName(Names, Best.Get(), &DriverName);
  // The string returned by GetDriverName belongs to the driver and must not be freed, while
  // callers free what they get. Hence the copy, with StrSize giving its length in bytes including
  // the terminator.
  if (!EFI_ERROR(Status) && DriverName != NULL) {
    *Name = (CHAR16 *)AllocateCopyPool(StrSize(DriverName), DriverName);
    if (*Name == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return Status;
}

// Turns the file path of the image loaded on Handle into a new pool string for the caller to free.
// Text is NULL on every failure, so callers may test the pointer and ignore the status.
EFI_STATUS DhGetImageFileText(IN EFI_HANDLE Handle, OUT CHAR16 **Text) {
  *Text = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_STATUS Status = gBS->OpenProtocol(Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image, gImageHandle, NULL,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Text = ConvertDevicePathToText(Image->FilePath, TRUE, TRUE);
  return *Text == NULL ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// A name that cannot be found is shown as "<Unknown>" and the view goes on
// to the driver part: a controller without a name says nothing about the
// driver on the same handle.
VOID DhPrintDriverModelInfo(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language) {
  // The controller part comes first. Both functions decide for themselves whether the handle has
  // anything to show, so a handle that is both driver and controller gets both parts.
  PrintControllerInfo(Handle, Language);
  PrintDriverInfo(Handle, Language);
}

// Prints one handle in one of three layouts: a table row with Sfo, a compact entry with Multiple,
// or the full form for a single handle. A protocol list that could not be built is shown as empty
// text and is not an error.
SHELL_STATUS DhPrintHandle(IN EFI_HANDLE Handle, IN BOOLEAN Verbose, IN BOOLEAN Sfo, IN CONST CHAR8 *Language,
                           IN BOOLEAN DriverInfo, IN BOOLEAN Multiple) {
  CONST UINTN Number = HandleParsingHandleToIndex(Handle);
  if (Sfo) {
    // The table row takes just the names joined by ";", so Verbose and DriverInfo have no effect
    // in this layout.
    Zel::PoolPtr<CHAR16> Text(DhBuildProtocolList(Handle, Language, u";", FALSE, FALSE));
    ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_SFO, gDriver1HiiHandle, Multiple ? u"HandlesInfo" : u"HandleInfo",
                        u"DriverName", u"ControllerName", Number, u"DevPath", Text ? Text.Get() : u"");
    return SHELL_SUCCESS;
  }
  // The separator fits the layout: spaces keep the names of a handle in a list together, line
  // breaks give each protocol of a single handle its own line.
  Zel::PoolPtr<CHAR16> Text(DhBuildProtocolList(Handle, Language, Multiple ? u" " : u"\r\n", Verbose, TRUE));
  if (Multiple) {
    ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT, gDriver1HiiHandle, Number, Text ? Text.Get() : u"");
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_DH_OUTPUT_SINGLE, gDriver1HiiHandle, Number, (UINT32)(UINTN)Handle,
                        Text ? Text.Get() : u"");
  }
  if (DriverInfo) {
    DhPrintDriverModelInfo(Handle, Language);
  }
  return SHELL_SUCCESS;
}

// Handles ends with a NULL entry, and a NULL pointer counts as an empty list. The entries are
// printed with Multiple set, even if there is just one.
SHELL_STATUS DhPrintHandleList(IN CONST EFI_HANDLE *Handles, IN BOOLEAN Verbose, IN BOOLEAN Sfo,
                               IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo) {
  SHELL_STATUS Status = SHELL_SUCCESS;
  for (UINTN Index = 0; Handles != NULL && Handles[Index] != NULL && Status == SHELL_SUCCESS; Index++) {
    Status = DhPrintHandle(Handles[Index], Verbose, Sfo, Language, DriverInfo, TRUE);
    // Asked after each handle, so the user can stop a long list; the entry already begun is
    // completed first.
    if (ShellCheckExecutionBreak()) {
      return SHELL_ABORTED;
    }
  }
  return Status;
}

// Sfo comes before Verbose here but after it in DhPrintHandleList. Both are BOOLEAN, so the
// compiler does not notice if they are swapped.
SHELL_STATUS DhPrintAllHandles(IN BOOLEAN Sfo, IN BOOLEAN Verbose, IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo) {
  Zel::PoolPtr<EFI_HANDLE> Handles(HandleParsingLocateHandles(NULL));
  return DhPrintHandleList(Handles.Get(), Verbose, Sfo, Language, DriverInfo);
}

SHELL_STATUS DhPrintProtocolHandles(IN CONST CHAR16 *ProtocolName, IN BOOLEAN Verbose, IN BOOLEAN Sfo,
                                    IN CONST CHAR8 *Language, IN BOOLEAN DriverInfo) {
  // The braces fill DhOptions by position, so their order must follow its fields: Verbose, Sfo,
  // Language, DriverInfo.
  return PrintProtocolHandles(ProtocolName, {Verbose, Sfo, Language, DriverInfo});
}

SHELL_STATUS EFIAPI ShellCommandRunDh(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Package owns the parsed arguments. It must stay alive until RunDh returns, because the texts
  // used there are read from it.
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"dh", kDhOptions, Package);
  return Status == SHELL_SUCCESS ? RunDh(Package.Get()) : Status;
}
