// map: lists, deletes, rebuilds and adds the shell's mappings.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/HiiLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/UnicodeCollation.h>

namespace {

// Shows and changes the shell's mapping names, working on the map list that the shell gives for a
// device path: names joined by ';', such as "FS0:;HD0a0b:;BLK1:". ShellCommandRunMap picks one
// action from the options and names. Display runs from DisplayMappings, which walks the device
// handles, to DisplayOneMapping, which filters and prints one device. SearchMapList does the
// matching for the filter, for the choice of the name shown and for deletion. Names are added by
// SetMap with a device path and deleted by SetMap without one.
constexpr SHELL_OPTION_ROW kMapOptions[] = {
    {u"-d", OptionValue}, {u"-r", OptionFlag},  {u"-v", OptionFlag},    {u"-c", OptionFlag},   {u"-f", OptionFlag},
    {u"-u", OptionFlag},  {u"-t", OptionValue}, {u"-sfo", OptionValue}, {NULL, OptionKindEnd},
};

// Consistent-name patterns, in the order the current name is chosen.
constexpr CONST CHAR16 *kConsistPatterns[] = {u"HD*", u"CD*", u"FP*", u"F*"};

// Stripped names that make a device pass the consistent-name filter.
constexpr CONST CHAR16 *kConsistFilter[] = {u"HD*", u"CD*", u"F*", u"FP*"};

// The two modes differ in case as well: MetaiMatch ignores it, while StrCmp wants the exact
// letters. The pattern "hd*" therefore finds "HD0a0b:", but "fs" without wildcard matching does
// not equal "FS".
BOOLEAN Matches(CONST CHAR16 *Text, CONST CHAR16 *Pattern, BOOLEAN Wildcard) {
  if (Wildcard) {
    return gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Text), const_cast<CHAR16 *>(Pattern));
  }
  return StrCmp(Text, Pattern) == 0;
}

// The device's map list; owned by the shell.
CONST CHAR16 *MapListOfHandle(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  *DevicePath = DevicePathFromHandle(Handle);
  if (*DevicePath == NULL) {
    return NULL;
  }
  // GetMapFromDevicePath moves the pointer it is given, so it gets a copy and *DevicePath still
  // points at the start of the path.
  EFI_DEVICE_PATH_PROTOCOL *Walker = *DevicePath;
  return gShellProtocol->GetMapFromDevicePath(&Walker);
}

// Handles carrying Protocol, in *Buffer (grown as needed; *Size in bytes).
EFI_STATUS LocateByProtocol(EFI_GUID *Protocol, EFI_HANDLE **Buffer, UINTN *Size) {
  UINTN Needed = *Size;
  // The first try uses the buffer at hand, which may be none with size 0. If it is too small,
  // LocateHandle puts the size it wants into Needed.
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, Protocol, NULL, &Needed, *Buffer);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    if (*Buffer != NULL) {
      FreePool(*Buffer);
    }
    *Buffer = static_cast<EFI_HANDLE *>(AllocateZeroPool(Needed));
    *Size = *Buffer == NULL ? 0 : Needed;
    // The buffer pointer and the size are both cleared by now, so a caller that gets
    // EFI_OUT_OF_RESOURCES has nothing to free.
    if (*Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gBS->LocateHandle(ByProtocol, Protocol, NULL, &Needed, *Buffer);
  }
  // After a failure such as EFI_NOT_FOUND the buffer may still hold the handles of an earlier
  // search, so callers must test the status before they walk it, and still free it.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Size = Needed;
  return EFI_SUCCESS;
}

BOOLEAN HasProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol) {
  // The test attribute just asks whether the protocol is there; no interface is handed out and
  // nothing has to be closed.
  return !EFI_ERROR(gBS->OpenProtocol(Handle, Protocol, NULL, gImageHandle, NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// "cd*", "hd*" or "fp*" for a type item, NULL for anything else.
CONST CHAR16 *TypePattern(CONST CHAR16 *TypeString) {
  constexpr CONST CHAR16 *kTypes[][2] = {{u"cd", u"cd*"}, {u"hd", u"hd*"}, {u"fp", u"fp*"}};
  for (CONST auto &Type : kTypes) {
    // The first two characters decide, and in lower case only: "hd" and "hd1" both give "hd*",
    // while "HD" gives NULL.
    if (StrnCmp(TypeString, Type[0], 2) == 0) {
      return Type[1];
    }
  }
  return NULL;
}

// Prints Message in the place of the header line just written.
VOID PrintOverHeader(EFI_STRING_ID Message, CONST CHAR16 *Specific) {
  CONST INT32 Col = gST->ConOut->Mode->CursorColumn;
  CONST INT32 Row = gST->ConOut->Mode->CursorRow - 1;
  ShellPrintHiiString(Col, Row, NULL, Message, gLevel2HiiHandle, u"map", Specific);
}

}  // namespace

// Count lets callers keep the final ':' out of the test. Only ASCII letters and digits pass. An
// empty name passes as well, so ShellCommandRunMap tests for that itself.
BOOLEAN IsMapNameValid(IN CONST CHAR16 *Name, IN UINTN Count) {
  for (UINTN Index = 0; Index < Count && Name[Index] != CHAR_NULL; Index++) {
    CONST CHAR16 C = Name[Index];
    if (!((C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z') || (C >= L'0' && C <= L'9'))) {
      return FALSE;
    }
  }
  return TRUE;
}

// Cuts List at Separator and tests the elements from left to right until one matches. The match
// goes to *Found as an allocated copy that the caller frees, in its stripped form when
// StripNumbers is set. FALSE means no match or no memory, and *Found, if given, is then NULL.
BOOLEAN SearchMapList(IN CONST CHAR16 *List, IN CONST CHAR16 *Pattern, OUT CHAR16 **Found OPTIONAL, IN BOOLEAN Wildcard,
                      IN BOOLEAN StripNumbers, IN CONST CHAR16 *Separator) {
  if (Found != NULL) {
    *Found = NULL;
  }
  CONST UINTN SeparatorLength = StrLen(Separator);
  CONST CHAR16 *Walker = List;
  while (*Walker != CHAR_NULL) {
    // Steps over the separator behind the element just tested and over empty elements, so ";;FS0:"
    // starts with "FS0:".
    if (SeparatorLength > 0 && StrnCmp(Walker, Separator, SeparatorLength) == 0) {
      Walker += SeparatorLength;
      continue;
    }
    CONST CHAR16 *End = SeparatorLength > 0 ? StrStr(Walker, Separator) : NULL;
    UINTN Length = End == NULL ? StrLen(Walker) : static_cast<UINTN>(End - Walker);
    CHAR16 *Element = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
    if (Element == NULL) {
      return FALSE;
    }
    CopyMem(Element, Walker, Length * sizeof(CHAR16));
    if (StripNumbers) {
      UINTN Cut = Length;
      // Cuts digits and colons from the end only: "FS0:" becomes "FS" and "BLK12:" becomes "BLK",
      // while "HD0a0b:" loses just its colon because "b" stops the cut.
      while (Cut > 0 && ((Element[Cut - 1] >= L'0' && Element[Cut - 1] <= L'9') || Element[Cut - 1] == L':')) {
        Cut--;
      }
      Element[Cut] = CHAR_NULL;
    }
    if (Matches(Element, Pattern, Wildcard)) {
      if (Found != NULL) {
        *Found = Element;
      } else {
        FreePool(Element);
      }
      return TRUE;
    }
    FreePool(Element);
    Walker += Length;
  }
  return FALSE;
}

// Stops at the first node that tells the medium; a path without one gives the text for unknown
// media. The result is an allocated string that the caller frees, or NULL if it could not be read.
CHAR16 *GetMediaTypeText(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_STRING_ID Text = STR_MAP_MEDIA_UNKNOWN;
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; Node != NULL && !IsDevicePathEnd(Node);
       Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP) {
      Text = STR_MAP_MEDIA_HARDDISK;
      break;
    }
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_CDROM_DP) {
      Text = STR_MAP_MEDIA_CDROM;
      break;
    }
    // The upper 16 bits of the ID hold the product number, so 0x060441D0 shifts down to 0x0604.
    // The read is unaligned because path nodes follow one another without padding.
    if (DevicePathType(Node) == ACPI_DEVICE_PATH &&
        (ReadUnaligned32(&reinterpret_cast<CONST ACPI_HID_DEVICE_PATH *>(Node)->HID) >> 16) == 0x0604) {
      Text = STR_MAP_MEDIA_FLOPPY;
      break;
    }
  }
  return HiiGetString(gLevel2HiiHandle, Text, NULL);
}

// The first messaging node settles the answer, whatever follows it. A path without such a node
// counts as not removable.
BOOLEAN IsRemovableDevice(IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; Node != NULL && !IsDevicePathEnd(Node);
       Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH) {
      return DevicePathSubType(Node) == MSG_SCSI_DP || DevicePathSubType(Node) == MSG_USB_DP;
    }
  }
  return FALSE;
}

// A given Specific switches the Consist and Normal tests off, so that just the name or the type
// can let the device through. Without it, passing one of the chosen filters is enough.
BOOLEAN MapPassesFilter(IN CONST CHAR16 *MapList, IN CONST CHAR16 *Specific OPTIONAL,
                        IN CONST CHAR16 *TypeString OPTIONAL, IN CONST BOOLEAN Normal, IN CONST BOOLEAN Consist) {
  if (Specific != NULL) {
    CHAR16 *Name = NULL;
    UINTN Size = 0;
    // Names in the list end with ':', so the pattern needs one too: "fs0" becomes "fs0:" and "fs*"
    // becomes "fs*:". The test for an empty Specific keeps the index from wrapping. Without memory
    // the device counts as not matching.
    if (ShellStrAppendGrow(&Name, &Size, Specific, 0) == NULL ||
        (Specific[0] != CHAR_NULL && Specific[StrLen(Specific) - 1] != L':' &&
         ShellStrAppendGrow(&Name, &Size, u":", 0) == NULL)) {
      if (Name != NULL) {
        FreePool(Name);
      }
      return FALSE;
    }
    CONST BOOLEAN Found = SearchMapList(MapList, Name, NULL, TRUE, FALSE, u";");
    FreePool(Name);
    if (Found) {
      return TRUE;
    }
  }
  if (Consist && Specific == NULL) {
    for (CONST CHAR16 *Pattern : kConsistFilter) {
      if (SearchMapList(MapList, Pattern, NULL, TRUE, TRUE, u";")) {
        return TRUE;
      }
    }
  }
  if (Normal && Specific == NULL) {
    // These are compared whole, without wildcards: "FS0:" strips to "FS" and passes, while "FSX0:"
    // strips to "FSX" and does not.
    if (SearchMapList(MapList, u"FS", NULL, FALSE, TRUE, u";") ||
        SearchMapList(MapList, u"BLK", NULL, FALSE, TRUE, u";")) {
      return TRUE;
    }
  }
  return TypeString != NULL && SearchMapList(MapList, TypeString, NULL, TRUE, TRUE, u";");
}

// Splits the map list into a current name and its aliases and prints them with the device path.
// EFI_NOT_FOUND means that the device has no map list or did not pass the filter; DisplayMappings
// goes on to the next handle after that or another error.
EFI_STATUS DisplayOneMapping(IN CONST BOOLEAN Verbose, IN CONST BOOLEAN Consist, IN CONST BOOLEAN Normal,
                             IN CONST CHAR16 *TypeString OPTIONAL, IN CONST BOOLEAN Sfo,
                             IN CONST CHAR16 *Specific OPTIONAL, IN CONST EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  CONST CHAR16 *MapList = MapListOfHandle(Handle, &DevicePath);
  if (MapList == NULL || !MapPassesFilter(MapList, Specific, TypeString, Normal, Consist)) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *CurrentName = NULL;
  CHAR16 *Aliases = NULL;
  CONST CHAR16 *FirstEnd = StrStr(MapList, u";");
  // With Consist alone, a consistent name takes the place of the first one. The search starts
  // behind the first name and tries one pattern after another, so an HD name wins over a CD name
  // wherever the two stand in the list. With Normal set as well, or without a match, the first
  // name stays current.
  if (Consist && !Normal && FirstEnd != NULL) {
    for (CONST CHAR16 *Pattern : kConsistPatterns) {
      if (SearchMapList(FirstEnd + 1, Pattern, &CurrentName, TRUE, FALSE, u";")) {
        break;
      }
    }
  }
  if (CurrentName != NULL) {
    // The other names, without the consistent one and without a final ';'.
    Aliases = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(MapList), MapList));
    if (Aliases != NULL) {
      // In "FS0:;HD0a0b:;BLK1:" the name "HD0a0b:" is found and the text behind its ';' moves down
      // over it, which leaves "FS0:;BLK1:". Source and target overlap, which CopyMem allows, and
      // StrSize takes the terminator along. A name at the very end is cut off instead, and the ';'
      // before it goes in the step below.
      CHAR16 *Place = StrStr(Aliases + (FirstEnd - MapList) + 1, CurrentName);
      if (Place != NULL) {
        CONST CHAR16 *After = Place + StrLen(CurrentName);
        if (*After == L';') {
          CopyMem(Place, After + 1, StrSize(After + 1));
        } else {
          *Place = CHAR_NULL;
        }
      }
      UINTN Length = StrLen(Aliases);
      if (Length > 0 && Aliases[Length - 1] == L';') {
        Aliases[Length - 1] = CHAR_NULL;
      }
    }
  } else {
    // The text up to the first ';' is the current name and the rest are the aliases: "FS0:;BLK1:"
    // gives "FS0:" and "BLK1:". A single name gives an empty alias text that is still allocated,
    // so NULL further down means that memory ran out.
    CONST UINTN Length = FirstEnd == NULL ? StrLen(MapList) : static_cast<UINTN>(FirstEnd - MapList);
    CurrentName = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
    if (CurrentName != NULL) {
      CopyMem(CurrentName, MapList, Length * sizeof(CHAR16));
    }
    CONST CHAR16 *Rest = FirstEnd == NULL ? u"" : FirstEnd + 1;
    Aliases = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Rest), Rest));
  }
  CHAR16 *DeviceText = ConvertDevicePathToText(DevicePath, TRUE, FALSE);
  EFI_STATUS Status = EFI_SUCCESS;
  if (CurrentName == NULL || Aliases == NULL || DeviceText == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (Sfo) {
    // With Consist the alias field is left empty but still passed, so the record keeps its number
    // of fields.
    ShellPrintHiiString(-1, -1, NULL, STR_MAP_SFO_MAPPINGS, gLevel2HiiHandle, CurrentName, DeviceText,
                        Consist ? u"" : Aliases);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_MAP_ENTRY, gLevel2HiiHandle, CurrentName, Aliases, DeviceText);
    if (Verbose) {
      CHAR16 *MediaType = GetMediaTypeText(DevicePath);
      if (MediaType != NULL && (TypeString == NULL || StrStr(TypeString, MediaType) != NULL)) {
        CONST CHAR16 *Cwd = ShellGetCwd(CurrentName);
        ShellPrintHiiString(-1, -1, NULL, STR_MAP_ENTRY_VERBOSE, gLevel2HiiHandle, HandleParsingHandleToIndex(Handle),
                            MediaType, IsRemovableDevice(DevicePath) ? u"Yes" : u"No", Cwd);
      }
      if (MediaType != NULL) {
        FreePool(MediaType);
      }
    }
  }
  // Releases whichever of the three were allocated, so running out of memory halfway needs no
  // cleanup of its own.
  CHAR16 *Texts[] = {CurrentName, Aliases, DeviceText};
  for (CHAR16 *Text : Texts) {
    if (Text != NULL) {
      FreePool(Text);
    }
  }
  return Status;
}

// Walks the file systems first and then the block devices without a file system, so a device with
// both protocols is shown once. If nothing passes the filter a message is printed and the result
// is still SHELL_SUCCESS; bad arguments, lack of memory and a break are the failures.
SHELL_STATUS DisplayMappings(IN CONST BOOLEAN Verbose, IN CONST BOOLEAN Consist, IN CONST BOOLEAN Normal,
                             IN CONST CHAR16 *TypeString OPTIONAL, IN CONST BOOLEAN Sfo,
                             IN CONST CHAR16 *Specific OPTIONAL, IN CONST BOOLEAN Header) {
  // With no filter at all MapPassesFilter would turn every device away, so such a call is refused
  // before the header is printed.
  if (!Consist && !Normal && Specific == NULL && TypeString == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"map");
    return SHELL_INVALID_PARAMETER;
  }
  CONST CHAR16 *Filter = NULL;
  if (TypeString != NULL) {
    Filter = TypePattern(TypeString);
    if (Filter == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"map", TypeString);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Header) {
    if (Sfo) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gLevel2HiiHandle, u"map");
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_MAP_HEADER, gLevel2HiiHandle);
    }
  }
  EFI_HANDLE *Handles = NULL;
  UINTN Size = 0;
  BOOLEAN Shown = FALSE;
  BOOLEAN Aborted = FALSE;
  EFI_STATUS Status = LocateByProtocol(&gEfiSimpleFileSystemProtocolGuid, &Handles, &Size);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status)) {
    // Size is in bytes: 24 bytes hold 3 handles of 8 bytes. A device that could not be shown does
    // not end the walk, but a break does.
    for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE) && !Aborted; Index++) {
      Aborted = ShellCheckExecutionBreak();
      if (!Aborted && !EFI_ERROR(DisplayOneMapping(Verbose, Consist, Normal, Filter, Sfo, Specific, Handles[Index]))) {
        Shown = TRUE;
      }
    }
  }
  if (!Aborted) {
    // Runs even when no file system was found, and hands in the same buffer, which is enlarged
    // only if it is too small.
    Status = LocateByProtocol(&gEfiBlockIoProtocolGuid, &Handles, &Size);
    // Handles is already NULL in this case, so returning without a free loses nothing.
    if (Status == EFI_OUT_OF_RESOURCES) {
      return SHELL_OUT_OF_RESOURCES;
    }
    if (!EFI_ERROR(Status)) {
      for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE) && !Aborted; Index++) {
        Aborted = ShellCheckExecutionBreak();
        if (!Aborted && !HasProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid) &&
            !EFI_ERROR(DisplayOneMapping(Verbose, Consist, Normal, Filter, Sfo, Specific, Handles[Index]))) {
          Shown = TRUE;
        }
      }
    }
  }
  if (Handles != NULL) {
    FreePool(Handles);
  }
  if (Aborted) {
    return SHELL_ABORTED;
  }
  if (!Shown) {
    if (Specific != NULL) {
      PrintOverHeader(STR_MAP_NOF, Specific);
    } else {
      PrintOverHeader(STR_CD_NF, NULL);
    }
  }
  return SHELL_SUCCESS;
}

// Displays one type of the comma list after another, so "hd,cd" shows the hd devices and then the
// cd devices under a single header. A failing item does not stop the later ones, but the first
// failure is what the caller gets. A break ends the loop at once.
SHELL_STATUS DisplayMappingsByTypes(IN CONST BOOLEAN Verbose, IN CONST BOOLEAN Consist, IN CONST BOOLEAN Normal,
                                    IN CONST CHAR16 *TypeList OPTIONAL, IN CONST BOOLEAN Sfo,
                                    IN CONST CHAR16 *Specific OPTIONAL) {
  if (TypeList == NULL) {
    return DisplayMappings(Verbose, Consist, Normal, NULL, Sfo, Specific, TRUE);
  }
  // The commas are overwritten with terminators below, so the work is done on a copy and the
  // caller's text stays whole.
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(TypeList), TypeList));
  if (Copy == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gLevel2HiiHandle, u"map");
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS First = SHELL_SUCCESS;
  SHELL_STATUS Last = SHELL_SUCCESS;
  BOOLEAN Header = TRUE;
  // A comma at the very end leaves an empty rest, which ends the loop quietly. An empty item
  // between two commas is passed on and refused as an unknown type.
  for (CHAR16 *Item = Copy; *Item != CHAR_NULL;) {
    CHAR16 *Comma = StrStr(Item, u",");
    if (Comma != NULL) {
      *Comma = CHAR_NULL;
    }
    Last = DisplayMappings(Verbose, Consist, Normal, Item, Sfo, Specific, Header);
    Header = FALSE;
    if (Last != SHELL_SUCCESS && First == SHELL_SUCCESS) {
      First = Last;
    }
    if (Comma == NULL || Last == SHELL_ABORTED) {
      break;
    }
    Item = Comma + 1;
  }
  FreePool(Copy);
  return First != SHELL_SUCCESS ? First : Last;
}

// Takes the first name in the device's list that matches, so a pattern that fits several names of
// one device deletes one of them per call.
EFI_STATUS DeleteOneMapping(IN CONST CHAR16 *Specific, IN EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  CONST CHAR16 *MapList = MapListOfHandle(Handle, &DevicePath);
  if (MapList == NULL) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Name = NULL;
  if (!SearchMapList(MapList, Specific, &Name, TRUE, FALSE, u";")) {
    return EFI_NOT_FOUND;
  }
  // Name is a separate copy, so it stays readable while the shell changes the list it was found
  // in.
  CONST EFI_STATUS Status = gShellProtocol->SetMap(NULL, Name);
  FreePool(Name);
  return Status;
}

// Goes on after a hit, because a pattern such as "fs*" can match names on several devices. One
// successful deletion is enough for Deleted to be set.
EFI_STATUS DeleteMapping(IN CONST CHAR16 *Specific) {
  if (Specific == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE *Handles = NULL;
  UINTN Size = 0;
  BOOLEAN Deleted = FALSE;
  EFI_STATUS Status = LocateByProtocol(&gEfiDevicePathProtocolGuid, &Handles, &Size);
  if (!EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE); Index++) {
      // The call stands before the || so that it runs for each handle; with Deleted in front,
      // nothing more would be deleted after the first hit.
      Deleted = !EFI_ERROR(DeleteOneMapping(Specific, Handles[Index])) || Deleted;
    }
    Status = LocateByProtocol(&gEfiBlockIoProtocolGuid, &Handles, &Size);
  }
  if (!EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < Size / sizeof(EFI_HANDLE); Index++) {
      // Handles with a device path already had their turn in the first loop.
      if (!HasProtocol(Handles[Index], &gEfiDevicePathProtocolGuid)) {
        Deleted = !EFI_ERROR(DeleteOneMapping(Specific, Handles[Index])) || Deleted;
      }
    }
  }
  if (Handles != NULL) {
    FreePool(Handles);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Deleted ? EFI_SUCCESS : EFI_NOT_FOUND;
}

namespace {

// SName with a final ':'; NULL without memory.
CHAR16 *NameWithColon(CONST CHAR16 *SName) {
  CHAR16 *Name = NULL;
  UINTN Size = 0;
  CONST UINTN Length = StrLen(SName);
  // "boot" becomes "boot:", while "boot:" stays as it is and an empty name becomes ":". Length is
  // compared with 0 first because Length - 1 would wrap. The caller frees the result.
  if (ShellStrAppendGrow(&Name, &Size, SName, 0) == NULL ||
      ((Length == 0 || SName[Length - 1] != L':') && ShellStrAppendGrow(&Name, &Size, u":", 0) == NULL)) {
    if (Name != NULL) {
      FreePool(Name);
    }
    return NULL;
  }
  return Name;
}

// Folds every error of SetMap into SHELL_DEVICE_ERROR, so the exact cause does not reach the
// caller.
SHELL_STATUS AddName(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 *NewName) {
  return EFI_ERROR(gShellProtocol->SetMap(DevicePath, NewName)) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

}  // namespace

// Gives the device behind an existing mapping a further name. SHELL_INVALID_PARAMETER covers both
// a name with a forbidden character and a Map for which the shell has no device path.
SHELL_STATUS MapNameToMapping(IN CONST CHAR16 *Map, IN CONST CHAR16 *SName) {
  CHAR16 *NewName = NameWithColon(SName);
  if (NewName == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_INVALID_PARAMETER;
  // NameWithColon returns at least ":", so the length minus 1 cannot wrap; it keeps the colon out
  // of the character test.
  if (IsMapNameValid(NewName, StrLen(NewName) - 1)) {
    CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath = gShellProtocol->GetDevicePathFromMap(Map);
    if (DevicePath != NULL) {
      Result = AddName(DevicePath, NewName);
    }
  }
  FreePool(NewName);
  return Result;
}

// The counterpart of MapNameToMapping for a handle: the device path comes from the handle itself,
// and a handle without one gives SHELL_DEVICE_ERROR.
SHELL_STATUS MapNameToHandle(IN CONST EFI_HANDLE Handle, IN CONST CHAR16 *SName) {
  CHAR16 *NewName = NameWithColon(SName);
  if (NewName == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_INVALID_PARAMETER;
  if (IsMapNameValid(NewName, StrLen(NewName) - 1)) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
    if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&DevicePath),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      Result = SHELL_DEVICE_ERROR;
    } else {
      Result = AddName(DevicePath, NewName);
    }
  }
  FreePool(NewName);
  return Result;
}

// Tries the actions in a fixed order: too many names, -d, the rebuild, update and filter options,
// a new name for a target, one name to show, and last the whole table. The first that applies is
// carried out, and the branches meet again at the release of Package.
SHELL_STATUS EFIAPI ShellCommandRunMap(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"map", kMapOptions, FALSE, &Package, SHELL_OUT_OF_RESOURCES);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }
  CONST BOOLEAN Sfo = ShellParamHasFlag(Package, u"-sfo");
  CONST BOOLEAN Consist = ShellParamHasFlag(Package, u"-c");
  CONST BOOLEAN Normal = ShellParamHasFlag(Package, u"-f");
  CONST BOOLEAN Verbose = ShellParamHasFlag(Package, u"-v");
  CONST BOOLEAN Rebuild = ShellParamHasFlag(Package, u"-r");
  CONST BOOLEAN Update = ShellParamHasFlag(Package, u"-u");
  CONST BOOLEAN Types = ShellParamHasFlag(Package, u"-t");
  CONST CHAR16 *TypeList = ShellParamGetValue(Package, u"-t");
  CONST CHAR16 *SName = ShellParamGetPositional(Package, 1);
  CONST CHAR16 *Target = ShellParamGetPositional(Package, 2);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;

  if (ShellParamGetPositional(Package, 3) != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"map");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (ShellParamHasFlag(Package, u"-d")) {
    CONST CHAR16 *Name = ShellParamGetValue(Package, u"-d");
    // Deletion does not combine with these options, so the mix is refused before a mapping is
    // touched.
    if (Rebuild || Verbose || Consist || Normal || Update || Types) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CON, gLevel2HiiHandle, u"map");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (Name == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"map");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else {
      EFI_STATUS Status = DeleteMapping(Name);
      if (Status == EFI_ACCESS_DENIED) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_AD, gLevel2HiiHandle, u"map");
        ShellStatus = SHELL_ACCESS_DENIED;
      } else if (Status == EFI_NOT_FOUND) {
        ShellPrintHiiString(-1, -1, NULL, STR_MAP_NOF, gLevel2HiiHandle, u"map", Name);
        ShellStatus = SHELL_INVALID_PARAMETER;
      } else if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"map", Status);
        ShellStatus = SHELL_UNSUPPORTED;
      }
    }
  } else if (Rebuild || Consist || Normal || Update || Types) {
    // Rebuilding comes before updating and both before the display, so that the table shown is the
    // new one. A failed step skips the ones after it.
    if (Rebuild) {
      EFI_STATUS Status = ShellCommandCreateInitialMappings();
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"map", Status);
        ShellStatus = SHELL_UNSUPPORTED;
      }
    }
    if (ShellStatus == SHELL_SUCCESS && Update) {
      EFI_STATUS Status = ShellCommandUpdateMappings();
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"map", Status);
        ShellStatus = SHELL_UNSUPPORTED;
      }
    }
    if (ShellStatus == SHELL_SUCCESS) {
      // With just -r or -u no filter was chosen; consistent and normal names are then both turned
      // on, so that the display is not refused for lack of a filter.
      if (Consist || Normal || TypeList != NULL) {
        ShellStatus = DisplayMappingsByTypes(Verbose, Consist, Normal, TypeList, Sfo, SName);
      } else {
        ShellStatus = DisplayMappings(Verbose, TRUE, TRUE, NULL, Sfo, SName, TRUE);
      }
    }
  } else if (SName != NULL && Target != NULL) {
    EFI_HANDLE Handle = NULL;
    // Handle numbers are hexadecimal, as the handle commands show them.
    if (ShellIsNumber(Target, TRUE, FALSE)) {
      Handle = HandleParsingIndexToHandle(ShellParseHexUintn(Target));
    }
    CONST UINTN TargetLength = StrLen(Target);
    CONST UINTN NameLength = StrLen(SName);
    // A target that gave no handle must end with ':' like a mapping name. The length is tested
    // first because an empty target has no last character.
    if (Handle == NULL && (TargetLength == 0 || Target[TargetLength - 1] != L':')) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"map", Target);
      // The final ':' is optional and not counted: "boot:" has length 5 and Count 4, and ":" alone
      // has Count 0.
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (CONST UINTN Count = NameLength > 0 && SName[NameLength - 1] == L':' ? NameLength - 1 : NameLength;
               Count == 0 || !IsMapNameValid(SName, Count)) {
      // An empty name would be a mapping no path can reach.
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"map", SName);
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else {
      ShellStatus = Handle != NULL ? MapNameToHandle(Handle, SName) : MapNameToMapping(Target, SName);
      if (ShellStatus == SHELL_DEVICE_ERROR) {
        ShellPrintHiiString(-1, -1, NULL, STR_MAP_NOTARGET, gLevel2HiiHandle, u"map", Target);
      } else if (ShellStatus == SHELL_ACCESS_DENIED) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_AD, gLevel2HiiHandle, u"map");
      } else if (ShellStatus == SHELL_INVALID_PARAMETER) {
        // The new name has passed its own test above, so an invalid parameter at this point is
        // down to the target.
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"map", Target);
      } else if (ShellStatus != SHELL_SUCCESS) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gLevel2HiiHandle, u"map", ENCODE_ERROR(ShellStatus));
      } else {
        // Shows the mapping just made, with the new name as the only filter.
        ShellStatus = DisplayMappings(FALSE, FALSE, FALSE, NULL, Sfo, SName, TRUE);
      }
    }
  } else if (SName != NULL) {
    ShellStatus = DisplayMappings(FALSE, FALSE, FALSE, NULL, Sfo, SName, TRUE);
  } else {
    // Reached without names and without an action or filter option, so -v and -sfo merely change
    // how the full table looks.
    ShellStatus = DisplayMappings(Verbose, TRUE, TRUE, NULL, Sfo, NULL, TRUE);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
