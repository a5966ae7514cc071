// comp: compares two files of equal size byte by byte and shows the first
// differences of both as short hex-and-character dumps.
#include <Library/ShellResourceOwners.h>

#include "UefiShellDebug1CommandsLib.h"
#include "UefiShellDebug1CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kCompOptions[] = {
    {NULL, OptionKindEnd},
};

// At most this many differences are shown (the count goes on while it is
// at most 10, so the eleventh is shown too).
constexpr UINT8 kMostDifferences = 11;
// A difference shows up to four bytes from where it starts.
constexpr UINTN kWindow = 4;
// Bytes are fetched in blocks, not one protocol call per byte.
constexpr UINTN kBlock = 4096;

// One compared file, read forward in blocks.
struct COMP_FILE {
  CONST CHAR16 *Typed = NULL;  // the argument, for messages
  Zel::PoolPtr<CHAR16> Path;   // the full name the search found
  Zel::ShellFile File;
  Zel::PoolPtr<UINT8> Block;  // kBlock bytes
  UINTN Held = 0;             // bytes in Block
  UINTN Next = 0;             // the next of them to hand out

  // The next byte; a failed or short read prints the read error.
  EFI_STATUS NextByte(UINT8 &Byte) {
    if (Next == Held) {
      UINTN Size = kBlock;
      EFI_STATUS Status = ShellReadFile(File.Get(), &Size, Block.Get());
      if (EFI_ERROR(Status) || Size == 0) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, u"comp", Typed);
        return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
      }
      Held = Size;
      Next = 0;
    }
    Byte = Block.Get()[Next++];
    return EFI_SUCCESS;
  }
};

// Finds and opens the file an argument names, printing why not.
SHELL_STATUS OpenCompared(COMP_FILE &Compared) {
  Compared.Block.Reset(static_cast<UINT8 *>(AllocatePool(kBlock)));
  if (!Compared.Block) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellDebug1HiiHandle, u"comp");
    return SHELL_OUT_OF_RESOURCES;
  }
  Compared.Path.Reset(ShellFindFileOnPath(Compared.Typed));
  if (!Compared.Path) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gShellDebug1HiiHandle, u"comp", Compared.Typed);
    return SHELL_NOT_FOUND;
  }
  if (EFI_ERROR(ShellOpenFileByName(Compared.Path.Get(), Compared.File.Out(), EFI_FILE_MODE_READ, 0))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellDebug1HiiHandle, u"comp", Compared.Typed);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// One line pair of a difference: Length bytes of each file from Start.
VOID ShowDifference(UINT8 Count, UINT64 Start, UINTN Length, CONST COMP_FILE (&Files)[2],
                    CONST UINT8 (&Bytes)[2][kWindow]) {
  // A message per length: the dumps' columns line up whatever the length.
  constexpr EFI_STRING_ID kMessages[kWindow] = {STR_COMP_DIFFERENCE_1, STR_COMP_DIFFERENCE_2, STR_COMP_DIFFERENCE_3,
                                                STR_COMP_DIFFERENCE_4};
  CONST UINT8(&A)[kWindow] = Bytes[0];
  CONST UINT8(&B)[kWindow] = Bytes[1];
  CONST UINT64 Offset = Start;
  CONST CHAR16 *NameA = Files[0].Path.Get();
  CONST CHAR16 *NameB = Files[1].Path.Get();
  CONST EFI_STRING_ID Message = kMessages[Length - 1];
  switch (Length) {
    case 1:
      ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle, Count, NameA, Offset, A[0], A[0], NameB, Offset,
                          B[0], B[0]);
      break;
    case 2:
      ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle, Count, NameA, Offset, A[0], A[1], A[0], A[1],
                          NameB, Offset, B[0], B[1], B[0], B[1]);
      break;
    case 3:
      ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle, Count, NameA, Offset, A[0], A[1], A[2], A[0],
                          A[1], A[2], NameB, Offset, B[0], B[1], B[2], B[0], B[1], B[2]);
      break;
    default:
      ShellPrintHiiString(-1, -1, NULL, Message, gShellDebug1HiiHandle, Count, NameA, Offset, A[0], A[1], A[2], A[3],
                          A[0], A[1], A[2], A[3], NameB, Offset, B[0], B[1], B[2], B[3], B[0], B[1], B[2], B[3]);
      break;
  }
}

// Compares two open files of Size bytes each.
SHELL_STATUS CompareContents(COMP_FILE (&Files)[2], UINT64 Size) {
  SHELL_STATUS Result = SHELL_SUCCESS;
  UINT8 Count = 0;
  for (UINT64 Offset = 0; Offset < Size && Count < kMostDifferences; Offset++) {
    UINT8 Bytes[2][kWindow] = {};
    for (UINTN Side = 0; Side < 2; Side++) {
      if (EFI_ERROR(Files[Side].NextByte(Bytes[Side][0]))) {
        return SHELL_DEVICE_ERROR;
      }
    }
    if (Bytes[0][0] == Bytes[1][0]) {
      continue;
    }
    CONST UINT64 Start = Offset;
    // The window takes the next bytes whether they differ or not, but never
    // reaches past the end.
    UINTN Taken = 1;
    for (; Taken < kWindow && Offset + 1 < Size; Taken++) {
      Offset++;
      for (UINTN Side = 0; Side < 2; Side++) {
        if (EFI_ERROR(Files[Side].NextByte(Bytes[Side][Taken]))) {
          return SHELL_DEVICE_ERROR;
        }
      }
    }
    // The difference ends at its last differing byte.
    UINTN Length = kWindow;
    while (Length > 1 && Bytes[0][Length - 1] == Bytes[1][Length - 1]) {
      Length--;
    }
    Count++;
    ShowDifference(Count, Start, Length, Files, Bytes);
    Result = SHELL_NOT_EQUAL;
  }
  ShellPrintHiiString(-1, -1, NULL, Count == 0 ? STR_COMP_NO_DIFFERENCES : STR_COMP_DIFFERENCES, gShellDebug1HiiHandle);
  return Result;
}

SHELL_STATUS CompareFiles(COMP_FILE (&Files)[2]) {
  ShellPrintHiiString(-1, -1, NULL, STR_COMP_HEADER, gShellDebug1HiiHandle, Files[0].Path.Get(), Files[1].Path.Get());
  UINT64 Sizes[2] = {};
  for (UINTN Side = 0; Side < 2; Side++) {
    if (EFI_ERROR(gShellProtocol->GetFileSize(Files[Side].File.Get(), &Sizes[Side]))) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_READ_FAIL, gShellDebug1HiiHandle, u"comp", Files[Side].Typed);
      return SHELL_DEVICE_ERROR;
    }
  }
  if (Sizes[0] != Sizes[1]) {
    ShellPrintHiiString(-1, -1, NULL, STR_COMP_SIZE_MISMATCH, gShellDebug1HiiHandle);
    return SHELL_NOT_EQUAL;
  }
  return CompareContents(Files, Sizes[0]);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunComp(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Debug1ParseArguments(u"comp", kCompOptions, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CONST UINTN Count = ShellParamCountPositional(Package);
  if (Count != 3) {
    ShellPrintHiiString(-1, -1, NULL, Count > 3 ? STR_GEN_TOO_MANY : STR_GEN_TOO_FEW, gShellDebug1HiiHandle, u"comp");
    ShellParamFreePackage(Package);
    return SHELL_INVALID_PARAMETER;
  }
  COMP_FILE Files[2];
  Files[0].Typed = ShellParamGetPositional(Package, 1);
  Files[1].Typed = ShellParamGetPositional(Package, 2);
  // Both are tried, so that two missing files get two messages.
  for (COMP_FILE &Compared : Files) {
    SHELL_STATUS Opened = OpenCompared(Compared);
    if (Opened != SHELL_SUCCESS) {
      ShellStatus = Opened;
    }
  }
  if (ShellStatus == SHELL_SUCCESS) {
    ShellStatus = CompareFiles(Files);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}
