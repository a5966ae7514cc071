// Shell variables and aliases through the shell protocol, and the shell's
// own stores of them.
#include "ShellProtocol.h"

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

constexpr UINT32 kVolatileAtts = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatileAtts = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// In bytes, so room for 64 characters including the terminator; longer names make the buffer grow.
constexpr UINTN kInitialNameSize = 128;

// Takes over String. On success the caller of the protocol gets it as a constant string and does
// not free it; if it cannot be registered it is freed here and NULL is returned, so callers need
// no cleanup in either case.
CONST CHAR16 *KeepString(IN CHAR16 *String) {
  if (String == NULL) {
    return NULL;
  }
  if (KeepUntilCommandEnd(String) == NULL) {
    FreePool(String);
    return NULL;
  }
  return String;
}

// Reads a whole variable into a zeroed buffer one character longer than
// its data, so that the text is terminated whatever the store holds.
EFI_STATUS ReadTextVariable(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, OUT CHAR16 **Value,
                            OUT UINTN *Size OPTIONAL, OUT UINT32 *Atts OPTIONAL) {
  *Value = NULL;
  // The first call offers no room, so an existing variable answers EFI_BUFFER_TOO_SMALL and
  // reports its size.
  UINTN DataSize = 0;
  UINT32 Attributes = 0;
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), &Attributes, &DataSize, NULL);
  // A success with no room would mean a variable without data, which is reported as not found.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  CHAR16 *Buffer = (CHAR16 *)AllocateZeroPool(DataSize + sizeof(CHAR16));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Can still fail, for example if the variable grew since its size was read; the buffer is then
  // dropped and *Value stays NULL.
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), &Attributes, &DataSize, Buffer);
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
    return Status;
  }
  *Value = Buffer;
  if (Size != NULL) {
    *Size = DataSize;
  }
  if (Atts != NULL) {
    *Atts = Attributes;
  }
  return EFI_SUCCESS;
}

// Writes a variable so that a failed write leaves the old value in place.
// The store only lets a variable change between volatile and non-volatile
// by deleting it first; then the old value is written back on failure.
EFI_STATUS WriteVariableKeepingOld(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, IN UINT32 Atts, IN UINTN Size,
                                   IN CONST VOID *Data) {
  CHAR16 *Old = NULL;
  UINTN OldSize = 0;
  UINT32 OldAtts = 0;
  EFI_STATUS Status = ReadTextVariable(Name, Guid, &Old, &OldSize, &OldAtts);
  // Without a copy of the old value a failed write could not be undone, so nothing is attempted.
  // Other read errors are treated as there being no old value.
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  // Only a change of attributes needs the delete. With equal attributes a single SetVariable
  // replaces the data, and its failure leaves the old data standing.
  BOOLEAN Replacing = !EFI_ERROR(Status) && OldAtts != Atts;
  if (Replacing) {
    gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), 0, 0, NULL);
  }
  Status =
      gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), Atts, Size, const_cast<VOID *>(Data));
  // Writes back OldSize bytes, the size read from the store, and not the longer buffer, so the old
  // data returns unchanged.
  if (EFI_ERROR(Status) && Replacing) {
    gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), OldAtts, OldSize, Old);
  }
  if (Old != NULL) {
    FreePool(Old);
  }
  return Status;
}

// Zero attributes and zero size tell SetVariable to delete. A variable that does not exist gives
// an error, which is passed on.
EFI_STATUS DeleteVariable(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), 0, 0, NULL);
}

// Alias names are stored folded to lower case (only A to Z).
CHAR16 *LowerCaseCopy(IN CONST CHAR16 *Name) {
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(Name), Name);
  if (Copy != NULL) {
    for (CHAR16 *Char = Copy; *Char != CHAR_NULL; Char++) {
      if (*Char >= u'A' && *Char <= u'Z') {
        *Char = (CHAR16)(*Char - u'A' + u'a');
      }
    }
  }
  return Copy;
}

// Uses the collation protocol when there is one, otherwise compares copies folded from A to Z. If
// memory runs out for a copy, the names count as different.
BOOLEAN SameNameIgnoringCase(IN CONST CHAR16 *First, IN CONST CHAR16 *Second) {
  if (gShellCollation != NULL) {
    return gShellCollation->StriColl(gShellCollation, const_cast<CHAR16 *>(First), const_cast<CHAR16 *>(Second)) == 0;
  }
  CHAR16 *A = LowerCaseCopy(First);
  CHAR16 *B = LowerCaseCopy(Second);
  BOOLEAN Same = A != NULL && B != NULL && StrCmp(A, B) == 0;
  if (A != NULL) {
    FreePool(A);
  }
  if (B != NULL) {
    FreePool(B);
  }
  return Same;
}

// Every alias name, each followed by ";".
CHAR16 *ListAliasNames(VOID) {
  // The walk hands each name back to get the next one, so Name has to keep its content between
  // calls; the zeroed buffer starts it at the first variable.
  UINTN NameBufferSize = kInitialNameSize;
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool(NameBufferSize);
  if (Name == NULL) {
    return NULL;
  }
  CHAR16 *Result = NULL;
  UINTN ResultSize = 0;
  for (;;) {
    EFI_GUID Guid;
    // Set anew each round, because the call overwrites it with the size of the name it found.
    UINTN NameSize = NameBufferSize;
    EFI_STATUS Status = gRT->GetNextVariableName(&NameSize, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // At least doubles the buffer: a need of 140 bytes grows 128 to 256, a need of 300 grows it
      // to 300. The reallocation keeps the current name, from which the walk must go on.
      UINTN NewSize = NameSize > NameBufferSize * 2 ? NameSize : NameBufferSize * 2;
      CHAR16 *Grown = (CHAR16 *)ReallocatePool(NameBufferSize, NewSize, Name);
      if (Grown == NULL) {
        // Name still points to the old buffer, which is freed after the loop.
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        Name = Grown;
        NameBufferSize = NewSize;
        continue;
      }
    }
    // The store mixes variables of many owners; the GUID picks out the aliases. Aliases "copy" and
    // "ls" give "copy;ls;".
    if (!EFI_ERROR(Status) && CompareGuid(&Guid, &SHELL_ALIAS_GUID)) {
      if (ShellStrAppendGrow(&Result, &ResultSize, Name, 0) == NULL ||
          ShellStrAppendGrow(&Result, &ResultSize, u";", 0) == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
    // A partial list is never returned. NULL therefore stands for a failure as well as for no
    // aliases at all.
    if (EFI_ERROR(Status)) {
      if (Result != NULL) {
        FreePool(Result);
      }
      Result = NULL;
      break;
    }
  }
  FreePool(Name);
  return Result;
}

}  // namespace

BOOLEAN IsReadOnlyShellVariable(IN CONST CHAR16 *Name) {
  static constexpr const CHAR16 *kReadOnly[] = {
      u"cwd", u"lasterror", u"profiles", u"uefishellsupport", u"uefishellversion", u"uefiversion"};
  if (Name == NULL) {
    return FALSE;
  }
  for (CONST CHAR16 *ReadOnly : kReadOnly) {
    if (SameNameIgnoringCase(Name, ReadOnly)) {
      return TRUE;
    }
  }
  return !ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest && SameNameIgnoringCase(Name, u"nonesting");
}

// Without a name it returns all names in the in-memory list, one after another. With a name it
// looks in that list first and reads the store only on a miss. NULL covers both an unknown name
// and a failure.
CONST CHAR16 *EFIAPI EfiShellGetEnvEx(IN CONST CHAR16 *Name, OUT UINT32 *Attributes OPTIONAL) {
  if (Name == NULL) {
    // Four bytes are two extra characters, which end the list. Names "a" and "bc" need 4 + 4 + 6 =
    // 14 bytes; an empty list still yields a valid, terminated result.
    UINTN Size = 4;
    for (LIST_ENTRY *Link = GetFirstNode(&mShellVariableList); !IsListHead(&mShellVariableList, Link);
         Link = GetNextNode(&mShellVariableList, Link)) {
      Size += StrSize(((ENV_VAR_NODE *)Link)->Key);
    }
    CHAR16 *Names = (CHAR16 *)AllocateZeroPool(Size);
    if (Names == NULL) {
      return NULL;
    }
    CHAR16 *Next = Names;
    for (LIST_ENTRY *Link = GetFirstNode(&mShellVariableList); !IsListHead(&mShellVariableList, Link);
         Link = GetNextNode(&mShellVariableList, Link)) {
      CONST CHAR16 *Key = ((ENV_VAR_NODE *)Link)->Key;
      UINTN KeySize = StrSize(Key);
      CopyMem(Next, Key, KeySize);
      // KeySize includes the terminator, so the next name starts right behind it and the zeroed
      // rest closes the list.
      Next += KeySize / sizeof(CHAR16);
    }
    return KeepString(Names);
  }

  CHAR16 *Value = NULL;
  UINTN ValueSize = 0;
  UINT32 Atts = 0;
  EFI_STATUS Status = FindShellVariable(Name, &Value, &ValueSize, &Atts);
  if (Status == EFI_NOT_FOUND) {
    Status = ReadTextVariable(Name, &SHELL_VARIABLE_GUID, &Value, NULL, &Atts);
    if (EFI_ERROR(Status)) {
      return NULL;
    }
    // Someone wrote the store behind the mirror's back: catch up.
    DropShellVariableList();
    EFI_STATUS Reload = InitShellVariableList();
    ASSERT_EFI_ERROR(Reload);
  } else if (EFI_ERROR(Status)) {
    return NULL;
  }
  if (Attributes != NULL) {
    *Attributes = Atts;
  }
  return KeepString(Value);
}

CONST CHAR16 *EFIAPI EfiShellGetEnv(IN CONST CHAR16 *Name OPTIONAL) {
  return EfiShellGetEnvEx(Name, NULL);
}

// The checked way in for users: it refuses the read-only names and leaves the rest to
// StoreShellVariable, where an empty or NULL value deletes the variable.
EFI_STATUS EFIAPI EfiShellSetEnv(IN CONST CHAR16 *Name, IN CONST CHAR16 *Value, IN BOOLEAN Volatile) {
  if (Name == NULL || Name[0] == CHAR_NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsReadOnlyShellVariable(Name)) {
    return EFI_INVALID_PARAMETER;
  }
  return StoreShellVariable(Name, Value, Volatile);
}

// Keeps the in-memory list and the store in step: either both take the new value or the list is
// put back to the old one.
EFI_STATUS StoreShellVariable(IN CONST CHAR16 *Name, IN CONST CHAR16 *Value, IN BOOLEAN Volatile) {
  if (Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value == NULL || Value[0] == CHAR_NULL) {
    // The store goes first, and the list entry is removed only if that worked, so a refused
    // deletion leaves both as they were.
    EFI_STATUS Status = DeleteVariable(Name, &SHELL_VARIABLE_GUID);
    if (!EFI_ERROR(Status)) {
      RemoveShellVariable(Name);
    }
    return Status;
  }

  UINT32 Atts = Volatile ? kVolatileAtts : kNonVolatileAtts;
  CHAR16 *OldValue = NULL;
  UINTN OldSize = 0;
  UINT32 OldAtts = 0;
  EFI_STATUS Found = FindShellVariable(Name, &OldValue, &OldSize, &OldAtts);
  // The old value is needed to undo a failed write, so the change is not begun without it.
  if (Found == EFI_OUT_OF_RESOURCES) {
    return Found;
  }
  EFI_STATUS Status = AddOrUpdateShellVariable(Name, Value, StrSize(Value), Atts);
  if (!EFI_ERROR(Status)) {
    // The list holds the terminator and the store does not: "on" is 6 bytes in the list and 4 in
    // the store. ReadTextVariable adds the terminator again when reading.
    Status = WriteVariableKeepingOld(Name, &SHELL_VARIABLE_GUID, Atts, StrSize(Value) - sizeof(CHAR16), Value);
    if (EFI_ERROR(Status)) {
      // The mirror follows the store, which kept its old value.
      if (OldValue != NULL) {
        AddOrUpdateShellVariable(Name, OldValue, OldSize, OldAtts);
      } else {
        RemoveShellVariable(Name);
      }
    }
  }
  if (OldValue != NULL) {
    FreePool(OldValue);
  }
  return Status;
}

// The name is folded before the lookup, as it was when stored, so "LS" finds "ls". Volatile is
// written only when the alias was found.
CONST CHAR16 *EFIAPI EfiShellGetAlias(IN CONST CHAR16 *Alias, OUT BOOLEAN *Volatile OPTIONAL) {
  if (Alias == NULL) {
    return KeepString(ListAliasNames());
  }
  CHAR16 *Name = LowerCaseCopy(Alias);
  if (Name == NULL) {
    return NULL;
  }
  CHAR16 *Value = NULL;
  UINT32 Atts = 0;
  EFI_STATUS Status = ReadTextVariable(Name, &SHELL_ALIAS_GUID, &Value, NULL, &Atts);
  FreePool(Name);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  if (Volatile != NULL) {
    *Volatile = (Atts & EFI_VARIABLE_NON_VOLATILE) == 0;
  }
  return KeepString(Value);
}

EFI_STATUS EFIAPI EfiShellSetAlias(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias, IN BOOLEAN Replace,
                                   IN BOOLEAN Volatile) {
  // With an Alias given, that is the name being defined; without one, Command itself names the
  // alias to delete. The built-in test has to look at whichever of the two applies.
  CONST CHAR16 *Tested = Alias != NULL ? Alias : Command;
  if (Tested != NULL && ShellCommandIsInitialAlias(Tested)) {
    return EFI_ACCESS_DENIED;
  }
  if (Command == NULL || Command[0] == CHAR_NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Without Replace an existing alias is not overwritten. The lookup ignores case, so defining
  // "LS" is refused while "ls" exists.
  if (!Replace && EfiShellGetAlias(Tested, NULL) != NULL) {
    return EFI_ACCESS_DENIED;
  }
  return StoreAliasVariable(Command, Alias, Volatile);
}

// The alias is the variable's name and the command its data: alias "LL" for "ls -l" is stored as
// "ll" holding "ls -l". A NULL Alias deletes the alias named by Command.
EFI_STATUS StoreAliasVariable(IN CONST CHAR16 *Command, IN CONST CHAR16 *Alias, IN BOOLEAN Volatile) {
  if (Command == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Name = LowerCaseCopy(Alias != NULL ? Alias : Command);
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status;
  if (Alias == NULL) {
    Status = DeleteVariable(Name, &SHELL_ALIAS_GUID);
  } else {
    // Unlike shell variables, alias data is stored with its terminator, hence the full StrSize.
    Status = WriteVariableKeepingOld(Name, &SHELL_ALIAS_GUID, Volatile ? kVolatileAtts : kNonVolatileAtts,
                                     StrSize(Command), Command);
  }
  FreePool(Name);
  return Status;
}
