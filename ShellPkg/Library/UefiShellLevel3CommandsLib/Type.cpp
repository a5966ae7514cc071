// type (and its alias cat): prints files as 8-bit or UCS-2 text, with bare
// line feeds made CR LF and control characters shown as dots.
#include <Library/FileHandleLib.h>

#include "UefiShellLevel3CommandsLib.h"

namespace {

// The handler parses the command line, opens the files matching each argument and has TypeShowFile
// read them chunk by chunk, with PrintTextChar printing the characters. One TYPE_RUN is passed by
// pointer through RunType and TypeList and carries the first failure and whether the user broke
// off, and the loops of both stop on Broken. The handler turns it into the command's answer once
// the package is freed.
constexpr SHELL_OPTION_ROW kTypeOptions[] = {{u"-a", OptionFlag}, {u"-u", OptionFlag}, {NULL, OptionKindEnd}};

constexpr CHAR16 kByteOrderMark = 0xFEFF;

// Undecided lasts until the first chunk is read. The choice then holds for the whole file, so
// later chunks are not judged again.
enum class TypeMode { Undecided, Ascii, Ucs2 };

// Prints one character; Previous is the character before it in the file
// (0 at the start), so a line feed there still gets its carriage return.
VOID PrintTextChar(CHAR16 Char, CHAR16 Previous, CHAR16 Highest) {
  // In a CR LF pair the carriage return was printed by the call before, so a second one is added
  // only for a bare line feed.
  if (Char == L'\n' && Previous != L'\r') {
    ShellPrintFormat(-1, -1, u"%c", L'\r');
    ShellPrintFormat(-1, -1, u"%c", L'\n');
  } else if (Char == L'\r' || Char == L'\n') {
    ShellPrintFormat(-1, -1, u"%c", Char);
  } else if (Char < 0x20 || Char > Highest) {
    // With Highest at 0x7E, bytes from 0x7F up become dots. With 0xFFFF only codes below 0x20 do.
    // A tab (0x09) is a dot in both modes.
    ShellPrintFormat(-1, -1, u"%c", L'.');
  } else {
    ShellPrintFormat(-1, -1, u"%c", Char);
  }
}

}  // namespace

EFI_STATUS TypeShowFile(IN SHELL_FILE_HANDLE Handle, IN BOOLEAN Ascii, IN BOOLEAN Ucs2) {
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(kLevel3FileChunkSize));
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ShellSetFilePosition(Handle, 0);
  ASSERT_EFI_ERROR(Status);
  Status = EFI_SUCCESS;
  // Ascii would win if both flags were set, but RunType refuses that pair before any file is
  // opened.
  TypeMode Mode = Ascii ? TypeMode::Ascii : (Ucs2 ? TypeMode::Ucs2 : TypeMode::Undecided);
  // Kept outside the loop so that a pair split between chunks, CR at byte 4095 and LF at byte
  // 4096, still prints as one line end.
  CHAR16 Previous = 0;
  UINTN ReadSize = kLevel3FileChunkSize;
  // A short read marks the end of the file. A file of exactly 4096 bytes takes a second read,
  // which returns 0 bytes and ends the loop.
  while (ReadSize == kLevel3FileChunkSize) {
    // Cleared so that First is not built from the previous chunk's bytes when a read returns fewer
    // than two.
    ZeroMem(Buffer, kLevel3FileChunkSize);
    ReadSize = kLevel3FileChunkSize;
    Status = ShellReadFile(Handle, &ReadSize, Buffer);
    if (EFI_ERROR(Status)) {
      break;
    }
    CONST UINT16 First = (UINT16)(Buffer[0] | (Buffer[1] << 8));
    if (Mode == TypeMode::Undecided) {
      // The bytes FF FE at the start give 0xFF | 0xFE00 = 0xFEFF and select UCS-2. Without the
      // mark the file is shown as 8-bit text.
      Mode = (ReadSize >= 2 && First == kByteOrderMark) ? TypeMode::Ucs2 : TypeMode::Ascii;
    }
    if (Mode == TypeMode::Ascii) {
      for (UINTN Index = 0; Index < ReadSize; Index++) {
        PrintTextChar(Buffer[Index], Previous, 0x7E);
        Previous = Buffer[Index];
      }
    } else {
      CONST UINTN Count = ReadSize / sizeof(CHAR16);
      // Each chunk is tested for the mark, as a pipe or a file written in
      // pieces may carry one per piece.
      UINTN Index = (Count > 0 && First == kByteOrderMark) ? 1 : 0;
      for (; Index < Count; Index++) {
        // Built low byte first, so 41 00 in the file gives 0x0041.
        CONST CHAR16 Char = (CHAR16)(Buffer[2 * Index] | (Buffer[2 * Index + 1] << 8));
        PrintTextChar(Char, Previous, 0xFFFF);
        Previous = Char;
      }
    }
    if (ShellCheckExecutionBreak()) {
      Status = EFI_ABORTED;
      break;
    }
  }
  // Read errors and breaks leave the loop rather than the function, so the buffer is freed and the
  // line ended for them too.
  FreePool(Buffer);
  ShellPrintFormat(-1, -1, u"\r\n");
  return Status;
}

namespace {

struct TYPE_RUN {
  SHELL_STATUS Status = SHELL_SUCCESS;
  BOOLEAN Broken = FALSE;

  // The first failure is the command's result.
  VOID Fail(SHELL_STATUS Failure) {
    if (Status == SHELL_SUCCESS) {
      Status = Failure;
    }
  }
};

VOID TypeList(EFI_SHELL_FILE_INFO *List, BOOLEAN Ascii, BOOLEAN Ucs2, TYPE_RUN *Run) {
  for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link && !Run->Broken;
       Node = GetNextNode(&List->Link, Node)) {
    // The cast relies on Link being the first member of EFI_SHELL_FILE_INFO. List itself is just
    // the head, so the walk starts at the node after it.
    EFI_SHELL_FILE_INFO *File = (EFI_SHELL_FILE_INFO *)Node;
    if (EFI_ERROR(File->Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"type", File->FileName);
      Run->Fail(SHELL_NOT_FOUND);
      continue;
    }
    if (FileHandleIsDirectory(File->Handle) == EFI_SUCCESS) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_DIR, gShellLevel3HiiHandle, u"type", File->FileName);
      Run->Fail(SHELL_NOT_FOUND);
      continue;
    }
    EFI_STATUS Status = TypeShowFile(File->Handle, Ascii, Ucs2);
    // A break is kept apart from failures, so the command answers SHELL_ABORTED even when an
    // earlier file had failed.
    if (Status == EFI_ABORTED) {
      Run->Broken = TRUE;
    } else if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_TYPE_ERROR, gShellLevel3HiiHandle, u"type", File->FileName);
      Run->Fail(SHELL_INVALID_PARAMETER);
    }
  }
}

VOID RunType(LIST_ENTRY *Package, TYPE_RUN *Run) {
  CONST BOOLEAN Ascii = ShellParamHasFlag(Package, u"-a");
  CONST BOOLEAN Ucs2 = ShellParamHasFlag(Package, u"-u");
  if (Ascii && Ucs2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellLevel3HiiHandle, u"type", u"-a & -u");
    Run->Fail(SHELL_INVALID_PARAMETER);
    return;
  }
  CONST UINTN Count = Level3ArgumentCount(Package);
  if (Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellLevel3HiiHandle, u"type");
    Run->Fail(SHELL_INVALID_PARAMETER);
    return;
  }
  for (UINTN Index = 1; Index <= Count && !Run->Broken; Index++) {
    CONST CHAR16 *Argument = ShellParamGetPositional(Package, Index);
    EFI_SHELL_FILE_INFO *List = NULL;
    EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Argument), EFI_FILE_MODE_READ, &List);
    // EFI_NOT_FOUND is let through because the empty-list test below has its own message for it.
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"type", Argument);
      if (List != NULL) {
        ShellFreeFileList(&List);
      }
      Run->Fail(SHELL_NOT_FOUND);
      break;
    }
    // After a failure in an earlier argument, later ones are still opened and freed, but their
    // files are not printed.
    if (Run->Status == SHELL_SUCCESS) {
      if (List == NULL || IsListEmpty(&List->Link)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gShellLevel3HiiHandle, u"type", Argument);
      } else {
        TypeList(List, Ascii, Ucs2, Run);
      }
    }
    if (List != NULL) {
      Status = ShellFreeFileList(&List);
      ASSERT_EFI_ERROR(Status);
    }
  }
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunType(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(u"type", kTypeOptions, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  TYPE_RUN Run;
  RunType(Package, &Run);
  ShellParamFreePackage(Package);
  // A break noticed while printing counts even though its check cleared it.
  if (Run.Broken || ShellCheckExecutionBreak()) {
    return SHELL_ABORTED;
  }
  return Run.Status;
}
