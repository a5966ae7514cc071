// The if command's condition reader on arbitrary conditions, run as a
// script runs it: the input's first line (UCS-2 pairs, then the same bytes
// one per character) follows "if " on the first line of a small script with
// a nested if, an else and the endif. Whatever the condition, the command
// answers with a status and leaves the script on one of its own lines.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C++" {
#include <Library/MemoryAllocationLib.h>

#include "../UefiShellLevel1CommandsLib.h"
}

namespace {

constexpr const char16_t *kBody[] = {u"say yes", u"if a == a then", u"endif", u"else", u"say no", u"endif"};

CHAR16 *PoolCopy(const std::u16string &Text) {
  auto *Copy = static_cast<CHAR16 *>(AllocateCopyPool((Text.size() + 1) * sizeof(CHAR16), Text.c_str()));
  Host::FuzzCheck(Copy != nullptr);
  return Copy;
}

// The script, pushed, on its first line.
SCRIPT_FILE *PushScript(const std::u16string &IfLine, std::vector<SCRIPT_COMMAND_LINE *> &Lines) {
  auto *Script = static_cast<SCRIPT_FILE *>(AllocateZeroPool(sizeof(SCRIPT_FILE)));
  Host::FuzzCheck(Script != nullptr);
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  Script->ScriptName = PoolCopy(u"fuzz.nsh");
  std::vector<std::u16string> Texts{IfLine};
  Texts.insert(Texts.end(), std::begin(kBody), std::end(kBody));
  for (const std::u16string &Text : Texts) {
    auto *Line = static_cast<SCRIPT_COMMAND_LINE *>(AllocateZeroPool(sizeof(SCRIPT_COMMAND_LINE)));
    Host::FuzzCheck(Line != nullptr);
    Line->Cl = PoolCopy(Text);
    Line->Line = Lines.size() + 1;
    InsertNodeAtTail(&Script->CommandList, &Line->Link);
    Lines.push_back(Line);
  }
  Script->CurrentCommand = Lines.front();
  Host::FuzzCheck(ShellCommandPushPopScript(Script) == Script);
  return Script;
}

void RunOne(const std::u16string &Condition) {
  std::u16string IfLine = u"if " + Condition;
  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  if (EFI_ERROR(SplitIntoArguments(reinterpret_cast<const CHAR16 *>(IfLine.c_str()), TRUE, &Argv, &Argc))) {
    return;
  }
  std::vector<SCRIPT_COMMAND_LINE *> Lines;
  SCRIPT_FILE *Script = PushScript(IfLine, Lines);
  CHAR16 **SavedArgv = gShellParameters->Argv;
  UINTN SavedArgc = gShellParameters->Argc;
  gShellParameters->Argv = Argv;
  gShellParameters->Argc = Argc;

  SHELL_STATUS Status = ShellCommandRunIf(gImageHandle, gST);
  Host::FuzzCheck(Status == SHELL_SUCCESS || Status == SHELL_INVALID_PARAMETER || Status == SHELL_DEVICE_ERROR);
  bool OnItsLines = false;
  for (SCRIPT_COMMAND_LINE *Line : Lines) {
    OnItsLines = OnItsLines || Script->CurrentCommand == Line;
  }
  Host::FuzzCheck(OnItsLines);

  gShellParameters->Argv = SavedArgv;
  gShellParameters->Argc = SavedArgc;
  ShellCommandPushPopScript(nullptr);
  for (UINTN Index = 0; Index < Argc; Index++) {
    FreePool(Argv[Index]);
  }
  FreePool(Argv);
}

// Up to the first line end or NUL.
template <typename Next>
std::u16string FirstLine(Next Read) {
  std::u16string Text;
  for (CHAR16 Char = Read(); Char != 0 && Char != u'\r' && Char != u'\n'; Char = Read()) {
    Text.push_back(Char);
  }
  return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (ShellFuzz::SetUpShellCoreOnce()) {
    Host::FuzzCheck(gShellParameters != nullptr);
  }
  size_t Index = 0;
  RunOne(FirstLine([&]() -> CHAR16 {
    if (Index + 1 >= Size) {
      return 0;
    }
    Index += 2;
    return CHAR16(Data[Index - 2] | (Data[Index - 1] << 8));
  }));
  Index = 0;
  RunOne(FirstLine([&]() -> CHAR16 { return Index < Size ? Data[Index++] : 0; }));
  return 0;
}
