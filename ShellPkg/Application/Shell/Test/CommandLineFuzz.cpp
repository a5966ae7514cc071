// Command-line preparation on arbitrary text, against the shell's real
// environment and aliases: whatever the line, preparation succeeds or
// drops it with EFI_OUT_OF_RESOURCES, touches nothing outside its buffers,
// leaves no buffer behind, and a loop variable's value (the input's first
// line) reaches the command as exactly one unchanged argument.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"
}

namespace {

SHELL_STATUS EFIAPI NoCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return SHELL_SUCCESS;
}
CONST CHAR16 *EFIAPI NoManFile() {
  return u"say";
}

void SetUpShellOnce() {
  if (!ShellFuzz::SetUpShellCoreOnce()) {
    return;
  }
  ShellCommandRegister(u"say", NoCommand, NoManFile, 0, u"Fuzz", TRUE, nullptr, 0);
  StoreShellVariable(u"path", u".;fs0:\\efi", TRUE);
  StoreShellVariable(u"a", u"%b%%b%", TRUE);
  StoreShellVariable(u"b", u"x y", TRUE);
  StoreShellVariable(u"q", u"\"^%", TRUE);
  StoreAliasVariable(u"say", u"s", TRUE);
  StoreAliasVariable(u"s -?", u"h", TRUE);
}

CHAR16 *PoolLine(const std::vector<CHAR16> &Text) {
  auto *Line = static_cast<CHAR16 *>(AllocateZeroPool((Text.size() + 1) * sizeof(CHAR16)));
  Host::FuzzCheck(Line != nullptr);
  CopyMem(Line, Text.data(), Text.size() * sizeof(CHAR16));
  return Line;
}

BOOLEAN StartsWithHelpFlag(const std::vector<CHAR16> &Value) {
  return Value.size() >= 2 && Value[0] == u'-' && Value[1] == u'?';
}

// The line "say %v end" with %v set to Value splits into say, Value, end.
void CheckLoopValue(const std::vector<CHAR16> &Value) {
  auto *Script = static_cast<SCRIPT_FILE *>(AllocateZeroPool(sizeof(SCRIPT_FILE)));
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  auto *Variable = static_cast<ALIAS_ENTRY *>(AllocateZeroPool(sizeof(ALIAS_ENTRY)));
  Variable->Alias = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"%v"), u"%v"));
  Variable->CommandString = PoolLine(Value);
  InsertNodeAtTail(&Script->SubstituteList, &Variable->Link);
  ShellCommandPushPopScript(Script);

  constexpr CHAR16 kLine[] = u"say %v end";
  CHAR16 *Line = PoolLine(std::vector<CHAR16>(kLine, kLine + ARRAY_SIZE(kLine) - 1));
  EFI_STATUS Status = PrepareCommandLine(&Line);
  Host::FuzzCheck(Status == EFI_SUCCESS || (Status == EFI_OUT_OF_RESOURCES && Line == nullptr));
  if (Line != nullptr) {
    CHAR16 **Argv = nullptr;
    UINTN Argc = 0;
    Host::FuzzCheck(SplitIntoArguments(Line, TRUE, &Argv, &Argc) == EFI_SUCCESS);
    Host::FuzzCheck(Argc == 3);
    Host::FuzzCheck(StrLen(Argv[1]) == Value.size());
    Host::FuzzCheck(CompareMem(Argv[1], Value.data(), Value.size() * sizeof(CHAR16)) == 0);
    for (UINTN Index = 0; Index < Argc; Index++) {
      FreePool(Argv[Index]);
    }
    FreePool(Argv);
    FreePool(Line);
  }
  ShellCommandPushPopScript(nullptr);
}

void RunOne(const std::vector<CHAR16> &Text) {
  LIST_ENTRY Saved;
  SetAsideFreeList(&Saved);

  CHAR16 *Line = PoolLine(Text);
  EFI_STATUS Status = PrepareCommandLine(&Line);
  Host::FuzzCheck(Status == EFI_SUCCESS || (Status == EFI_OUT_OF_RESOURCES && Line == nullptr));
  if (Line != nullptr) {
    UINTN Length = StrLen(Line);
    Host::FuzzCheck(Length == 0 || (Line[0] != u' ' && Line[Length - 1] != u' '));
    FreePool(Line);
  }

  // A value without a line end and not itself a help request.
  std::vector<CHAR16> Value;
  for (CHAR16 Char : Text) {
    if (Char == u'\n' || Char == u'\r') {
      break;
    }
    Value.push_back(Char);
  }
  if (!StartsWithHelpFlag(Value)) {
    CheckLoopValue(Value);
  }

  ReleaseCommandBuffers(&Saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  SetUpShellOnce();
  Host::FuzzTextBothWays(Data, Size, RunOne);
  return 0;
}
