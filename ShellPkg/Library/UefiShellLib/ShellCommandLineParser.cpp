// The command-line parser: each argument is a declared option, a value of
// the option before it, a positional argument or an undeclared flag.
#include <Uefi.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/SortLib.h>

#include "ShellCommandLineParser.h"
#include "UefiShellLibInternal.h"

namespace {

// Turns an argument array into a linked list of PARSED_PARAM items and answers lookups on it.
// InternalShellParamParseArgs classifies each argument with ShellParamIsListed and
// ShellParamIsFlag, holding an option that takes values aside until it is complete. Options carry
// a Name and positional arguments do not, and the lookups depend on that difference. Each item
// owns copies of its strings, so pointers returned by the lookups last until
// ShellParamFreePackage.
BOOLEAN EqualNoCase(CONST CHAR16 *First, CONST CHAR16 *Second) {
  return StringNoCaseCompare(&First, &Second) == 0;
}

// Text begins with Prefix: exactly first, then without regard to case.
BOOLEAN BeginsWith(CONST CHAR16 *Text, CONST CHAR16 *Prefix) {
  UINTN Length = StrLen(Prefix);
  if (StrnCmp(Text, Prefix, Length) == 0) {
    return TRUE;
  }
  // Must come before the copy, which would otherwise read past the end of a shorter Text.
  if (StrLen(Text) < Length) {
    return FALSE;
  }
  // EqualNoCase compares whole strings, so the first Length characters are copied out. The zeroed
  // extra character terminates them.
  CHAR16 *Head = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Head == nullptr) {
    return FALSE;
  }
  CopyMem(Head, Text, Length * sizeof(CHAR16));
  BOOLEAN Same = EqualNoCase(Head, Prefix);
  FreePool(Head);
  return Same;
}

VOID FreeItem(PARSED_PARAM *Item) {
  if (Item->Name != nullptr) {
    FreePool(Item->Name);
  }
  if (Item->Value != nullptr) {
    FreePool(Item->Value);
  }
  FreePool(Item);
}

PARSED_PARAM *NewItem(CONST CHAR16 *Name, UINT32 Type, CONST CHAR16 *Value, UINTN Position) {
  // The zeroed item has null strings, which lets FreeItem clean up when only one of the copies
  // succeeded.
  PARSED_PARAM *Item = static_cast<PARSED_PARAM *>(AllocateZeroPool(sizeof(PARSED_PARAM)));
  if (Item == nullptr) {
    return nullptr;
  }
  Item->Type = Type;
  Item->OriginalPosition = Position;
  if (Name != nullptr) {
    Item->Name = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name));
  }
  if (Value != nullptr) {
    Item->Value = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Value), Value));
  }
  if ((Name != nullptr && Item->Name == nullptr) || (Value != nullptr && Item->Value == nullptr)) {
    FreeItem(Item);
    return nullptr;
  }
  return Item;
}

// Appends one value, after a blank when there is one already.
BOOLEAN AppendValue(PARSED_PARAM *Item, CONST CHAR16 *Value) {
  // Both sizes include a terminator, and the spare one makes room for the blank: "ab" and "cd"
  // take 6 bytes each, and the 12 bytes together hold "ab cd" and its end.
  UINTN Old = Item->Value == nullptr ? 0 : StrSize(Item->Value);
  UINTN Size = (Old == 0 ? 0 : Old) + StrSize(Value);
  // On failure the old string stays in Item->Value and is freed with the item. On a first value
  // the new buffer is zeroed, so appending starts from an empty string.
  CHAR16 *Grown = static_cast<CHAR16 *>(ReallocatePool(Old, Size, Item->Value));
  if (Grown == nullptr) {
    return FALSE;
  }
  if (Old != 0) {
    StrCatS(Grown, Size / sizeof(CHAR16), u" ");
  }
  StrCatS(Grown, Size / sizeof(CHAR16), Value);
  Item->Value = Grown;
  return TRUE;
}

// The option item that matches Key, newest first; NULL when none does.
PARSED_PARAM *FindOption(CONST LIST_ENTRY *Package, CONST CHAR16 *Key) {
  if (Package == nullptr || Key == nullptr) {
    return nullptr;
  }
  for (LIST_ENTRY *Node = GetFirstNode(Package); Node != Package; Node = GetNextNode(Package, Node)) {
    PARSED_PARAM *Item = BASE_CR(Node, PARSED_PARAM, Link);
    if (Item->Name == nullptr) {
      continue;
    }
    // A prefix item stores the whole argument as its Name, so the key needs to match only the
    // start of it.
    if (Item->Type == OptionPrefix ? BeginsWith(Item->Name, Key) : EqualNoCase(Item->Name, Key)) {
      return Item;
    }
  }
  return nullptr;
}

}  // namespace

BOOLEAN EFIAPI ShellParamIsListed(IN CONST CHAR16 *Name, IN CONST SHELL_OPTION_ROW *CheckList, OUT UINT32 *Type) {
  ASSERT(CheckList != nullptr);
  ASSERT(Type != nullptr);
  ASSERT(Name != nullptr);
  // Every command takes "-?" (help) and "-b" (page break).
  if (StrCmp(Name, u"-?") == 0 || StrCmp(Name, u"-b") == 0) {
    *Type = OptionFlag;
    return TRUE;
  }
  // The first matching row decides the type, so a prefix row placed before a longer name that
  // begins the same way hides it. The table must end with a row whose Name is null.
  for (CONST SHELL_OPTION_ROW *Row = CheckList; Row->Name != nullptr; Row++) {
    BOOLEAN Match = Row->Type == OptionPrefix ? BeginsWith(Name, Row->Name) : EqualNoCase(Name, Row->Name);
    if (Match) {
      *Type = Row->Type;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN EFIAPI ShellParamIsFlag(IN CONST CHAR16 *Name, IN CONST BOOLEAN AlwaysAllowNumbers,
                                IN CONST BOOLEAN TimeNumbers) {
  ASSERT(Name != nullptr);
  // With AlwaysAllowNumbers, "-5" counts as a number and not as a flag, while "/5" stays a flag.
  // TimeNumbers has an effect only together with AlwaysAllowNumbers.
  if (AlwaysAllowNumbers && (Name[0] == u'-' || Name[0] == u'+') &&
      ShellIsHexOrDecimal(Name + 1, FALSE, FALSE, TimeNumbers)) {
    return FALSE;
  }
  return Name[0] == u'/' || Name[0] == u'-' || Name[0] == u'+';
}

EFI_STATUS EFIAPI InternalShellParamParseArgs(IN CONST SHELL_OPTION_ROW *CheckList, OUT LIST_ENTRY **CheckPackage,
                                              OUT CHAR16 **ProblemParam OPTIONAL, IN BOOLEAN AutoPageBreak,
                                              IN CONST CHAR16 **Argv, IN UINTN Argc, IN BOOLEAN AlwaysAllowNumbers) {
  ASSERT(CheckList != nullptr);
  ASSERT(CheckPackage != nullptr);
  ASSERT(Argv != nullptr);
  *CheckPackage = nullptr;
  // No arguments is a success with a null package, which the lookups and ShellParamFreePackage
  // accept.
  if (Argc == 0) {
    return EFI_SUCCESS;
  }
  LIST_ENTRY *Package = static_cast<LIST_ENTRY *>(AllocateZeroPool(sizeof(LIST_ENTRY)));
  if (Package == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitializeListHead(Package);

  // The option still collecting values, and how many it waits for.
  PARSED_PARAM *Pending = nullptr;
  UINTN Awaited = 0;
  UINTN Position = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Argc && !EFI_ERROR(Status); Index++) {
    CONST CHAR16 *Arg = Argv[Index];
    if (Arg == nullptr) {
      continue;
    }
    UINT32 Type = OptionFlag;
    if (ShellParamIsListed(Arg, CheckList, &Type)) {
      // A new option ends the one before it, even if that one still lacks values. It is kept with
      // what it collected, so its flag is found while its value may be null.
      if (Pending != nullptr) {
        InsertNodeAtHead(Package, &Pending->Link);
        Pending = nullptr;
        Awaited = 0;
      }
      // Options get MAX_UINTN as position so that they are not taken for a positional argument in
      // ShellParamGetPositional.
      PARSED_PARAM *Item = NewItem(Arg, Type, nullptr, MAX_UINTN);
      if (Item == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      switch (Type) {
        case OptionValue:
        case OptionSignedValue:
          Awaited = 1;
          break;
        case OptionDoubleValue:
          Awaited = 2;
          break;
        case OptionRestOfLine:
          // This count is not reduced below, so the option goes on taking values until a flag or
          // the end of the line.
          Awaited = MAX_UINTN;
          break;
        default:
          ASSERT(Awaited == 0);
          InsertNodeAtHead(Package, &Item->Link);
          // Continues the argument loop, so an option without values is linked at once and does
          // not become Pending.
          continue;
      }
      Pending = Item;
    } else if (Pending != nullptr && !ShellParamIsFlag(Arg, AlwaysAllowNumbers, Pending->Type == OptionSignedValue)) {
      if (!AppendValue(Pending, Arg)) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // An option awaiting two values goes from 2 to 1 to 0. Given "1 2 3" after it, its value
      // becomes "1 2" and "3" turns into a positional argument.
      if (Awaited != MAX_UINTN && --Awaited == 0) {
        InsertNodeAtHead(Package, &Pending->Link);
        Pending = nullptr;
      }
    } else if (ShellParamIsFlag(Arg, AlwaysAllowNumbers, FALSE)) {
      // The caller owns the copy. The pointer is written only on this path, so it should be null
      // before the call.
      if (ProblemParam != nullptr) {
        *ProblemParam = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Arg), Arg));
      }
      // The error status ends the loop through its condition, and the whole package is discarded
      // below.
      Status = EFI_VOLUME_CORRUPTED;
    } else {
      // "^" keeps a leading "-", "/" or "+" from reading as a flag.
      if (Arg[0] == u'^' && (Arg[1] == u'-' || Arg[1] == u'/' || Arg[1] == u'+')) {
        // Moves only the local pointer, so "^-x" is stored as "-x" and the argument array stays
        // unchanged.
        Arg++;
      }
      // Position counts positional arguments alone: in "type -a file", "type" is 0 and "file" is
      // 1.
      PARSED_PARAM *Item = NewItem(nullptr, OptionPosition, Arg, Position++);
      if (Item == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      InsertNodeAtHead(Package, &Item->Link);
    }
  }
  if (Pending != nullptr) {
    // Linked even on failure so that freeing the package frees it too.
    InsertNodeAtHead(Package, &Pending->Link);
  }
  if (EFI_ERROR(Status)) {
    // *CheckPackage is still null here, so the caller has nothing to free after a failure.
    ShellParamFreePackage(Package);
    return Status;
  }
  *CheckPackage = Package;
  // Page breaks are switched on only after the whole line has parsed, so a refused command does
  // not change that setting.
  if (AutoPageBreak && ShellParamHasFlag(Package, u"-b")) {
    ShellSwitchPageBreak(TRUE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShellParamParse(IN CONST SHELL_OPTION_ROW *CheckList, OUT LIST_ENTRY **CheckPackage,
                                  OUT CHAR16 **ProblemParam OPTIONAL, IN BOOLEAN AutoPageBreak,
                                  IN BOOLEAN AlwaysAllowNumbers) {
  ASSERT(CheckList != nullptr);
  ASSERT(CheckPackage != nullptr);
  // The shell parameters protocol is preferred. The older shell interface supplies the arguments
  // when it is absent, and one of the two must have been found before.
  if (gShellParameters != nullptr) {
    return InternalShellParamParseArgs(CheckList, CheckPackage, ProblemParam, AutoPageBreak,
                                       const_cast<CONST CHAR16 **>(gShellParameters->Argv), gShellParameters->Argc,
                                       AlwaysAllowNumbers);
  }
  ASSERT(mEfiShellInterface != nullptr);
  return InternalShellParamParseArgs(CheckList, CheckPackage, ProblemParam, AutoPageBreak,
                                     const_cast<CONST CHAR16 **>(mEfiShellInterface->Argv), mEfiShellInterface->Argc,
                                     AlwaysAllowNumbers);
}

VOID EFIAPI ShellParamFreePackage(IN LIST_ENTRY *Package) {
  if (Package == nullptr) {
    return;
  }
  while (!IsListEmpty(Package)) {
    LIST_ENTRY *Node = GetFirstNode(Package);
    // The link lies inside the item, so the node is taken off the list before its memory is freed.
    RemoveListNode(Node);
    FreeItem(BASE_CR(Node, PARSED_PARAM, Link));
  }
  FreePool(Package);
}

BOOLEAN EFIAPI ShellParamHasFlag(IN CONST LIST_ENTRY *CONST Package, IN CONST CHAR16 *KeyString) {
  return FindOption(Package, KeyString) != nullptr;
}

CONST CHAR16 *EFIAPI ShellParamGetValue(IN CONST LIST_ENTRY *Package, IN CONST CHAR16 *KeyString) {
  PARSED_PARAM *Item = FindOption(Package, KeyString);
  if (Item == nullptr) {
    return nullptr;
  }
  if (Item->Type == OptionPrefix) {
    // For a prefix option the value is the rest of the argument: key "-o" on "-ofile" gives
    // "file". The result points into the item's Name, so it must not be freed by itself.
    return Item->Name + StrLen(KeyString);
  }
  // Null for a plain flag and for an option whose value was not given. ShellParamHasFlag tells
  // these from an option that is absent.
  return Item->Value;
}

CONST CHAR16 *EFIAPI ShellParamGetPositional(IN CONST LIST_ENTRY *CONST Package, IN UINTN Position) {
  if (Package == nullptr) {
    return nullptr;
  }
  for (LIST_ENTRY *Node = GetFirstNode(Package); Node != Package; Node = GetNextNode(Package, Node)) {
    PARSED_PARAM *Item = BASE_CR(Node, PARSED_PARAM, Link);
    if (Item->OriginalPosition == Position) {
      return Item->Value;
    }
  }
  return nullptr;
}

UINTN EFIAPI ShellParamCountPositional(IN CONST LIST_ENTRY *Package) {
  if (Package == nullptr) {
    return 0;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Node = GetFirstNode(Package); Node != Package; Node = GetNextNode(Package, Node)) {
    // The command name is counted as well when it is in the argument array, which is why
    // Level3ArgumentCount subtracts one.
    if (BASE_CR(Node, PARSED_PARAM, Link)->Name == nullptr) {
      Count++;
    }
  }
  return Count;
}
