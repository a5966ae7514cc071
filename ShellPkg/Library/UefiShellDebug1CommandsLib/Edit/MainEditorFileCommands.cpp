// The editor's file commands: Save File, Exit, Open File and File Type. A
// failed save or open leaves the buffer, its name and its edits as they
// were, so the user can try again or save elsewhere.
#include <Library/ShellResourceOwners.h>
#include <Library/SortLib.h>

#include "TextEditor.h"

namespace {

constexpr UINTN kNameAnswer = 100;
// A save prompt this long or longer shows the name cut short.
constexpr UINTN kLongSavePrompt = 50;
constexpr UINTN kShortSavePrompt = 46;

// A refusal counts as a handled command: the user gets the message and the caller gets success.
EFI_STATUS Refuse(CONST CHAR16 *Message) {
  StatusBarSetStatusString(Message);
  return EFI_SUCCESS;
}

// FileBufferSave does nothing for an unmodified buffer under its own name, so the flag is set
// first to have the file written anyway.
EFI_STATUS SaveUnder(CONST CHAR16 *Name) {
  FileBufferSetModified();
  return FileBufferSave(Name);
}

// Whether an existing other file may be replaced by the buffer's text.
EFI_STATUS SaveOverOther(CONST CHAR16 *Name) {
  Zel::ShellFile File;
  if (EFI_ERROR(ShellOpenFileByName(Name, File.Out(), EFI_FILE_MODE_READ, 0)) || !File) {
    return Refuse(u"Open Failed");
  }
  Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(File.Get()));
  if (!Info) {
    return Refuse(u"Access Denied");
  }
  if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    return Refuse(u"Access Denied - Read Only");
  }
  // The file is let go before the question and before the save replaces it.
  File.Reset();
  CHAR16 Choice;
  EFI_STATUS Status = MainEditorChoose(u"File exists. Overwrite (Yes/No/Cancel) ? ", u"YNC", &Choice);
  // N, C and ESC all end here without saving, and with success.
  if (EFI_ERROR(Status) || Choice != u'Y') {
    return Status;
  }
  return SaveUnder(Name);
}

// "Save first?" for Exit and Open File: Y saves, N goes on, C or ESC stop.
EFI_STATUS AskToSave(BOOLEAN *GoOn) {
  *GoOn = FALSE;
  CHAR16 Choice;
  EFI_STATUS Status = MainEditorChoose(u"File modified. Save (Yes/No/Cancel) ? ", u"YNC", &Choice);
  if (EFI_ERROR(Status) || Choice == u'C' || Choice == CHAR_NULL) {
    return Status;
  }
  if (Choice == u'Y') {
    Status = FileBufferSave(FileBuffer.FileName);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  *GoOn = TRUE;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS MainEditorSaveFile(VOID) {
  Zel::PoolPtr<CHAR16> Prompt(CatSPrint(NULL, u"File to Save: [%s]", FileBuffer.FileName));
  if (!Prompt) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (StrLen(Prompt.Get()) >= kLongSavePrompt) {
    StrCpyS(Prompt.Get() + kShortSavePrompt, kLongSavePrompt - kShortSavePrompt, u"...]");
  }
  CONST CHAR16 *Answer = NULL;
  EFI_STATUS Status = MainEditorAsk(Prompt.Get(), kNameAnswer, &Answer);
  // No answer was given; the command ends quietly with nothing saved.
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An empty answer means the buffer's own name. The copy belongs to this function, so it stays
  // valid when the save gives the buffer a new name.
  Zel::PoolPtr<CHAR16> Name(
      static_cast<CHAR16 *>(AllocateCopyPool(StrSize(*Answer == CHAR_NULL ? FileBuffer.FileName : Answer),
                                             *Answer == CHAR_NULL ? FileBuffer.FileName : Answer)));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!ShellDebug1IsValidFileName(Name.Get())) {
    return Refuse(u"Invalid File Name");
  }
  CONST CHAR16 *Own = FileBuffer.FileName;
  CONST CHAR16 *Typed = Name.Get();
  // The comparison takes pointers to the string pointers, hence the two locals.
  if (StringNoCaseCompare(&Own, &Typed) == 0) {
    if (FileBuffer.ReadOnly) {
      StatusBarSetStatusString(u"Access Denied");
      return EFI_ACCESS_DENIED;
    }
    // The buffer's spelling is passed, not the typed one: FileBufferSave compares with case, so
    // NOTES.TXT typed for Notes.txt would count as another file there.
    return SaveUnder(FileBuffer.FileName);
  }
  if (ShellPathExists(Name.Get()) == EFI_NOT_FOUND) {
    return SaveUnder(Name.Get());
  }
  return SaveOverOther(Name.Get());
}

EFI_STATUS MainEditorExit(VOID) {
  if (!FileBuffer.FileModified) {
    EditorExit = TRUE;
    return EFI_SUCCESS;
  }
  BOOLEAN GoOn = FALSE;
  EFI_STATUS Status = AskToSave(&GoOn);
  // N or a good save lets the editor end; C, ESC or a failed save keeps it running.
  EditorExit = GoOn;
  return Status;
}

EFI_STATUS MainEditorOpenFile(VOID) {
  if (FileBuffer.FileModified) {
    BOOLEAN GoOn = FALSE;
    EFI_STATUS Status = AskToSave(&GoOn);
    // Status is success when the user stopped and an error when the save failed. After N the edits
    // are still in the buffer until the new file has been read in full.
    if (!GoOn) {
      return Status;
    }
  }
  CONST CHAR16 *Answer = NULL;
  // An empty name has no default here, so the question is asked again until there is a name or the
  // user gives up.
  do {
    EFI_STATUS Status = MainEditorAsk(u"File Name to Open: ", kNameAnswer, &Answer);
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } while (*Answer == CHAR_NULL);
  if (!ShellDebug1IsValidFileName(Answer)) {
    return Refuse(u"Invalid File Name");
  }
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Answer), Answer)));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = FileBufferRead(Name.Get(), FALSE);
  // FileBufferRead can return other codes, such as EFI_WRITE_PROTECTED from the probe for a new
  // file; callers see these as EFI_LOAD_ERROR, with lack of memory kept apart.
  return EFI_ERROR(Status) && Status != EFI_OUT_OF_RESOURCES ? EFI_LOAD_ERROR : Status;
}

// Switches the encoding the next save uses; the lines in memory stay as they are. Marking the
// buffer modified matters, since otherwise a save under its own name would be skipped.
EFI_STATUS MainEditorFileType(VOID) {
  if (FileBuffer.ReadOnly) {
    return Refuse(u"Read Only File Can Not Be Modified");
  }
  FileBuffer.FileType = FileBuffer.FileType == FileTypeAscii ? FileTypeUnicode : FileTypeAscii;
  FileBufferSetModified();
  return EFI_SUCCESS;
}
