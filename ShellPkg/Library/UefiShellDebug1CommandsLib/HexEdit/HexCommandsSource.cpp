// The hex editor's commands on its sources: save, exit and opening a file,
// a disk or memory. An open that is refused or fails keeps the image that
// was being edited, edits included: a read replaces it only when complete.
#include "HexEdit.h"

#include <Library/ShellResourceOwners.h>
#include <Library/SortLib.h>

namespace {

constexpr UINTN kShownPromptLength = 50;

// Gives an empty string in place of null, so the result can be printed, measured and compared
// directly.
CONST CHAR16 *FileName() {
  return mHexFile.FileName == NULL ? u"" : mHexFile.FileName;
}

// Before another source is opened: a modified image may be saved first.
// EFI_ABORTED when the user cancels.
EFI_STATUS SaveFirst() {
  if (!mHexBuffer.Modified) {
    return EFI_SUCCESS;
  }
  CONST CHAR16 Answer = HexAskLetter(u"Buffer modified. Save (Yes/No/Cancel) ? ", u"YNC");
  // HexAskLetter also returns C for ESC or a failed prompt, so in those cases nothing is opened
  // and the edits stay.
  if (Answer == u'C') {
    return EFI_ABORTED;
  }
  // After N the edits are still in the image. They are lost only when the following read replaces
  // it.
  if (Answer == u'Y') {
    EFI_STATUS Status = HexBufferSave(FileName());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Asks until the answer is not empty; EFI_NOT_READY for ESC.
EFI_STATUS AskNotEmpty(CONST CHAR16 *Prompt, UINTN Size, CONST CHAR16 **Answer) {
  for (;;) {
    EFI_STATUS Status = HexAsk(Prompt, Size, Answer);
    // The error is tested first because HexAsk may fail without having set the answer.
    if (EFI_ERROR(Status) || (*Answer)[0] != 0) {
      return Status;
    }
  }
}

// Asks until the answer is a hexadecimal number, not 0 unless AllowZero.
EFI_STATUS AskNumber(CONST CHAR16 *Prompt, UINTN Size, BOOLEAN AllowZero, UINT64 *Value) {
  for (;;) {
    CONST CHAR16 *Answer = NULL;
    EFI_STATUS Status = HexAsk(Prompt, Size, &Answer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Text that is not a number, or a 0 where none is allowed, brings the same question up again.
    // Errors from the prompt, ESC included, go back to the caller.
    if (!EFI_ERROR(ShellStrToUint64(Answer, Value, TRUE, FALSE)) && (AllowZero || *Value != 0)) {
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS SaveFileAs() {
  Zel::PoolPtr<CHAR16> Prompt(CatSPrint(NULL, u"File to Save: [%s]", FileName()));
  if (!Prompt) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (StrLen(Prompt.Get()) >= kShownPromptLength) {
    // Cuts a long prompt to exactly 50 characters. The four characters go to positions 46 to 49
    // and the terminator to 50, which exists because the text has at least 50 characters.
    StrCpyS(Prompt.Get() + kShownPromptLength - 4, 5, u"...]");
  }
  CONST CHAR16 *Answer = NULL;
  EFI_STATUS Status = HexAsk(Prompt.Get(), 100, &Answer);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An empty answer means the current name. The name is copied because the overwrite question
  // below uses the input bar again.
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(
      AllocateCopyPool(StrSize(Answer[0] == 0 ? FileName() : Answer), Answer[0] == 0 ? FileName() : Answer)));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!ShellDebug1IsValidFileName(Name.Get())) {
    StatusBarSetStatusString(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  CONST CHAR16 *Current = FileName();
  CONST CHAR16 *Wanted = Name.Get();
  // The comparison takes pointers to string pointers, as a sort callback does, which is why both
  // names are held in locals. Names that differ only in case count as the same file and are saved
  // without the overwrite question.
  if (StringNoCaseCompare(&Current, &Wanted) == 0) {
    if (mHexFile.ReadOnly) {
      StatusBarSetStatusString(u"Access Denied");
      return EFI_ACCESS_DENIED;
    }
  } else {
    Zel::ShellFile Existing;
    // Opening for reading only tests whether the file exists. If that fails, the name is taken as
    // new and the save goes ahead.
    if (!EFI_ERROR(ShellOpenFileByName(Wanted, Existing.Out(), EFI_FILE_MODE_READ, 0))) {
      Zel::PoolPtr<EFI_FILE_INFO> Info(ShellGetFileInfo(Existing.Get()));
      // The handle is given up before the question and the save, so that this test does not hold
      // the file while it is rewritten.
      Existing.Reset();
      // Without file information the read-only test is passed over, and the user is still asked
      // about overwriting.
      if (Info && (Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        StatusBarSetStatusString(u"Access Denied");
        return EFI_ACCESS_DENIED;
      }
      if (HexAskLetter(u"File exists. Overwrite (Yes/No/Cancel) ? ", u"YNC") != u'Y') {
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_ERROR(HexBufferSave(Wanted)) ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS HexCommandSaveBuffer(VOID) {
  // A file is offered for saving even when unmodified, since it may be stored under another name.
  // Disk and memory can only be written back to where they came from, so without changes there is
  // nothing to do.
  if (mHexBuffer.BufferType == FileTypeFileBuffer) {
    return SaveFileAs();
  }
  if (!mHexBuffer.Modified) {
    return EFI_SUCCESS;
  }
  if (HexAskLetter(u"Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ? ", u"YNC") != u'Y') {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = HexBufferSave(NULL);
  // These two errors are returned like the others, but without replacing the text in the status
  // bar.
  if (EFI_ERROR(Status) && Status != EFI_BAD_BUFFER_SIZE && Status != EFI_MEDIA_CHANGED) {
    StatusBarSetStatusString(u"BufferSave: Problems Writing");
  }
  return Status;
}

// Only sets the exit flag. After cancel or a failed save the flag stays clear, so the editor goes
// on with the edits in place.
EFI_STATUS HexCommandExit(VOID) {
  if (!mHexBuffer.Modified) {
    mHexEditorExit = TRUE;
    return EFI_SUCCESS;
  }
  CONST CHAR16 Answer = HexAskLetter(u"Buffer modified. Save (Yes/No/Cancel) ? ", u"YNC");
  if (Answer == u'N') {
    mHexEditorExit = TRUE;
  } else if (Answer == u'Y') {
    EFI_STATUS Status = HexBufferSave(FileName());
    if (EFI_ERROR(Status)) {
      return Status;
    }
    mHexEditorExit = TRUE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexCommandOpenFile(VOID) {
  EFI_STATUS Status = SaveFirst();
  // Cancelling is a normal outcome for the user, so it is not reported as an error.
  if (Status == EFI_ABORTED) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONST CHAR16 *Answer = NULL;
  Status = AskNotEmpty(u"File Name to Open: ", 100, &Answer);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!ShellDebug1IsValidFileName(Answer)) {
    StatusBarSetStatusString(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  // The answer lives in the input bar, which the read may reuse.
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Answer), Answer)));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = HexBufferRead(Name.Get(), NULL, 0, 0, 0, 0, FileTypeFileBuffer, FALSE);
  return EFI_ERROR(Status) ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

EFI_STATUS HexCommandOpenDisk(VOID) {
  EFI_STATUS Status = SaveFirst();
  if (Status == EFI_ABORTED) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONST CHAR16 *Answer = NULL;
  Status = AskNotEmpty(u"Block Device to Open: ", 100, &Answer);
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The two questions that follow use the input bar again, so the device name needs its own copy.
  Zel::PoolPtr<CHAR16> Device(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Answer), Answer)));
  if (!Device) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 First = 0, Count = 0;
  // Block 0 is a valid start, while a count of 0 is asked for again. ESC at either question gives
  // up the whole command.
  Status = AskNumber(u"First Block No.: ", 16, TRUE, &First);
  if (!EFI_ERROR(Status)) {
    Status = AskNumber(u"Number of Blocks: ", 16, FALSE, &Count);
  }
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Matters where UINTN has 32 bits: the cast below would cut a larger count down to a different
  // number of blocks.
  if (Count > MAX_UINTN) {
    StatusBarSetStatusString(u"Invalid Offset + Size");
    return EFI_NOT_FOUND;
  }
  Status = HexBufferRead(NULL, Device.Get(), First, static_cast<UINTN>(Count), 0, 0, FileTypeDiskBuffer, FALSE);
  return EFI_ERROR(Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS HexCommandOpenMemory(VOID) {
  EFI_STATUS Status = SaveFirst();
  if (Status == EFI_ABORTED) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Offset = 0, Size = 0;
  Status = AskNumber(u"Starting Offset: ", 16, TRUE, &Offset);
  if (!EFI_ERROR(Status)) {
    Status = AskNumber(u"Buffer Size: ", 16, FALSE, &Size);
  }
  if (Status == EFI_NOT_READY) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // AskNumber has ruled out a size of 0, so Size - 1 cannot wrap. The test is on the last byte:
  // from FFFFFFFFFFFFFFF0 a size of 10 hex just fits (15 > 15 is false), while 11 hex is refused.
  if (Size > MAX_UINTN || Size - 1 > MAX_UINT64 - Offset) {
    StatusBarSetStatusString(u"Invalid parameter");
    return EFI_LOAD_ERROR;
  }
  Status = HexBufferRead(NULL, NULL, 0, 0, Offset, static_cast<UINTN>(Size), FileTypeMemBuffer, FALSE);
  return EFI_ERROR(Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}
