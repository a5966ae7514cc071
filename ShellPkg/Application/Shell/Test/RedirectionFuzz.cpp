// Redirection set-up on arbitrary command lines (UCS-2 pairs, then the same
// bytes one per character), with undo after it as the shell always does.
// Whatever the line: the set-up succeeds or fails with a status, the line
// is cut to a prefix of itself, and undo puts the command's standard files,
// the system table's consoles and the table's CRC back as they were.
// Variables a line writes to are removed again, so runs stay alike.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C++" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ShellRedirection.h"
}

namespace {

bool TableCrcIsRight() {
  UINT32 Stored = gST->Hdr.CRC32;
  gST->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
  gST->Hdr.CRC32 = Stored;
  return Crc == Stored;
}

void RemoveEveryShellVariable() {
  std::vector<std::u16string> Keys;
  for (LIST_ENTRY *Link = mShellVariableList.ForwardLink; Link != &mShellVariableList; Link = Link->ForwardLink) {
    Keys.emplace_back(reinterpret_cast<const char16_t *>(reinterpret_cast<ENV_VAR_NODE *>(Link)->Key));
  }
  for (const std::u16string &Key : Keys) {
    const CHAR16 *Name = reinterpret_cast<const CHAR16 *>(Key.c_str());
    StoreShellVariable(Name, nullptr, TRUE);
    RemoveShellVariable(Name);
  }
}

void RunOne(std::vector<CHAR16> Line) {
  size_t Length = Line.size();
  Line.push_back(0);
  std::vector<CHAR16> Original = Line;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  SHELL_FILE_HANDLE In = Parameters->StdIn, Out = Parameters->StdOut, Err = Parameters->StdErr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut, *StdErr = gST->StdErr;

  SHELL_FILE_HANDLE OldIn = nullptr, OldOut = nullptr, OldErr = nullptr;
  SAVED_CONSOLES Saved = {};
  ApplyRedirections(Parameters, Line.data(), &OldIn, &OldOut, &OldErr, &Saved);
  size_t Cut = 0;
  while (Cut <= Length && Line[Cut] != 0) {
    Cut++;
  }
  Host::FuzzCheck(Cut <= Length);
  Host::FuzzCheck(CompareMem(Line.data(), Original.data(), Cut * sizeof(CHAR16)) == 0);
  Host::FuzzCheck(TableCrcIsRight());

  UndoRedirections(Parameters, &OldIn, &OldOut, &OldErr, &Saved);
  Host::FuzzCheck(Parameters->StdIn == In && Parameters->StdOut == Out && Parameters->StdErr == Err);
  Host::FuzzCheck(gST->ConIn == ConIn && gST->ConOut == ConOut && gST->StdErr == StdErr);
  Host::FuzzCheck(TableCrcIsRight());
  RemoveEveryShellVariable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  Host::FuzzTextBothWays(Data, Size, RunOne);
  return 0;
}
