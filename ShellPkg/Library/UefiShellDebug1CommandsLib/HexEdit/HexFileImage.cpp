// The hex editor's file source. A save replaces the file only once the new
// content is complete beside it, so a failed save leaves the old file whole,
// and a file read-only on its own name is refused, keeping the edits.
#include "HexEdit.h"

#include <Library/SortLib.h>

// Loads a file into the shared editor buffer and writes the buffer back, to the same name or a new
// one. HexFileRead replaces the image first and then updates mHexFile, so a failed read leaves the
// old record in place. HexFileSave uses that record to tell a save onto the opened file from a
// save under another name, and afterwards makes the written file the current one.
HEX_FILE_IMAGE mHexFile;
HEX_FILE_IMAGE mHexFileSnapshot;

VOID HexFileCleanup(VOID) {
  if (mHexFile.FileName != NULL) {
    FreePool(mHexFile.FileName);
  }
  if (mHexFileSnapshot.FileName != NULL) {
    FreePool(mHexFileSnapshot.FileName);
  }
  mHexFile = {};
  mHexFileSnapshot = {};
}

// The copy is made before the old name is freed, so a failed allocation keeps the old name and
// FileName may be mHexFile.FileName itself.
EFI_STATUS HexFileSetName(IN CONST CHAR16 *FileName) {
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(FileName), FileName));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mHexFile.FileName != NULL) {
    FreePool(mHexFile.FileName);
  }
  mHexFile.FileName = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS HexFileRead(IN CONST CHAR16 *FileName, IN BOOLEAN Recover) {
  Zel::PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  BOOLEAN ReadOnly = FALSE;
  EFI_STATUS Status = ShellDebug1ReadFileToBuffer(FileName, reinterpret_cast<VOID **>(Bytes.Out()), &Size, &ReadOnly);
  // A NULL buffer is accepted only with size 0, an empty file; with any other size it is reported
  // as a device error.
  if (EFI_ERROR(Status) || (!Bytes && Size != 0)) {
    Status = EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
    Zel::PoolPtr<CHAR16> Text(CatSPrint(NULL, u"Read error on file %s: %r", FileName, Status));
    StatusBarSetStatusString(Text ? Text.Get() : u"Read error on file");
    return Status;
  }
  // Allocated ahead of the replacement, so that once the image has changed the record can be
  // updated without failing.
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(FileName), FileName)));
  if (!Name) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = HexBufferReplaceImage(Bytes.Get(), Size, Recover);
  if (EFI_ERROR(Status)) {
    StatusBarSetStatusString(u"Error parsing file.");
    return Status;
  }
  if (mHexFile.FileName != NULL) {
    FreePool(mHexFile.FileName);
  }
  mHexFile.FileName = Name.Take();
  mHexFile.Size = Size;
  mHexFile.ReadOnly = ReadOnly;
  return EFI_SUCCESS;
}

EFI_STATUS HexFileSave(IN CONST CHAR16 *FileName) {
  // The name must match and the file must still exist. If it has been deleted, an unmodified image
  // is written out again instead of being skipped.
  CONST BOOLEAN SameFile =
      mHexFile.FileName != NULL && StrCmp(mHexFile.FileName, FileName) == 0 && !EFI_ERROR(ShellIsFile(FileName));
  if (SameFile && !mHexBuffer.Modified) {
    return EFI_SUCCESS;
  }
  // The recorded read-only state concerns the opened file only, so saving its content under
  // another name is not stopped here.
  if (SameFile && mHexFile.ReadOnly) {
    StatusBarSetStatusString(u"Read Only File Can Not Be Saved");
    return EFI_ACCESS_DENIED;
  }
  if (!EFI_ERROR(ShellIsDirectory(FileName))) {
    StatusBarSetStatusString(u"Directory Can Not Be Saved");
    return EFI_LOAD_ERROR;
  }
  Zel::PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  EFI_STATUS Status = HexBufferCopyBytes(Bytes, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Debug1ReplaceFile(FileName, Bytes.Get(), Size);
  if (EFI_ERROR(Status)) {
    Zel::PoolPtr<CHAR16> Text(CatSPrint(NULL, u"Write File Failed: %r", Status));
    StatusBarSetStatusString(Text ? Text.Get() : u"Write File Failed");
    return Status;
  }
  // Cleared only after the replacement succeeded, so a failed save still counts as unsaved edits.
  mHexBuffer.Modified = FALSE;
  Zel::PoolPtr<CHAR16> Text(CatSPrint(NULL, u"%Lu Lines Wrote", static_cast<UINT64>(mHexBuffer.NumLines)));
  StatusBarSetStatusString(Text ? Text.Get() : u"");
  // StringNoCaseCompare is a sort callback and takes pointers to the string pointers, hence the
  // address operators. A name that differs only in case keeps the recorded spelling.
  if (mHexFile.FileName == NULL || StringNoCaseCompare(&mHexFile.FileName, &FileName) != 0) {
    Status = HexFileSetName(FileName);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  mHexFile.Size = Size;
  mHexFile.ReadOnly = FALSE;
  return EFI_SUCCESS;
}
