// The table of built-in commands and aliases, kept sorted by the shell's
// collation, and dispatch by name: a registered command first, then a
// dynamic command of another image, looked up afresh every time.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// The protocol takes non-const strings, hence the casts. StriColl ignores case, so "LS" and "ls"
// collate alike here.
INTN Collate(CONST CHAR16 *Left, CONST CHAR16 *Right) {
  return gShellCollation->StriColl(gShellCollation, (CHAR16 *)Left, (CHAR16 *)Right);
}

// The entry was linked at the head; move it towards the end until it
// stands before the first node that collates after it. Key gives the name
// a node is sorted by.
template <typename Node, typename KeyOf>
VOID SortNewHead(LIST_ENTRY *List, Node *New, KeyOf Key) {
  // Traced with the list b, d and a new c: the first step compares c with itself and moves
  // nothing, then b is swapped to its front, and d ends the walk, leaving b, c, d.
  for (LIST_ENTRY *Link = GetFirstNode(List); !IsListHead(List, Link); Link = GetNextNode(List, Link)) {
    // The cast from link to node holds only while the link is the first member of Node. An equal
    // key causes no swap, so a duplicate alias stands before the older one.
    INTN Order = Collate(Key(New), Key((Node *)Link));
    if (Order > 0) {
      // The new entry takes the place after Link; continue after it.
      SwapListEntries(Link, &New->Link);
      // After the swap Link stands in front of the new entry; stepping on from the new entry keeps
      // the walk from comparing Link again.
      Link = &New->Link;
    } else if (Order < 0) {
      break;
    }
  }
}

// Every line looks its command up several times. No two entries collate
// alike (registration refuses a known name), so an entry whose name is the
// very text asked for is the one the search would find; and the table is in
// collation order, so the search ends at the first entry that collates
// after the name.
COMMAND_REGISTRATION *FindRegistered(CONST CHAR16 *CommandString) {
  // StrCmp is case-sensitive, so "LS" after "ls" falls through to the search and still finds the
  // same entry. The remembered pointer is not owned: code that frees a registered entry must clear
  // it first.
  if (mLastFoundCommand != NULL && StrCmp(mLastFoundCommand->CommandString, CommandString) == 0) {
    return mLastFoundCommand;
  }
  for (LIST_ENTRY *Link = GetFirstNode(&mCommandList); !IsListHead(&mCommandList, Link);
       Link = GetNextNode(&mCommandList, Link)) {
    COMMAND_REGISTRATION *Node = (COMMAND_REGISTRATION *)Link;
    ASSERT(Node->CommandString != NULL);
    INTN Order = Collate(CommandString, Node->CommandString);
    if (Order == 0) {
      mLastFoundCommand = Node;
      return Node;
    }
    // Looking up "dog" among cat, echo and ls stops at echo. This depends on registration keeping
    // the list sorted; an entry out of order would be missed.
    if (Order < 0) {
      break;
    }
  }
  // A miss leaves the remembered entry alone, so it does not slow the next lookup of the last
  // command found.
  return NULL;
}

// TRUE when Name is one whole entry of the ";a;b;" profile list.
BOOLEAN ProfileListed(CONST CHAR16 *Name) {
  // Name must not be empty: an empty text matches at any position, and the restart at Found + 1
  // could pass the terminator. Registration tests for this before it calls.
  if (mProfileList == NULL) {
    return FALSE;
  }
  UINTN Length = StrLen(Name);
  for (CONST CHAR16 *Found = StrStr(mProfileList, Name); Found != NULL; Found = StrStr(Found + 1, Name)) {
    // A hit inside a longer entry does not count: in ";Debug1;" the name Debug is followed by 1,
    // not by a semicolon. The first test keeps Found[-1] inside the buffer, and Found[Length] is
    // at worst the terminator.
    if (Found > mProfileList && Found[-1] == u';' && Found[Length] == u';') {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// The entry keeps its own copy of the command name, while the handler, the man file callback and
// the HII handle are stored as given and have to stay valid as long as the entry is in use.
EFI_STATUS EFIAPI ShellCommandRegister(IN CONST CHAR16 *CommandString, IN SHELL_COMMAND_HANDLER CommandHandler,
                                       IN SHELL_GET_MAN_FILENAME GetManFileName, IN UINT32 ShellMinSupportLevel,
                                       IN CONST CHAR16 *ProfileName, IN CONST BOOLEAN CanAffectLE,
                                       IN CONST EFI_HII_HANDLE HiiHandle, IN CONST EFI_STRING_ID ManFormatHelp) {
  ASSERT(CommandString != NULL);
  ASSERT(GetManFileName != NULL);
  ASSERT(CommandHandler != NULL);
  ASSERT(ProfileName != NULL);

  // The level is tested before anything is allocated or looked up. With the PCD at 2, a level 3
  // command is refused and a level 2 command accepted.
  if (ShellMinSupportLevel > PcdGet32(PcdShellSupportLevel)) {
    return EFI_UNSUPPORTED;
  }
  // A name held by a dynamic command is refused too. This check also keeps the collation order
  // strict, which the lookup relies on.
  if (ShellCommandIsKnown(CommandString)) {
    return EFI_ALREADY_STARTED;
  }

  COMMAND_REGISTRATION *Node = (COMMAND_REGISTRATION *)AllocateZeroPool(sizeof(COMMAND_REGISTRATION));
  if (Node == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->CommandString = (CHAR16 *)AllocateCopyPool(StrSize(CommandString), CommandString);
  if (Node->CommandString == NULL) {
    FreePool(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  Node->GetManFileName = GetManFileName;
  Node->CommandHandler = CommandHandler;
  // The flag is handed to the caller at dispatch; the registry itself does not act on it.
  Node->LastError = CanAffectLE;
  Node->HiiHandle = HiiHandle;
  Node->ManFormatHelp = ManFormatHelp;

  // A failed growth of the profile list is not worth refusing the command.
  if (ProfileName[0] != u'\0' && !ProfileListed(ProfileName)) {
    ASSERT((mProfileList == NULL && mProfileListSize == 0) || (mProfileList != NULL));
    // The opening semicolon is written once, so that the first name is enclosed like the later
    // ones: adding Install to an empty list gives ";Install;", and adding Debug then gives
    // ";Install;Debug;".
    if (mProfileList == NULL) {
      ShellStrAppendGrow(&mProfileList, &mProfileListSize, u";", 0);
    }
    ShellStrAppendGrow(&mProfileList, &mProfileListSize, ProfileName, 0);
    ShellStrAppendGrow(&mProfileList, &mProfileListSize, u";", 0);
  }

  // SortNewHead expects the entry at the head, so the insertion has to come first.
  InsertNodeAtHead(&mCommandList, &Node->Link);
  SortNewHead(&mCommandList, Node, [](COMMAND_REGISTRATION *Entry) { return Entry->CommandString; });
  return EFI_SUCCESS;
}

// The status of each registration is dropped, so a row that is refused, for a duplicate name or
// its support level, does not keep later rows out.
VOID EFIAPI ShellCommandRegisterRows(IN CONST SHELL_COMMAND_ROW *Rows, IN UINTN Count,
                                     IN SHELL_GET_MAN_FILENAME GetManFileName, IN UINT32 ShellMinSupportLevel,
                                     IN CONST CHAR16 *ProfileName, IN EFI_HII_HANDLE HiiHandle, IN BOOLEAN WithHelp) {
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellCommandRegister(Rows[Index].Name, Rows[Index].Handler, GetManFileName, ShellMinSupportLevel, ProfileName,
                         Rows[Index].LastError, HiiHandle, WithHelp ? Rows[Index].Help : 0);
  }
}

BOOLEAN EFIAPI ShellCommandIsRegistered(IN CONST CHAR16 *CommandString) {
  ASSERT(CommandString != NULL);
  return FindRegistered(CommandString) != NULL;
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *EFIAPI ShellCommandFindDynamic(IN CONST CHAR16 *CommandString) {
  // The handle array ends with a NULL entry and belongs to this function, which frees it on both
  // outcomes of the search.
  EFI_HANDLE *Handles = HandleParsingLocateHandles(&gEfiShellDynamicCommandProtocolGuid);
  if (Handles == NULL) {
    return NULL;
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Found = NULL;
  for (EFI_HANDLE *Handle = Handles; *Handle != NULL; Handle++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command = NULL;
    // A handle whose protocol can't be fetched is passed over, so it does not hide a match further
    // on.
    if (EFI_ERROR(gBS->HandleProtocol(*Handle, &gEfiShellDynamicCommandProtocolGuid, (VOID **)&Command))) {
      continue;
    }
    if (Collate(CommandString, Command->CommandName) == 0) {
      Found = Command;
      break;
    }
  }
  // Only the array is freed. The returned interface still belongs to the image that installed it,
  // so use it at once rather than keep it.
  FreePool(Handles);
  return Found;
}

BOOLEAN EFIAPI ShellCommandDynamicExists(IN CONST CHAR16 *CommandString) {
  return ShellCommandFindDynamic(CommandString) != NULL;
}

BOOLEAN EFIAPI ShellCommandIsKnown(IN CONST CHAR16 *CommandString) {
  // The list is asked first, and the walk over the handle database is skipped when it has the
  // name.
  return ShellCommandIsRegistered(CommandString) || ShellCommandDynamicExists(CommandString);
}

CONST LIST_ENTRY *EFIAPI ShellCommandListHead(VOID) {
  return &mCommandList;
}

CONST CHAR16 *EFIAPI ShellCommandGetProfiles(VOID) {
  // This is the registry's own buffer, NULL until a profile name has been added. Callers must not
  // free it, and a later registration may replace it as the list grows.
  return mProfileList;
}

EFI_STATUS EFIAPI ShellCommandDispatch(IN CONST CHAR16 *CommandString, IN OUT SHELL_STATUS *RetVal OPTIONAL,
                                       IN OUT BOOLEAN *CanAffectLE OPTIONAL) {
  ASSERT(CommandString != NULL);
  COMMAND_REGISTRATION *Node = FindRegistered(CommandString);
  if (Node != NULL) {
    // Set before the handler runs, and only for a registered command. For a dynamic command or an
    // unknown name the caller's value stays, so it should be initialised beforehand.
    if (CanAffectLE != NULL) {
      *CanAffectLE = Node->LastError;
    }
    SHELL_STATUS Status = Node->CommandHandler(NULL, gST);
    if (RetVal != NULL) {
      *RetVal = Status;
    }
    // Success means that a command was found and run. Whether the command itself succeeded is told
    // only by RetVal.
    return EFI_SUCCESS;
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = ShellCommandFindDynamic(CommandString);
  if (Dynamic != NULL) {
    // A dynamic handler lives in another image, so it gets the shell's parameters and protocol
    // passed in, along with its own interface.
    SHELL_STATUS Status = Dynamic->Handler(Dynamic, gST, gShellParameters, gShellProtocol);
    if (RetVal != NULL) {
      *RetVal = Status;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

CONST CHAR16 *EFIAPI ShellCommandGetManFileName(IN CONST CHAR16 *CommandString) {
  ASSERT(CommandString != NULL);
  COMMAND_REGISTRATION *Node = FindRegistered(CommandString);
  // Dynamic commands are not consulted, so NULL here does not prove that the command is unknown.
  return Node == NULL ? NULL : Node->GetManFileName();
}

CHAR16 *EFIAPI ShellCommandRegisteredHelp(IN CONST CHAR16 *CommandString) {
  ASSERT(CommandString != NULL);
  COMMAND_REGISTRATION *Node = FindRegistered(CommandString);
  // HiiGetString allocates the text from pool, and the caller frees it.
  return Node == NULL ? NULL : HiiGetString(Node->HiiHandle, Node->ManFormatHelp, NULL);
}

CHAR16 *EFIAPI ShellCommandDynamicHelp(IN CONST CHAR16 *CommandString) {
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = ShellCommandFindDynamic(CommandString);
  return Dynamic == NULL ? NULL : Dynamic->GetHelp(Dynamic, "en");
}

CHAR16 *EFIAPI ShellCommandGetHelpText(IN CONST CHAR16 *CommandString) {
  CHAR16 *Help = ShellCommandRegisteredHelp(CommandString);
  // Dynamic help is tried whenever the registered lookup yields no text, which includes a
  // registered command whose string can't be found.
  return Help != NULL ? Help : ShellCommandDynamicHelp(CommandString);
}

// Neither name is checked against the registry: an alias may repeat, or name a command that is not
// registered.
EFI_STATUS EFIAPI ShellCommandAddAlias(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias) {
  ASSERT(Command != NULL);
  ASSERT(Alias != NULL);
  ALIAS_ENTRY *Node = (ALIAS_ENTRY *)AllocateZeroPool(sizeof(ALIAS_ENTRY));
  if (Node == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->CommandString = (CHAR16 *)AllocateCopyPool(StrSize(Command), Command);
  Node->Alias = (CHAR16 *)AllocateCopyPool(StrSize(Alias), Alias);
  // Both copies are attempted before the test, so either may be the one that is missing and each
  // is freed only if it exists.
  if (Node->CommandString == NULL || Node->Alias == NULL) {
    if (Node->CommandString != NULL) {
      FreePool(Node->CommandString);
    }
    if (Node->Alias != NULL) {
      FreePool(Node->Alias);
    }
    FreePool(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  InsertNodeAtHead(&mAliasList, &Node->Link);
  SortNewHead(&mAliasList, Node, [](ALIAS_ENTRY *Entry) { return Entry->Alias; });
  return EFI_SUCCESS;
}

CONST LIST_ENTRY *EFIAPI ShellCommandAliasHead(VOID) {
  return &mAliasList;
}

BOOLEAN EFIAPI ShellCommandIsInitialAlias(IN CONST CHAR16 *Alias) {
  ASSERT(Alias != NULL);
  for (LIST_ENTRY *Link = GetFirstNode(&mAliasList); !IsListHead(&mAliasList, Link);
       Link = GetNextNode(&mAliasList, Link)) {
    ALIAS_ENTRY *Node = (ALIAS_ENTRY *)Link;
    ASSERT(Node->CommandString != NULL);
    ASSERT(Node->Alias != NULL);
    // Both sides of the pair count: with dir as an alias of ls, "dir" and "ls" both give TRUE. The
    // list is sorted by alias only, so a match on the command may be anywhere and the search can't
    // end early.
    if (Collate(Alias, Node->CommandString) == 0 || Collate(Alias, Node->Alias) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}
