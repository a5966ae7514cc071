// dmpstore: shows, deletes, saves or loads the UEFI variables selected by a
// name pattern and a vendor GUID. The walk collects the selected names
// first, so that deleting never disturbs the enumeration and the store's
// size never sets the depth of a recursion.
#include <Guid/GlobalVariable.h>
#include <Library/ShellResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "DmpStore.h"
#include "FileCodec.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr CONST CHAR16 *kCommand = u"dmpstore";

// OptionValue marks the flags that need a value; RunPackage still checks that one was given.
constexpr SHELL_OPTION_ROW kDmpStoreOptions[] = {
    {u"-d", OptionFlag},     {u"-l", OptionValue},  {u"-s", OptionValue},  {u"-all", OptionFlag},
    {u"-guid", OptionValue}, {u"-sfo", OptionFlag}, {NULL, OptionKindEnd},
};

enum class DMP_STORE_ACTION { Show, Delete, Save, Load };

// The state of one command, handed by reference through the whole run. The helpers record what
// happened in FoundOne, Aborted and Status, and RunAction turns these into the final message and
// exit code.
struct DMP_STORE_RUN {
  CONST CHAR16 *Pattern = NULL;
  CONST EFI_GUID *Guid = NULL;  // NULL: every GUID
  DMP_STORE_ACTION Action = DMP_STORE_ACTION::Show;
  BOOLEAN Sfo = FALSE;
  // Set as soon as a selected variable is reached, even if acting on it then fails, so that a
  // failure is not reported as "none found".
  BOOLEAN FoundOne = FALSE;
  BOOLEAN Aborted = FALSE;
  SHELL_STATUS Status = SHELL_SUCCESS;  // the first failure
  Zel::PoolPtr<UINT8> SaveData;         // the records of a save
  UINTN SaveSize = 0;
  UINTN SaveCapacity = 0;  // grows by doubling, so a save of many records copies each about once
};

// A selected variable; its name follows the record in the same block.
struct DMP_STORE_NAME {
  DMP_STORE_NAME *Next;
  EFI_GUID Guid;
};

// The name starts right behind the record. The record's size is a multiple of its pointer's
// alignment, so the CHAR16 text is aligned.
CHAR16 *NameOf(DMP_STORE_NAME *Entry) {
  return reinterpret_cast<CHAR16 *>(Entry + 1);
}

VOID FreeNames(DMP_STORE_NAME *List) {
  while (List != NULL) {
    // The link must be read before the block that holds it is freed.
    DMP_STORE_NAME *Next = List->Next;
    FreePool(List);
    List = Next;
  }
}

using NAME_LIST = Zel::Owner<DMP_STORE_NAME *, FreeNames>;

// Later failures do not overwrite the first, and the run goes on: one bad variable does not stop
// the others.
VOID NoteFailure(DMP_STORE_RUN &Run, SHELL_STATUS Status) {
  if (Run.Status == SHELL_SUCCESS) {
    Run.Status = Status;
  }
}

SHELL_STATUS ShellStatusOfVariable(EFI_STATUS Status) {
  if (Status == EFI_DEVICE_ERROR) {
    return SHELL_DEVICE_ERROR;
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Every other error ends here, including EFI_NOT_FOUND, EFI_WRITE_PROTECTED and the
  // EFI_BAD_BUFFER_SIZE of AppendRecord.
  return SHELL_NOT_READY;
}

// Both filters must agree, and a NULL filter lets everything through. MetaiMatch ignores case and
// knows wildcards, so boot* selects BootOrder as well as Boot0001.
BOOLEAN Selected(CONST DMP_STORE_RUN &Run, CONST CHAR16 *Name, CONST EFI_GUID &Guid) {
  if (Run.Guid != NULL && !CompareGuid(Run.Guid, &Guid)) {
    return FALSE;
  }
  return Run.Pattern == NULL ||
         gShellCollation->MetaiMatch(gShellCollation, const_cast<CHAR16 *>(Name), const_cast<CHAR16 *>(Run.Pattern));
}

// The result sticks: once a break was seen, every later call returns TRUE, even if the shell no
// longer reports it.
BOOLEAN BreakSeen(DMP_STORE_RUN &Run) {
  if (ShellCheckExecutionBreak()) {
    Run.Aborted = TRUE;
  }
  return Run.Aborted;
}

// Every selected variable, the last enumerated first.
SHELL_STATUS CollectNames(DMP_STORE_RUN &Run, NAME_LIST &List) {
  UINTN BufferSize = 64 * sizeof(CHAR16);
  // The buffer must be zeroed, since an empty name is what makes GetNextVariableName start at the
  // first variable.
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateZeroPool(BufferSize)));
  EFI_GUID Guid = {};
  // Name is NULL only when the first allocation or a growth failed; the loop then ends and the
  // function reports that memory ran out.
  while (Name) {
    if (BreakSeen(Run)) {
      return SHELL_ABORTED;
    }
    // The call overwrites Size with the length of the name it found, so the full capacity has to
    // be set again on each round. Otherwise a short name would make the buffer look too small for
    // the next one.
    UINTN Size = BufferSize;
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name.Get(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // The old name must survive the growth, because the name and Guid together mark where the
      // enumeration goes on. ReallocatePool copies it and frees the old block, which is why Take
      // gives up ownership first. The next round asks again with the larger size.
      Name.Reset(static_cast<CHAR16 *>(ReallocatePool(BufferSize, Size, Name.Take())));
      BufferSize = Size;
      continue;
    }
    // The regular end of the enumeration, also for a store without variables.
    if (Status == EFI_NOT_FOUND) {
      return SHELL_SUCCESS;
    }
    if (EFI_ERROR(Status)) {
      return SHELL_DEVICE_ERROR;
    }
    if (!Selected(Run, Name.Get(), Guid)) {
      continue;
    }
    // StrSize counts bytes and includes the terminator, so the copy below is a complete string.
    CONST UINTN NameSize = StrSize(Name.Get());
    auto *Entry = static_cast<DMP_STORE_NAME *>(AllocatePool(sizeof(DMP_STORE_NAME) + NameSize));
    if (Entry == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    Entry->Guid = Guid;
    CopyMem(NameOf(Entry), Name.Get(), NameSize);
    // Take empties the owner and passes the old chain on to the new entry, which then becomes the
    // head. The owner holds a complete list after each step, so an early return leaves nothing
    // unowned.
    Entry->Next = List.Take();
    List.Reset(Entry);
  }
  return SHELL_OUT_OF_RESOURCES;
}

EFI_STATUS ShowVariable(CONST DMP_STORE_RUN &Run, CONST CHAR16 *Name, CONST EFI_GUID &Guid, UINT32 Attributes,
                        CONST UINT8 *Data, UINTN Size) {
  if (Run.Sfo) {
    // The text is built before anything is printed, so running out of memory leaves no
    // half-printed variable.
    Zel::PoolPtr<CHAR16> Hex(DmpStoreBytesToHexText(Data, Size));
    if (!Hex) {
      return EFI_OUT_OF_RESOURCES;
    }
    ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_VAR_SFO, gShellDebug1HiiHandle, Name, &Guid, Attributes, Size,
                        Hex.Get());
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<CHAR16> Text(DmpStoreAttributesText(Attributes));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, gShellDebug1HiiHandle, Text.Get(), &Guid, Name, Size);
  ShellCommandPrintHexDump(2, 0, Size, Data);
  return EFI_SUCCESS;
}

EFI_STATUS AppendRecord(DMP_STORE_RUN &Run, CONST CHAR16 *Name, CONST EFI_GUID &Guid, UINT32 Attributes,
                        CONST UINT8 *Data, UINTN Size) {
  Zel::PoolPtr<CHAR16> Text(DmpStoreAttributesText(Attributes));
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The line is printed before the record is built, so a variable whose record then fails has
  // still been listed.
  ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, gShellDebug1HiiHandle, Text.Get(), &Guid, Name, Size);
  UINTN Length = 0;
  if (EFI_ERROR(DmpStoreRecordSize(StrSize(Name), Size, &Length))) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Written as a subtraction so that the check itself cannot wrap; after it, SaveSize + Length is
  // known to fit.
  if (Length > MAX_UINTN - Run.SaveSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Run.SaveSize + Length > Run.SaveCapacity) {
    CONST UINTN Wanted = Run.SaveSize + Length;
    // With 100 bytes in a full buffer of 100, a record of 60 needs 160 and gets the doubled 200,
    // while a record of 150 needs 250 and gets exactly that. The first record finds a capacity of
    // 0 and gets its own size. The test against MAX_UINTN / 2 comes first to keep the doubling
    // from overflowing.
    CONST UINTN Capacity =
        Run.SaveCapacity > MAX_UINTN / 2 || Run.SaveCapacity * 2 < Wanted ? Wanted : Run.SaveCapacity * 2;
    // Get leaves the old buffer with its owner, so the records gathered so far survive a failed
    // allocation.
    UINT8 *Grown = static_cast<UINT8 *>(ReallocatePool(Run.SaveSize, Capacity, Run.SaveData.Get()));
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    // ReallocatePool has already freed the old block, so the stale pointer is dropped, not freed
    // again, before the new one moves in.
    Run.SaveData.Take();
    Run.SaveData.Reset(Grown);
    Run.SaveCapacity = Capacity;
  }
  DmpStoreBuildRecord(Run.SaveData.Get() + Run.SaveSize, Name, Guid, Attributes, Data, Size);
  Run.SaveSize += Length;
  return EFI_SUCCESS;
}

VOID ActOn(DMP_STORE_RUN &Run, DMP_STORE_NAME *Entry) {
  CONST CHAR16 *Name = NameOf(Entry);
  UINT32 Attributes = 0;
  Zel::PoolPtr<UINT8> Data;
  UINTN Size = 0;
  // A show or a save needs the whole result. A delete takes only the attributes from it, and its
  // Status is replaced below, so the delete is tried even if the read failed.
  EFI_STATUS Status = Debug1ReadVariable(Name, Entry->Guid, &Attributes, Data, &Size);
  if (Run.Action == DMP_STORE_ACTION::Delete) {
    // A data size of 0 is what makes SetVariable delete the variable.
    Status = gRT->SetVariable(const_cast<CHAR16 *>(Name), &Entry->Guid, Attributes, 0, NULL);
    // The plain output shows the status of each attempt, good or bad; the -sfo output lists only
    // the variables that were really deleted.
    if (!Run.Sfo) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_DELETE_LINE, gShellDebug1HiiHandle, &Entry->Guid, Name, Status);
    } else if (!EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_DELETE_SFO, gShellDebug1HiiHandle, Name, &Entry->Guid);
    }
  } else if (!EFI_ERROR(Status)) {
    Status = Run.Action == DMP_STORE_ACTION::Save ? AppendRecord(Run, Name, Entry->Guid, Attributes, Data.Get(), Size)
                                                  : ShowVariable(Run, Name, Entry->Guid, Attributes, Data.Get(), Size);
  }
  if (EFI_ERROR(Status)) {
    NoteFailure(Run, ShellStatusOfVariable(Status));
  }
}

VOID WalkVariables(DMP_STORE_RUN &Run) {
  NAME_LIST List;
  SHELL_STATUS Status = CollectNames(Run, List);
  // The names collected before a failure are still acted on. For a save the noted failure keeps
  // RunAction from writing the partial result.
  if (Status != SHELL_SUCCESS) {
    NoteFailure(Run, Status);
  }
  // A break during the collection has already set Aborted, so the loop does not start and no
  // variable is touched.
  for (DMP_STORE_NAME *Entry = List.Get(); Entry != NULL && !Run.Aborted; Entry = Entry->Next) {
    Run.FoundOne = TRUE;
    if (BreakSeen(Run)) {
      break;
    }
    ActOn(Run, Entry);
  }
}

// Sets the selected records of a load file that passed every check.
VOID LoadRecords(DMP_STORE_RUN &Run, CONST UINT8 *File, UINTN FileSize) {
  // The step has no place in the loop header, because each record gives its own length.
  for (UINTN Offset = 0; Offset < FileSize && !BreakSeen(Run);) {
    DMP_STORE_RECORD Record;
    DmpStoreParseRecord(File + Offset, FileSize - Offset, &Record);
    // Offset moves on before anything can fail, so each continue below goes to the next record and
    // never repeats this one.
    Offset += Record.Length;
    // The name sits at any alignment in the file.
    Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateCopyPool(Record.NameSize, Record.Name)));
    if (!Name) {
      NoteFailure(Run, SHELL_OUT_OF_RESOURCES);
      continue;
    }
    if (!Selected(Run, Name.Get(), Record.Guid)) {
      continue;
    }
    Run.FoundOne = TRUE;
    Zel::PoolPtr<CHAR16> Text(DmpStoreAttributesText(Record.Attributes));
    // Missing memory for the attribute text costs only that text in the output; the variable is
    // set all the same.
    ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_HEADER_LINE, gShellDebug1HiiHandle, Text ? Text.Get() : u"",
                        &Record.Guid, Name.Get(), Record.DataSize);
    EFI_STATUS Status = gRT->SetVariable(Name.Get(), &Record.Guid, Record.Attributes, Record.DataSize,
                                         const_cast<UINT8 *>(Record.Data));
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_LOAD_GEN_FAIL, gShellDebug1HiiHandle, kCommand, Name.Get(),
                          Status);
      NoteFailure(Run, ShellStatusOfVariable(Status));
    }
  }
}

// Each failure prints its own message here, so the caller only passes the status on.
SHELL_STATUS ReadWholeFile(CONST CHAR16 *Name, Zel::PoolPtr<UINT8> &Data, UINTN *Size) {
  Zel::ShellFile File;
  if (EFI_ERROR(ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, kCommand, Name);
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File.Get()));
  if (!Info) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, kCommand, Name);
    return SHELL_DEVICE_ERROR;
  }
  if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_FILE_IS_DIRECTORY, gShellDebug1HiiHandle, kCommand, Name);
    return SHELL_INVALID_PARAMETER;
  }
  // Up to this limit the cast to UINTN loses nothing, even where UINTN has 32 bits.
  if (Info->FileSize > MAX_UINT32) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_LARGE, gShellDebug1HiiHandle, kCommand, Name);
    return SHELL_BAD_BUFFER_SIZE;
  }
  *Size = static_cast<UINTN>(Info->FileSize);
  // The extra byte gives an empty file a real allocation too, so NULL can only mean that memory
  // ran out.
  Data.Reset(static_cast<UINT8 *>(AllocateZeroPool(*Size + 1)));
  if (!Data) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kCommand);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Read = *Size;
  // A short read counts as a failure, since the zeros left at the end of the buffer would
  // otherwise be taken for file data.
  if (EFI_ERROR(ShellReadFile(File.Get(), &Read, Data.Get())) || Read != *Size) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, kCommand, Name);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// The status returned covers only the file as a whole. Failures of single records go to
// Run.Status, which RunAction looks at afterwards.
SHELL_STATUS LoadFile(DMP_STORE_RUN &Run, CONST CHAR16 *FileName) {
  Zel::PoolPtr<UINT8> Data;
  UINTN Size = 0;
  SHELL_STATUS Status = ReadWholeFile(FileName, Data, &Size);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_LOAD, gShellDebug1HiiHandle, FileName);
  // The whole file is checked before the first variable is set, so a damaged last record does not
  // leave half of the file loaded.
  if (!DmpStoreFileIsValid(Data.Get(), Size)) {
    ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_LOAD_BAD_FILE, gShellDebug1HiiHandle, kCommand);
    return SHELL_VOLUME_CORRUPTED;
  }
  LoadRecords(Run, Data.Get(), Size);
  return SHELL_SUCCESS;
}

// A save file name that is a directory is refused before anything is read.
SHELL_STATUS CheckSaveName(CONST CHAR16 *FileName) {
  // Success means that the name is an existing directory. Any error, such as a file that does not
  // exist yet, lets the save go on.
  if (!EFI_ERROR(ShellIsDirectory(FileName))) {
    ShellPrintHiiString(-1, -1, NULL, STR_FILE_IS_DIRECTORY, gShellDebug1HiiHandle, kCommand, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

VOID PrintNoneFound(CONST DMP_STORE_RUN &Run) {
  CONST EFI_HII_HANDLE Hii = gShellDebug1HiiHandle;
  if (Run.Pattern != NULL && Run.Guid != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_GN, Hii, kCommand, Run.Guid, Run.Pattern);
  } else if (Run.Pattern != NULL) {
    ShellPrintHiiString(-1, -1, NULL, Run.Sfo ? STR_DMPSTORE_NO_VAR_FOUND_N_SFO : STR_DMPSTORE_NO_VAR_FOUND_N, Hii,
                        Run.Sfo ? Run.Pattern : kCommand, Run.Pattern);
  } else if (Run.Guid != NULL) {
    if (Run.Sfo) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_G_SFO, Hii, Run.Guid);
    } else {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_NO_VAR_FOUND_G, Hii, kCommand, Run.Guid);
    }
  } else {
    ShellPrintHiiString(-1, -1, NULL, Run.Sfo ? STR_DMPSTORE_NO_VAR_FOUND_SFO : STR_DMPSTORE_NO_VAR_FOUND, Hii,
                        kCommand);
  }
}

SHELL_STATUS RunAction(DMP_STORE_RUN &Run, CONST CHAR16 *FileName) {
  if (Run.Sfo) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gShellDebug1HiiHandle, kCommand);
  }
  if (Run.Action == DMP_STORE_ACTION::Load) {
    SHELL_STATUS Status = LoadFile(Run, FileName);
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
  } else {
    if (Run.Action == DMP_STORE_ACTION::Save) {
      ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_SAVE, gShellDebug1HiiHandle, FileName);
    }
    WalkVariables(Run);
  }
  // Tested before the save is written, so a save broken off by the user leaves an existing file as
  // it was.
  if (Run.Aborted) {
    ShellPrintHiiString(-1, -1, NULL, STR_DMPSTORE_ABORTED, gShellDebug1HiiHandle, kCommand);
    return SHELL_ABORTED;
  }
  if (!Run.FoundOne) {
    // If memory ran out before anything was found, saying that no variable matches would be
    // misleading.
    if (Run.Status == SHELL_OUT_OF_RESOURCES) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, kCommand);
      return SHELL_OUT_OF_RESOURCES;
    }
    PrintNoneFound(Run);
    return Run.Status != SHELL_SUCCESS ? Run.Status : SHELL_NOT_FOUND;
  }
  // The save file takes the old one's place only when every record is in.
  if (Run.Action == DMP_STORE_ACTION::Save && Run.Status == SHELL_SUCCESS &&
      EFI_ERROR(Debug1ReplaceFile(FileName, Run.SaveData.Get(), Run.SaveSize))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_WRITE_FAIL, gShellDebug1HiiHandle, kCommand, FileName);
    return SHELL_DEVICE_ERROR;
  }
  // For a save with any failure this is reached without writing the file, and the first failure is
  // returned.
  return Run.Status;
}

// Flags that exclude each other, in the order they are tested.
SHELL_STATUS CheckConflicts(CONST LIST_ENTRY *Package) {
  // -l and -s are joined here so that one row below covers either of them against -d or -sfo.
  CONST BOOLEAN File = ShellParamHasFlag(Package, u"-l") || ShellParamHasFlag(Package, u"-s");
  struct CONFLICT {
    BOOLEAN Both;
    CONST CHAR16 *First;
    CONST CHAR16 *Second;
  };
  CONST CONFLICT Conflicts[] = {
      {ShellParamHasFlag(Package, u"-all") && ShellParamHasFlag(Package, u"-guid"), u"-all", u"-guid"},
      {ShellParamHasFlag(Package, u"-l") && ShellParamHasFlag(Package, u"-s"), u"-l", u"-s"},
      {File && ShellParamHasFlag(Package, u"-d"), u"-l or -s", u"-d"},
      {File && ShellParamHasFlag(Package, u"-sfo"), u"-l or -s", u"-sfo"},
  };
  // Only the first conflict is reported: -all -guid -l -s names just -all and -guid.
  for (CONST CONFLICT &Conflict : Conflicts) {
    if (Conflict.Both) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CONFLICT, gShellDebug1HiiHandle, kCommand, Conflict.First,
                          Conflict.Second);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

// A value flag given without its value.
BOOLEAN MissingValue(CONST LIST_ENTRY *Package, CONST CHAR16 *Flag) {
  // The value is NULL both for an absent flag and for one without a value, so the flag has to be
  // tested as well.
  if (ShellParamHasFlag(Package, Flag) && ShellParamGetValue(Package, Flag) == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gShellDebug1HiiHandle, kCommand, Flag);
    return TRUE;
  }
  return FALSE;
}

SHELL_STATUS RunPackage(CONST LIST_ENTRY *Package) {
  // The command name counts too, which leaves room for one name pattern.
  if (ShellParamCountPositional(Package) > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellDebug1HiiHandle, kCommand);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Status = CheckConflicts(Package);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  CONST CHAR16 *CONST ValueFlags[] = {u"-guid", u"-s", u"-l"};
  for (CONST CHAR16 *Flag : ValueFlags) {
    if (MissingValue(Package, Flag)) {
      return SHELL_INVALID_PARAMETER;
    }
  }
  DMP_STORE_RUN Run;
  // Without -guid and -all, only variables of the EFI global variable GUID are selected. Run.Guid
  // points at this local, which lives until RunAction has returned.
  EFI_GUID Guid = gEfiGlobalVariableGuid;
  CONST CHAR16 *GuidText = ShellParamGetValue(Package, u"-guid");
  if (GuidText != NULL && EFI_ERROR(ShellDebug1ConvertStringToGuid(GuidText, &Guid))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellDebug1HiiHandle, kCommand, GuidText);
    return SHELL_INVALID_PARAMETER;
  }
  Run.Guid = ShellParamHasFlag(Package, u"-all") ? NULL : &Guid;
  Run.Pattern = ShellParamGetPositional(Package, 1);
  Run.Sfo = ShellParamHasFlag(Package, u"-sfo");
  CONST CHAR16 *FileName = NULL;
  // The order of these tests decides nothing, since CheckConflicts has refused every pair of -s,
  // -l and -d. With none of them the action stays Show.
  if (ShellParamHasFlag(Package, u"-s")) {
    Run.Action = DMP_STORE_ACTION::Save;
    FileName = ShellParamGetValue(Package, u"-s");
    Status = CheckSaveName(FileName);
  } else if (ShellParamHasFlag(Package, u"-l")) {
    Run.Action = DMP_STORE_ACTION::Load;
    FileName = ShellParamGetValue(Package, u"-l");
  } else if (ShellParamHasFlag(Package, u"-d")) {
    Run.Action = DMP_STORE_ACTION::Delete;
  }
  return Status == SHELL_SUCCESS ? RunAction(Run, FileName) : Status;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunDmpStore(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(kCommand, kDmpStoreOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  ShellStatus = RunPackage(Package);
  // The pattern and the file name point into the package, so it has to outlive RunPackage.
  ShellParamFreePackage(Package);
  return ShellStatus;
}
