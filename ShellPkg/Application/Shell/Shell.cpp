// The shell application's entry: start-up in its fixed order, the shell's
// own switches, the banner, the start-up file, the prompt loop, and the
// shut-down that undoes whatever the start-up got to.
#include "Shell.h"

#include <Guid/FileInfo.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/UnicodeCollation.h>

#include "ConsoleLogger.h"
#include "FileHandleWrappers.h"
#include "FileTextConsole.h"
#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"
#include "ShellScript.h"

namespace {

// In seconds: the countdown in RunStartupFile stalls 1,000,000 microseconds per step.
constexpr UINTN kDefaultDelay = 5;
// In bytes, which is how both AllocateZeroPool and UnicodeSPrint take it: room for 49 CHAR16
// characters and the terminator.
constexpr UINTN kVersionBufferSize = 100;
constexpr CONST CHAR16 *kStartupName = u"startup.nsh";

// Indexed by the support level.
constexpr CONST CHAR16 *kSupportLevelNames[] = {u"Minimal", u"Scripting", u"Basic", u"Interactive"};

SHELL_BITS &Switches() {
  return ShellInfoObject.ShellInitSettings.BitUnion.Bits;
}

// Also the index into kSupportLevelNames, so it has to stay within 0 to 3; RunShellSession turns
// larger values away before anything uses it as an index.
UINT32 SupportLevel() {
  return PcdGet32(PcdShellSupportLevel);
}

// Takes the pointer by reference so that the caller's copy is cleared too. Switch parsing and
// shut-down can then both release the same settings without a double free.
VOID FreeAndClear(CHAR16 *&Text) {
  if (Text != nullptr) {
    FreePool(Text);
    Text = nullptr;
  }
}

// Console input the "-noconsolein" switch put aside for the run.
struct SavedConsoleIn {
  // Input and Handle stay null until a replacement is really in place; RestoreConsoleIn takes null
  // to mean there is nothing to put back.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = nullptr;
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Replacement = nullptr;
};

VOID ReplaceConsoleInWithNulFile(SavedConsoleIn &Saved) {
  EFI_HANDLE NewHandle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Replacement = CreateFileTextIn(&gNulFile, &NewHandle);
  // Without a replacement the console stays as it is rather than going
  // missing: nothing reads it under this switch.
  if (Replacement == nullptr) {
    return;
  }
  // The old pair must be recorded before the system table is overwritten below, since nothing else
  // here keeps it.
  Saved.Input = gST->ConIn;
  Saved.Handle = gST->ConsoleInHandle;
  Saved.Replacement = Replacement;
  gST->ConIn = Replacement;
  gST->ConsoleInHandle = NewHandle;
}

VOID RestoreConsoleIn(SavedConsoleIn &Saved) {
  if (Saved.Input == nullptr || Saved.Handle == nullptr) {
    return;
  }
  CloseFileTextIn(Saved.Replacement);
  gST->ConIn = Saved.Input;
  gST->ConsoleInHandle = Saved.Handle;
  // Back to nulls, so that a second call returns at the test above instead of closing the
  // replacement twice.
  Saved = {};
}

VOID PrintBanner(VOID) {
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  ShellPrintHiiString(0, gST->ConOut->Mode->CursorRow, nullptr, STR_VER_OUTPUT_MAIN_SHELL, ShellInfoObject.HiiHandle,
                      kSupportLevelNames[SupportLevel()], (UINT32)Shell->MajorVersion, (UINT32)Shell->MinorVersion);
  ShellPrintHiiString(-1, -1, nullptr, STR_VER_OUTPUT_MAIN_SUPPLIER, ShellInfoObject.HiiHandle,
                      static_cast<CONST CHAR16 *>(PcdGetPtr(PcdShellSupplier)));
  // The revision packs the major number in the upper 16 bits and the minor in the lower:
  // 0x00020046 is passed on as 2 and 70.
  ShellPrintHiiString(-1, -1, nullptr, STR_VER_OUTPUT_MAIN_UEFI, ShellInfoObject.HiiHandle,
                      (UINT32)(gST->Hdr.Revision >> 16), (UINT32)(gST->Hdr.Revision & 0xFFFF), gST->FirmwareVendor,
                      gST->FirmwareRevision);
}

// The read-only variables that tell scripts what this shell is.
EFI_STATUS StoreVersionVariables(VOID) {
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(kVersionBufferSize));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeSPrint(Buffer, kVersionBufferSize, u"%d", SupportLevel());
  EFI_STATUS Status = StoreShellVariable(u"uefishellsupport", Buffer, TRUE);
  ASSERT_EFI_ERROR(Status);

  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  UnicodeSPrint(Buffer, kVersionBufferSize, u"%d.%d", (UINT32)Shell->MajorVersion, (UINT32)Shell->MinorVersion);
  Status = StoreShellVariable(u"uefishellversion", Buffer, TRUE);
  ASSERT_EFI_ERROR(Status);

  UnicodeSPrint(Buffer, kVersionBufferSize, u"%d.%d", (UINT32)(gST->Hdr.Revision >> 16),
                (UINT32)(gST->Hdr.Revision & 0xFFFF));
  Status = StoreShellVariable(u"uefiversion", Buffer, TRUE);
  ASSERT_EFI_ERROR(Status);
  FreePool(Buffer);
  return Status;
}

// Every step that gets this far is undone here, in reverse, whatever state
// the start-up reached.
VOID ShutDownShell(VOID) {
  if (ShellInfoObject.ImageDevPath != nullptr) {
    FreePool(ShellInfoObject.ImageDevPath);
    ShellInfoObject.ImageDevPath = nullptr;
  }
  if (ShellInfoObject.FileDevPath != nullptr) {
    FreePool(ShellInfoObject.FileDevPath);
    ShellInfoObject.FileDevPath = nullptr;
  }
  if (ShellInfoObject.NewShellParametersProtocol != nullptr) {
    RemoveParametersInterface(ShellInfoObject.NewShellParametersProtocol);
    ShellInfoObject.NewShellParametersProtocol = nullptr;
  }
  if (ShellInfoObject.NewEfiShellProtocol != nullptr) {
    // Only the root shell drops "cwd", and does so while the shell interface and the variable list
    // still exist.
    if (ShellInfoObject.RootShell) {
      StoreShellVariable(u"cwd", nullptr, TRUE);
    }
    ShutDownShellInterface(ShellInfoObject.NewEfiShellProtocol);
    ShellInfoObject.NewEfiShellProtocol = nullptr;
  }

  LIST_ENTRY *FreeList = &ShellInfoObject.BufferToFreeList.Link;
  if (!IsListEmpty(FreeList)) {
    ShellCommandFreeBuffers(FreeList);
  }

  LIST_ENTRY *Splits = &ShellInfoObject.SplitList.Link;
  // No split should outlive the command line that made it. Debug builds stop here; where ASSERT is
  // compiled out, the loop below frees what is left. FreePool(Node) relies on the link being at
  // the very start of its allocation.
  ASSERT(IsListEmpty(Splits));
  while (!IsListEmpty(Splits)) {
    LIST_ENTRY *Node = GetFirstNode(Splits);
    RemoveListNode(Node);
    FreePool(Node);
  }

  FreeAndClear(ShellInfoObject.ShellInitSettings.FileName);
  FreeAndClear(ShellInfoObject.ShellInitSettings.FileOptions);

  if (ShellInfoObject.HiiHandle != nullptr) {
    HiiRemovePackages(ShellInfoObject.HiiHandle);
    ShellInfoObject.HiiHandle = nullptr;
  }

  LIST_ENTRY *History = &ShellInfoObject.CommandHistory.Link;
  if (!IsListEmpty(History)) {
    ShellCommandFreeBuffers(History);
  }

  if (ShellInfoObject.ConsoleInfo != nullptr) {
    // Uninstalling comes before freeing, because until then the console output may still run
    // through this record.
    UninstallConsoleLogger(ShellInfoObject.ConsoleInfo);
    FreePool(ShellInfoObject.ConsoleInfo);
    ShellInfoObject.ConsoleInfo = nullptr;
  }

  // Comes last because the "cwd" store above still works on shell variables. It also runs when
  // start-up failed before InitShellVariableList.
  DropShellVariableList();
}

// Status is a reference, so the caller ends up with the result of the last line run. A failing
// line doesn't end the loop; only an exit request does, and it is tested after the line, so at
// least one prompt appears.
VOID RunPromptLoop(EFI_STATUS &Status) {
  do {
    LIST_ENTRY *FreeList = &ShellInfoObject.BufferToFreeList.Link;
    // Releases what the previous line left on the list, so buffers don't pile up over a long
    // session.
    if (!IsListEmpty(FreeList)) {
      ShellCommandFreeBuffers(FreeList);
    }
    // The paging and output settings are put back before each prompt, since the previous command
    // may have changed them.
    ShellInfoObject.PageBreakEnabled = PcdGetBool(PcdShellDefaultPageBreak);
    ShellInfoObject.ConsoleInfo->OutputEnabled = TRUE;
    ShellInfoObject.ConsoleInfo->RowsPrinted = 0;
    // CheckEvent is called for its side effect: it resets a signalled event, so a break meant for
    // the previous command doesn't stop the next one.
    gBS->CheckEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
    Status = PromptAndRunOneLine();
  } while (!ShellCommandExitRequested());
}

// The start-up script beside the shell image: the image's first mapping
// name, the image's own folder, then "startup.nsh".
SHELL_FILE_HANDLE OpenStartupBesideImage(EFI_DEVICE_PATH_PROTOCOL *ImagePath, EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  if (ImagePath == nullptr || FilePath == nullptr) {
    return nullptr;
  }
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  // GetMapFromDevicePath moves the pointer it is given, so it gets a copy and ImagePath stays
  // usable for the caller.
  EFI_DEVICE_PATH_PROTOCOL *Walker = ImagePath;
  CONST CHAR16 *MapNames = Shell->GetMapFromDevicePath(&Walker);
  if (MapNames == nullptr || *MapNames == 0) {
    return nullptr;
  }
  CHAR16 *NodeText = ConvertDeviceNodeToText(FilePath, FALSE, FALSE);
  if (NodeText == nullptr) {
    return nullptr;
  }
  // Several names come back separated by semicolons and only the first is used: for "FS0:;BLK1:"
  // MapLength is 4, which keeps the colon the path needs.
  CONST CHAR16 *Semicolon = StrStr(MapNames, u";");
  UINTN MapLength = Semicolon == nullptr ? StrLen(MapNames) : (UINTN)(Semicolon - MapNames);
  // Sized for all three parts before the image's file name is cut off, so the final path always
  // fits. With "FS0:" and "\EFI\Tools\Shell.efi" that is 4 + 20 + 11 + 1 = 36 characters.
  UINTN Size = (MapLength + StrLen(NodeText) + StrLen(kStartupName) + 1) * sizeof(CHAR16);
  CHAR16 *Path = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  SHELL_FILE_HANDLE Handle = nullptr;
  if (Path != nullptr) {
    // Copies no terminator; the zeroed pool supplies the one StrCatS looks for.
    CopyMem(Path, MapNames, MapLength * sizeof(CHAR16));
    StrCatS(Path, Size / sizeof(CHAR16), NodeText);
    // Drops the image's file name but keeps the backslash before it: "FS0:\EFI\Tools\Shell.efi"
    // becomes "FS0:\EFI\Tools\", ready for the script name.
    PathRemoveLastElement(Path);
    StrCatS(Path, Size / sizeof(CHAR16), kStartupName);
    if (EFI_ERROR(Shell->OpenFileByName(Path, &Handle, EFI_FILE_MODE_READ))) {
      Handle = nullptr;
    }
    FreePool(Path);
  }
  FreePool(NodeText);
  return Handle;
}

// The start-up script at the root of the device the image came from.
SHELL_FILE_HANDLE OpenStartupAtDeviceRoot(EFI_DEVICE_PATH_PROTOCOL *ImagePath) {
  if (ImagePath == nullptr) {
    return nullptr;
  }
  // With a null device this yields just a file node and an end node, which can then be appended to
  // the image's device path.
  EFI_DEVICE_PATH_PROTOCOL *FileNode = FileDevicePath(nullptr, kStartupName);
  if (FileNode == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath(ImagePath, FileNode);
  FreePool(FileNode);
  if (Full == nullptr) {
    return nullptr;
  }
  // The open call may move the pointer it gets, while Full must keep the start of the allocation
  // for FreePool.
  EFI_DEVICE_PATH_PROTOCOL *Walker = Full;
  SHELL_FILE_HANDLE Handle = nullptr;
  if (EFI_ERROR(OpenFileAtDevicePath(&Walker, &Handle, EFI_FILE_MODE_READ, 0))) {
    Handle = nullptr;
  }
  FreePool(Full);
  return Handle;
}

// Joins the file name and its options into one command line and runs that. FileName must not be
// null; RunStartupFile checks it.
EFI_STATUS RunNamedFile(VOID) {
  SHELL_INIT_SETTINGS &Settings = ShellInfoObject.ShellInitSettings;
  // StrSize includes the terminator, and the extra character is for the joining space. For "a.nsh"
  // with options " x" this gives 12 + 2 + 6 = 20 bytes; the joined text needs 18, as the options
  // bring a leading space of their own.
  UINTN Size = StrSize(Settings.FileName) + sizeof(CHAR16);
  if (Settings.FileOptions != nullptr) {
    Size += StrSize(Settings.FileOptions);
  }
  CHAR16 *Line = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  StrCatS(Line, Size / sizeof(CHAR16), Settings.FileName);
  if (Settings.FileOptions != nullptr) {
    StrCatS(Line, Size / sizeof(CHAR16), u" ");
    StrCatS(Line, Size / sizeof(CHAR16), Settings.FileOptions);
  }
  // A run that reports no status of its own (a script, a file-system
  // change, an unknown name) exits with the run's own status.
  constexpr EFI_STATUS kNoStatus = (EFI_STATUS)MAX_UINTN;
  EFI_STATUS CommandStatus = kNoStatus;
  EFI_STATUS Status = ExecuteCommandLine(Line, &CommandStatus);
  if (CommandStatus == kNoStatus) {
    CommandStatus = Status;
  }
  // Under "-_exit" the command's status becomes the shell's exit code, which RunShellSession
  // returns in place of its own Status.
  if (Switches().Exit) {
    // An exit the file itself asked for already carries its code; asking
    // again would switch that request off.
    if (!ShellCommandExitRequested()) {
      ShellCommandRequestExit(ShellInfoObject.NewEfiShellProtocol->BatchIsActive(), (UINT64)CommandStatus);
    }
  }
  FreePool(Line);
  return Status;
}

}  // namespace

// Needs the parameters interface installed, as the arguments come from there, and the HII strings
// registered for its error message. A failure ends the session.
EFI_STATUS ReadShellSwitches(VOID) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = nullptr;
  // The newer collation protocol is tried first and the older one serves as fallback. Without
  // either, no switch can be compared, so the error is returned.
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, (VOID **)&Collation);
  if (EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, (VOID **)&Collation);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  SHELL_INIT_SETTINGS &Settings = ShellInfoObject.ShellInitSettings;
  // Clears all the switch bits at once through the union; with the resets below, nothing from an
  // earlier parse survives.
  Settings.BitUnion.AllBits = 0;
  Settings.Delay = kDefaultDelay;
  FreeAndClear(Settings.FileName);
  FreeAndClear(Settings.FileOptions);

  // StriColl ignores case, so "-NoMap" matches "-nomap". It takes non-const strings, hence the
  // casts.
  auto Is = [Collation](CONST CHAR16 *Argument, CONST CHAR16 *Switch) {
    return Collation->StriColl(Collation, const_cast<CHAR16 *>(Argument), const_cast<CHAR16 *>(Switch)) == 0;
  };

  EFI_SHELL_PARAMETERS_PROTOCOL *Params = ShellInfoObject.NewShellParametersProtocol;
  SHELL_BITS &Bits = Settings.BitUnion.Bits;
  // Starts at 0, so a switch in the first position counts too; the Index != 0 test further down
  // keeps an image name there from being taken as the file to run.
  for (UINTN Index = 0; Index < Params->Argc; Index++) {
    CONST CHAR16 *Argument = Params->Argv[Index];
    if (Is(Argument, u"-startup")) {
      Bits.Startup = 1;
    } else if (Is(Argument, u"-nostartup")) {
      Bits.NoStartup = 1;
    } else if (Is(Argument, u"-noconsoleout")) {
      Bits.NoConsoleOut = 1;
    } else if (Is(Argument, u"-noconsolein")) {
      Bits.NoConsoleIn = 1;
    } else if (Is(Argument, u"-nointerrupt")) {
      Bits.NoInterrupt = 1;
    } else if (Is(Argument, u"-nomap")) {
      Bits.NoMap = 1;
    } else if (Is(Argument, u"-noversion")) {
      Bits.NoVersion = 1;
    } else if (Is(Argument, u"-nonest")) {
      Bits.NoNest = 1;
    } else if (Is(Argument, u"-delay")) {
      Bits.DelayGiven = 1;
      if (Index + 1 < Params->Argc) {
        CONST CHAR16 *Next = Params->Argv[Index + 1];
        // Accepts "-delay 3" as well as "-delay :3". The next argument is consumed only if it
        // parses as a number: in "-delay -nomap" the delay stays 5 and "-nomap" is handled as a
        // switch on the next pass.
        if (*Next == u':') {
          Next++;
        }
        UINT64 Value = 0;
        if (!EFI_ERROR(ShellStrToUint64(Next, &Value, FALSE, FALSE))) {
          Settings.Delay = (UINTN)Value;
          Index++;
        }
      }
    } else if (Is(Argument, u"-_exit")) {
      Bits.Exit = 1;
    } else if (Argument[0] == u'-') {
      ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_INVALID_PARAM, ShellInfoObject.HiiHandle, Argument);
      return EFI_INVALID_PARAMETER;
    } else if (Index != 0) {
      // The first argument that isn't a switch names the file, and everything after it belongs to
      // that file, even with a leading dash. "shell.efi -nomap a.nsh -nostartup x" sets NoMap,
      // FileName "a.nsh" and FileOptions " -nostartup x".
      Settings.FileName = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Argument), Argument));
      if (Settings.FileName == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Bits.NoStartup = 1;
      UINTN Size = 0;
      for (Index++; Index < Params->Argc; Index++) {
        if (ShellStrAppendGrow(&Settings.FileOptions, &Size, u" ", 0) == nullptr ||
            ShellStrAppendGrow(&Settings.FileOptions, &Size, Params->Argv[Index], 0) == nullptr) {
          // Drops both strings, so that no file is left to run with part of its options missing.
          FreeAndClear(Settings.FileName);
          FreeAndClear(Settings.FileOptions);
          return EFI_OUT_OF_RESOURCES;
        }
      }
      break;
    }
  }

  // Done after the loop so that it wins wherever the switches stand: "-nointerrupt -delay 9" still
  // ends with no countdown, hence no chance to skip the script.
  if (Bits.NoInterrupt) {
    Settings.Delay = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RunStartupFile(IN EFI_DEVICE_PATH_PROTOCOL *ImagePath, IN EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  SHELL_INIT_SETTINGS &Settings = ShellInfoObject.ShellInitSettings;
  // "-startup" takes precedence over a named file: with both given, the search for the start-up
  // script goes ahead and the named file is not run.
  if (!Switches().Startup && Settings.FileName != nullptr) {
    return RunNamedFile();
  }
  if (SupportLevel() == 0 || (Switches().NoStartup && !Switches().Startup)) {
    return EFI_SUCCESS;
  }

  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  EFI_INPUT_KEY Key = {};
  BOOLEAN KeyRead = FALSE;
  // A delay of 5 shows 5, 4, 3, 2, 1; a delay of 0 skips the question. The key is polled after
  // each one-second stall, so a key press takes effect at the end of its second.
  for (UINTN Count = Settings.Delay; Count != 0 && !KeyRead; Count--) {
    ShellPrintHiiString(0, gST->ConOut->Mode->CursorRow, nullptr, STR_SHELL_STARTUP_QUESTION, ShellInfoObject.HiiHandle,
                        (UINT32)Count);
    gBS->Stall(1000000);
    if (!Switches().NoConsoleIn) {
      KeyRead = !EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key));
    }
  }
  ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_CRLF, ShellInfoObject.HiiHandle);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  // Only a plain Escape, which has a scan code and no character, skips the script. Any other key
  // just cuts the countdown short.
  if (KeyRead && Key.ScanCode == SCAN_ESC && Key.UnicodeChar == 0) {
    return EFI_SUCCESS;
  }

  SHELL_FILE_HANDLE Handle = OpenStartupBesideImage(ImagePath, FilePath);
  if (Handle == nullptr) {
    Handle = OpenStartupAtDeviceRoot(ImagePath);
  }
  // The handle was opened here, so it is closed here once the script has finished, whatever its
  // status.
  if (Handle != nullptr) {
    EFI_STATUS Status = StartScriptByPath(kStartupName, Handle, u"", ShellInfoObject.NewShellParametersProtocol);
    ShellInfoObject.NewEfiShellProtocol->CloseFile(Handle);
    return Status;
  }

  CHAR16 *Found = ShellFindFileOnPath(kStartupName);
  // Having no start-up script anywhere is normal and counts as success; an error would keep
  // RunShellSession from opening the prompt.
  if (Found == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = StartScriptByPath(Found, nullptr, u"", ShellInfoObject.NewShellParametersProtocol);
  FreePool(Found);
  return Status;
}

// Hands out duplicates that the caller owns and ShutDownShell frees. On failure the outputs are
// left untouched, so they should be null beforehand; the start-up script search accepts null
// paths.
EFI_STATUS SaveImagePaths(OUT EFI_DEVICE_PATH_PROTOCOL **DevPath, OUT EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  ASSERT(DevPath != nullptr);
  ASSERT(FilePath != nullptr);
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage, gImageHandle,
                                        nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath = nullptr;
  Status = gBS->OpenProtocol(LoadedImage->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&ImageDevicePath,
                             gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    *DevPath = DuplicateDevicePath(ImageDevicePath);
    *FilePath = DuplicateDevicePath(LoadedImage->FilePath);
    gBS->CloseProtocol(LoadedImage->DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, nullptr);
  }
  gBS->CloseProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, gImageHandle, nullptr);
  return Status;
}

EFI_STATUS StoreInitialAliases(VOID) {
  CONST LIST_ENTRY *Head = ShellCommandAliasHead();
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsListHead(Head, Node); Node = GetNextNode(Head, Node)) {
    // The cast holds only while the list link is the first member of ALIAS_ENTRY.
    ALIAS_ENTRY *Entry = reinterpret_cast<ALIAS_ENTRY *>(Node);
    EFI_STATUS Status = StoreAliasVariable(Entry->CommandString, Entry->Alias, TRUE);
    ASSERT_EFI_ERROR(Status);
    (VOID) Status;
  }
  return EFI_SUCCESS;
}

// Must see the real console handle, so it can't run after ReplaceConsoleInWithNulFile. A console
// without the extended input protocol gets a message but still counts as success, as the shell
// works without these keys.
EFI_STATUS WatchCtrlSKeys(VOID) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextIn = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)&TextIn,
                                        gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status) || TextIn == nullptr) {
    ShellPrintHiiString(-1, -1, nullptr, STR_SHELL_NO_IN_EX, ShellInfoObject.HiiHandle);
    return EFI_SUCCESS;
  }
  struct HaltKey {
    CHAR16 Char;
    UINT32 ShiftState;
  };
  constexpr HaltKey kHaltKeys[] = {
      {u's', EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED},
      {u's', EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED},
      {0x13, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED},
      {0x13, EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED},
  };
  // A registration matches one exact character and shift state, so left and right Control are
  // separate entries, each with both the letter and the control character. HaltKeyNotifyHandles
  // needs a slot for every entry in the table.
  for (UINTN Index = 0; Index < ARRAY_SIZE(kHaltKeys); Index++) {
    EFI_KEY_DATA KeyData = {};
    KeyData.Key.ScanCode = 0;
    KeyData.Key.UnicodeChar = kHaltKeys[Index].Char;
    KeyData.KeyState.KeyShiftState = kHaltKeys[Index].ShiftState;
    KeyData.KeyState.KeyToggleState = 0;
    Status = TextIn->RegisterKeyNotify(TextIn, &KeyData, OnBreakKey, &ShellInfoObject.HaltKeyNotifyHandles[Index]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RunShellSession(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) SystemTable;
  // kSupportLevelNames has four entries, so a level of 4 would index past its end. Up to the
  // console logger a plain return is enough, as nothing has been installed yet.
  if (SupportLevel() > 3) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = gST->ConOut->ClearScreen(gST->ConOut);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // Both must be null before the first jump to ShutDown, which frees whatever they point to.
  ShellInfoObject.ImageDevPath = nullptr;
  ShellInfoObject.FileDevPath = nullptr;
  ShellInfoObject.PageBreakEnabled = PcdGetBool(PcdShellDefaultPageBreak);
  ShellInfoObject.InsertMode = PcdGetBool(PcdShellInsertModeDefault);
  ShellInfoObject.LogScreenCount = PcdGet8(PcdShellScreenLogCount);
  ASSERT(ShellInfoObject.LogScreenCount >= 3);
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);

  if (PcdGetBool(PcdShellFeatureSwitch1) || !PcdGetBool(PcdShellFeatureSwitch2) || PcdGetBool(PcdShellFeatureSwitch3)) {
    return EFI_UNSUPPORTED;
  }

  // A timeout of 0 turns the watchdog off; otherwise the firmware could reset the machine while
  // the shell waits at its prompt.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);

  // Declared ahead of the first goto because C++ doesn't allow a jump past its initialisation.
  SavedConsoleIn SavedInput;
  Status = InstallConsoleLogger(ShellInfoObject.LogScreenCount, &ShellInfoObject.ConsoleInfo);
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);

  // Has to precede every ShellPrintHiiString call, since those look their text up through this
  // handle.
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, ImageHandle, ShellStrings, nullptr);
  if (ShellInfoObject.HiiHandle == nullptr) {
    Status = EFI_NOT_STARTED;
    goto ShutDown;
  }

  // These cannot fail on a sound platform; should one fail anyway, the
  // shell must not run on a half-installed interface.
  Status = InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }
  Status = InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }
  Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }
  ASSERT(ShellInfoObject.NewShellParametersProtocol != nullptr);
  ASSERT(ShellInfoObject.NewEfiShellProtocol != nullptr);

  // Must come before the first StoreShellVariable call below.
  InitShellVariableList();

  Status = ReadShellSwitches();
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }

  // The mappings must exist before the "map" command lists them and before the start-up script
  // search asks for the image's mapping name.
  if (SupportLevel() >= 1) {
    ShellCommandCreateInitialMappings();
  }

  StoreShellVariable(u"nonesting", Switches().NoNest ? u"True" : u"False", TRUE);

  Status = SaveImagePaths(&ShellInfoObject.ImageDevPath, &ShellInfoObject.FileDevPath);
  ASSERT_EFI_ERROR(Status);

  if (!Switches().NoVersion) {
    PrintBanner();
  }

  if (SupportLevel() >= 2 && !Switches().NoMap) {
    Status = ExecuteLine(u"map");
    ASSERT_EFI_ERROR(Status);
  }

  Status = StoreInitialAliases();
  ASSERT_EFI_ERROR(Status);

  if (ShellCommandGetProfiles() != nullptr) {
    Status = StoreShellVariable(u"profiles", ShellCommandGetProfiles(), TRUE);
    ASSERT_EFI_ERROR(Status);
  }

  Status = StoreVersionVariables();
  if (EFI_ERROR(Status)) {
    goto ShutDown;
  }

  // From here on a failure doesn't jump: each step tests Status and is skipped after an error, so
  // control still reaches RestoreConsoleIn.
  if (!Switches().NoInterrupt) {
    Status = WatchCtrlCKeys();
  }
  if (!EFI_ERROR(Status) && !Switches().NoConsoleIn) {
    Status = WatchCtrlSKeys();
  }
  // Swapped just before the start-up file, so that programs it starts already read from the null
  // file.
  if (!EFI_ERROR(Status) && Switches().NoConsoleIn) {
    ReplaceConsoleInWithNulFile(SavedInput);
  }
  if (!EFI_ERROR(Status) && SupportLevel() >= 1) {
    Status = RunStartupFile(ShellInfoObject.ImageDevPath, ShellInfoObject.FileDevPath);
  }

  // The prompt opens at level 3, or at a lower level when PcdShellForceConsole is set. An error
  // from the start-up file, an exit request, "-_exit" or "-noconsolein" each rule it out.
  if (!Switches().Exit && !ShellCommandExitRequested() && (SupportLevel() == 3 || PcdGetBool(PcdShellForceConsole)) &&
      !EFI_ERROR(Status) && !Switches().NoConsoleIn) {
    RunPromptLoop(Status);
  }

  // The jumps to ShutDown skip this, which loses nothing: they all happen before the input is
  // swapped.
  RestoreConsoleIn(SavedInput);

ShutDown:
  ShutDownShell();
  // A requested exit code takes precedence over Status, so "exit" decides what the shell's caller
  // sees even after a failed command.
  if (ShellCommandExitRequested()) {
    return (EFI_STATUS)ShellCommandExitCode();
  }
  return Status;
}
