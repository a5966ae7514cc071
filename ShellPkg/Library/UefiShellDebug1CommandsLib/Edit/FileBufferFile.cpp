// Reading a file into the buffer and saving the buffer to a file. A read
// replaces the text only once the whole file is in lines; a save never
// removes the old file before the new bytes are safely written beside it.
#include <Library/ShellResourceOwners.h>

#include "TextEditor.h"

namespace {

VOID SetStatus(CONST CHAR16 *Text) {
  StatusBarSetStatusString(Text);
}

// Whether a file Name can be created, by creating it and deleting it again.
EFI_STATUS ProbeNewFile(CONST CHAR16 *Name) {
  SHELL_FILE_HANDLE Probe = NULL;
  EFI_STATUS Status =
      ShellOpenFileByName(Name, &Probe, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    if (Status == EFI_WRITE_PROTECTED || Status == EFI_ACCESS_DENIED || Status == EFI_NO_MEDIA ||
        Status == EFI_MEDIA_CHANGED) {
      SetStatus(u"Access Denied");
    } else if (Status == EFI_DEVICE_ERROR || Status == EFI_VOLUME_CORRUPTED || Status == EFI_VOLUME_FULL) {
      SetStatus(u"Disk Error");
    } else {
      SetStatus(u"Invalid File Name or Current-working-directory");
    }
    return Status;
  }
  Status = ShellDeleteFile(&Probe);
  if (Status == EFI_WARN_DELETE_FAILURE) {
    Status = EFI_ACCESS_DENIED;
  }
  if (EFI_ERROR(Status)) {
    SetStatus(u"Access Denied");
  }
  return Status;
}

// The whole content of an existing file, with its read-only state.
EFI_STATUS ReadWholeFile(CONST CHAR16 *Name, Zel::PoolPtr<UINT8> &Bytes, UINTN *Size, BOOLEAN *ReadOnly) {
  Zel::ShellFile File;
  EFI_STATUS Status = ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!File) {
    SetStatus(u"Disk Error");
    return EFI_LOAD_ERROR;
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File.Get()));
  if (!Info) {
    SetStatus(u"Read File Failed");
    return EFI_LOAD_ERROR;
  }
  if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    SetStatus(u"Directory Can Not Be Edited");
    return EFI_INVALID_PARAMETER;
  }
  if (Info->FileSize >= MAX_UINTN) {
    return EFI_OUT_OF_RESOURCES;
  }
  *ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
  *Size = static_cast<UINTN>(Info->FileSize);
  Bytes.Reset(static_cast<UINT8 *>(AllocatePool(*Size + 1)));
  if (!Bytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = *Size;
  Status = ShellReadFile(File.Get(), &Read, Bytes.Get());
  if (EFI_ERROR(Status) || Read != *Size) {
    SetStatus(u"Read File Failed");
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

// Positions at the start of the text, the mouse cell on its first cell; the
// screen is drawn again in full.
VOID StartAtTop() {
  FileBuffer.DisplayPosition = {2, 1};
  FileBuffer.LowVisibleRange = {1, 1};
  FileBuffer.FilePosition = {1, 1};
  FileBuffer.MousePosition = {2, 1};
  FileBufferNeedRefresh = TRUE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  FileBufferMouseNeedRefresh = TRUE;
}

// The new text takes the buffer's place: its lines, name and encoding.
EFI_STATUS TakeText(CONST CHAR16 *Name, LIST_ENTRY *Lines, UINTN NumLines, EDITOR_FILE_TYPE Type, BOOLEAN ReadOnly,
                    BOOLEAN Recover) {
  EFI_STATUS Status = FileBufferSetFileName(Name);
  if (EFI_ERROR(Status)) {
    FileBufferFreeLineList(Lines);
    return Status;
  }
  FileBufferClear();
  if (!IsListEmpty(Lines)) {
    // Moves the whole chain under the buffer's head.
    LIST_ENTRY *First = Lines->ForwardLink;
    LIST_ENTRY *Last = Lines->BackLink;
    FileBuffer.ListHead->ForwardLink = First;
    FileBuffer.ListHead->BackLink = Last;
    First->BackLink = FileBuffer.ListHead;
    Last->ForwardLink = FileBuffer.ListHead;
    InitializeListHead(Lines);
    FileBuffer.Lines = EditorLineFromLink(First);
  }
  FileBuffer.NumLines = NumLines;
  FileBuffer.FileType = Type;
  FileBuffer.ReadOnly = ReadOnly;
  StartAtTop();
  if (!Recover) {
    CHAR16 *Text = CatSPrint(NULL, u"%Lu Lines Read", FileBuffer.NumLines);
    if (Text == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    SetStatus(Text);
    FreePool(Text);
  }
  if (FileBuffer.NumLines == 0 && FileBufferAppendLine() == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FileBuffer.CurrentLine = FileBuffer.Lines;
  return EFI_SUCCESS;
}

// The other attributes of a file replaced by a save are given back.
VOID RestoreAttributes(CONST CHAR16 *Name, UINT64 Attribute) {
  Attribute &= EFI_FILE_VALID_ATTR & ~(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
  if (Attribute == 0) {
    return;
  }
  Zel::ShellFile File;
  if (EFI_ERROR(ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    return;
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File.Get()));
  if (Info) {
    Info->Attribute |= Attribute;
    ShellSetFileInfo(File.Get(), Info.Get());
  }
}

}  // namespace

EFI_STATUS FileBufferRead(IN CONST CHAR16 *FileName, IN BOOLEAN Recover) {
  Zel::PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  BOOLEAN ReadOnly = FALSE;
  EFI_STATUS Status = ReadWholeFile(FileName, Bytes, &Size, &ReadOnly);
  LIST_ENTRY Lines;
  InitializeListHead(&Lines);
  UINTN NumLines = 0;
  EDITOR_FILE_TYPE Type = FileBuffer.FileType;
  if (Status == EFI_NOT_FOUND) {
    // A new file: the buffer starts empty in the encoding it has.
    Status = ProbeNewFile(FileName);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  } else if (EFI_ERROR(Status)) {
    if (Status != EFI_INVALID_PARAMETER && Status != EFI_LOAD_ERROR) {
      SetStatus(u"Read File Failed");
      Status = EFI_LOAD_ERROR;
    }
    return Status;
  } else {
    Status = FileBufferParseText(Bytes.Get(), Size, &Lines, &NumLines, &Type);
    if (Status == EFI_LOAD_ERROR) {
      SetStatus(u"File Format Wrong");
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return TakeText(FileName, &Lines, NumLines, Type, ReadOnly, Recover);
}

EFI_STATUS FileBufferSave(IN CONST CHAR16 *FileName) {
  CONST BOOLEAN OwnName = FileBuffer.FileName != NULL && StrCmp(FileName, FileBuffer.FileName) == 0;
  if (OwnName && !FileBuffer.FileModified) {
    return EFI_SUCCESS;
  }
  if (OwnName && FileBuffer.ReadOnly) {
    SetStatus(u"Read Only File Can Not Be Saved");
    return EFI_ACCESS_DENIED;
  }
  UINT64 OldAttribute = 0;
  {
    Zel::ShellFile Old;
    if (!EFI_ERROR(ShellOpenFileByName(FileName, Old.Out(), EFI_FILE_MODE_READ, 0)) && Old) {
      Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(Old.Get()));
      if (Info) {
        OldAttribute = Info->Attribute;
      }
    }
  }
  if ((OldAttribute & EFI_FILE_DIRECTORY) != 0) {
    SetStatus(u"Directory Can Not Be Saved");
    return EFI_LOAD_ERROR;
  }
  if ((OldAttribute & EFI_FILE_READ_ONLY) != 0) {
    SetStatus(u"Read Only File Can Not Be Saved");
    return EFI_ACCESS_DENIED;
  }
  Zel::PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  EFI_STATUS Status = FileBufferEncodeText(FileBuffer.ListHead, FileBuffer.FileType, Bytes.Out(), &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Debug1ReplaceFile(FileName, Bytes.Get(), Size);
  if (EFI_ERROR(Status)) {
    SetStatus(u"Write File Failed");
    return EFI_LOAD_ERROR;
  }
  RestoreAttributes(FileName, OldAttribute);
  FileBuffer.FileModified = FALSE;
  CHAR16 *Text = CatSPrint(NULL, u"%Lu Lines Wrote", FileBuffer.NumLines);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SetStatus(Text);
  FreePool(Text);
  if (!OwnName && EFI_ERROR(FileBufferSetFileName(FileName))) {
    return EFI_OUT_OF_RESOURCES;
  }
  FileBuffer.ReadOnly = FALSE;
  return EFI_SUCCESS;
}
