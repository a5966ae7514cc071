// devtree: the controllers as a tree from the roots down.
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/Shell.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kDevTreeOptions[] = {{u"-d", OptionFlag}, {u"-l", OptionValue}, {NULL, OptionKindEnd}};

// The controllers on the way down to the one being printed. A child that is
// already on it (a loop in the relationships) is not entered again, and the
// walk goes no deeper than the branch can hold.
struct DevTreeBranch {
  // The first Depth entries are in use, ordered from the starting handle down to the current one.
  EFI_HANDLE Handles[kDevTreeMaxDepth];
  UINTN Depth;

  BOOLEAN Holds(IN EFI_HANDLE Handle) const {
    for (UINTN Index = 0; Index < Depth; Index++) {
      if (Handles[Index] == Handle) {
        return TRUE;
      }
    }
    return FALSE;
  }
};

// Prints the line of one handle and then, two columns further in, its children by calling itself.
// An abort or a lack of memory in a child ends the loops of the callers above it, while a skipped
// handle counts as success so that its siblings still appear.
SHELL_STATUS PrintBranch(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, IN BOOLEAN UseDevicePath, IN UINTN Indent,
                         IN CONST CHAR16 *LineFormat, IN OUT DevTreeBranch &Branch) {
  if (ShellCheckExecutionBreak()) {
    return SHELL_ABORTED;
  }
  // Driver and image handles can turn up among the handles but are not controllers, so they get no
  // line and their children are not followed.
  if (Driver1HasProtocol(Handle, &gEfiDriverBindingProtocolGuid) ||
      Driver1HasProtocol(Handle, &gEfiLoadedImageProtocolGuid)) {
    return SHELL_SUCCESS;
  }
  // StrSize already counts the terminator, so the 20 extra bytes are ten characters for the
  // prefix: percent sign, s and space, with seven left for the digits of Indent.
  CONST UINTN FormatSize = StrSize(LineFormat) + 20;
  Zel::PoolPtr<CHAR16> Format((CHAR16 *)AllocateZeroPool(FormatSize));
  if (!Format) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Builds a format whose first field is a width. Indent 4 gives "%4s " in front of LineFormat,
  // and the empty string passed for that field below is padded to four spaces.
  UnicodeSPrint(Format.Get(), FormatSize, u"%%%ds %s", (UINT32)Indent, LineFormat);
  Zel::PoolPtr<CHAR16> Name;
  gShellProtocol->GetDeviceName(Handle,
                                UseDevicePath ? EFI_DEVICE_NAME_USE_DEVICE_PATH
                                              : EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                (CHAR8 *)Language, Name.Out());
  ShellPrintFormat(-1, -1, Format.Get(), u"", HandleParsingHandleToIndex(Handle), Name ? Name.Get() : u"Unknown");
  // The handle at the depth limit has its own line printed but not its children. The test also
  // keeps the write to Handles below inside the array.
  if (Branch.Depth == kDevTreeMaxDepth) {
    return SHELL_SUCCESS;
  }
  // The handle goes onto the branch before its children are visited, so a child that names it
  // again, directly or further down, is skipped.
  Branch.Handles[Branch.Depth++] = Handle;
  UINTN Count = 0;
  EFI_HANDLE *ChildBuffer = NULL;
  HandleParsingGetChildControllers(Handle, &Count, &ChildBuffer);
  Zel::PoolPtr<EFI_HANDLE> Children(ChildBuffer);
  SHELL_STATUS Status = SHELL_SUCCESS;
  for (UINTN Index = 0; Index < Count && Status == SHELL_SUCCESS; Index++) {
    // The check covers the current branch and not the whole tree, so a controller with two parents
    // is printed under both.
    if (!Branch.Holds(Children[Index])) {
      Status = PrintBranch(Children[Index], Language, UseDevicePath, Indent + 2, LineFormat, Branch);
    }
  }
  // Taken off again on failure too, so that Depth is balanced when the caller goes on with the
  // next sibling.
  Branch.Depth--;
  return Status;
}

// A root has a device path and no parent controller. The path test keeps out the many handles that
// have no parent because they are not devices at all.
BOOLEAN IsRoot(IN EFI_HANDLE Handle) {
  if (!Driver1HasProtocol(Handle, &gEfiDevicePathProtocolGuid)) {
    return FALSE;
  }
  UINTN Parents = 0;
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_PARENT, &Parents, NULL);
  return Parents == 0;
}

SHELL_STATUS RunDevTree(IN CONST LIST_ENTRY *Package) {
  if (Driver1ArgumentCount(Package) > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"devtree");
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"devtree", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  CONST BOOLEAN UseDevicePath = ShellParamHasFlag(Package, u"-d");
  // The line format comes from the string package in the chosen language and is shared by the
  // whole tree, so it is fetched once here.
  Zel::PoolPtr<CHAR16> LineFormat(HiiGetString(gDriver1HiiHandle, STR_DEV_TREE_LINE, Language.Get()));
  if (!LineFormat) {
    return SHELL_OUT_OF_RESOURCES;
  }
  CONST CHAR16 *Text = ShellParamGetPositional(Package, 1);
  if (Text != NULL) {
    EFI_HANDLE Handle = Driver1HandleFromText(Text);
    if (Handle == NULL) {
      Driver1PrintHandleNotFound(u"devtree", Text);
      return SHELL_INVALID_PARAMETER;
    }
    // A handle named by the user is printed as the top of its own tree, whether or not it has
    // parents.
    return DevTreePrintController(Handle, Language.Get(), UseDevicePath, 0, LineFormat.Get());
  }
  // Every live handle is looked at: a destroyed handle leaves a gap in the
  // numbers, and the roots after it are still roots.
  Zel::PoolPtr<EFI_HANDLE> Handles(HandleParsingLocateHandles(NULL));
  // A failure other than an abort does not stop the walk, so the remaining roots are still
  // printed.
  for (UINTN Index = 0; Handles && Handles[Index] != NULL && Status != SHELL_ABORTED; Index++) {
    if (IsRoot(Handles[Index])) {
      Status = DevTreePrintController(Handles[Index], Language.Get(), UseDevicePath, 0, LineFormat.Get());
    }
  }
  return Status;
}

}  // namespace

SHELL_STATUS DevTreePrintController(IN EFI_HANDLE Handle, IN CONST CHAR8 *Language, IN BOOLEAN UseDevicePath,
                                    IN UINTN Indent, IN CONST CHAR16 *LineFormat) {
  ASSERT_NOT_NULL(Handle);
  ASSERT_NOT_NULL(LineFormat);
  // A new, empty branch for this tree. It lives on the stack here and is passed by reference, so
  // the recursion shares one array.
  DevTreeBranch Branch = {};
  return PrintBranch(Handle, Language, UseDevicePath, Indent, LineFormat, Branch);
}

SHELL_STATUS EFIAPI ShellCommandRunDevTree(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"devtree", kDevTreeOptions, Package);
  return Status == SHELL_SUCCESS ? RunDevTree(Package.Get()) : Status;
}
