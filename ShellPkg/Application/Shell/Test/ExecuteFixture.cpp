/*
 * Provides small shell commands that make the state of a running command visible to tests, by
 * printing its arguments, its standard input or the current script's argument count, or by
 * changing the echo and exit state. RegisterCommands binds them, together with shared ones from
 * ShellTest, to the names that test command lines use. The commands read their input from the
 * global shell protocol pointers, so those must belong to the command that is running.
 */
#include "ExecuteFixture.h"

#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include <vector>

namespace ExecuteTests {

namespace {

using ShellTest::Argument;
using ShellTest::FirstNumber;
using ShellTest::PrintText;

SHELL_STATUS EFIAPI ArgsCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Text;
  // Starts at 1 to skip the command's own name. The brackets show where arguments end: [a b] is
  // one and [a][b] are two.
  for (UINTN Index = 1; Index < gShellParameters->Argc; Index++) {
    Text += u"[" + Argument(Index) + u"]";
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI LeaveCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // The code travels through the exit request; the command itself still reports success.
  ShellCommandRequestExit(TRUE, FirstNumber());
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI EchoCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (gShellParameters->Argc == 2 && Argument(1) == u"-off") {
    ShellCommandSetEcho(FALSE);
  } else if (gShellParameters->Argc == 2 && Argument(1) == u"-on") {
    ShellCommandSetEcho(TRUE);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI CatCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::vector<UINT8> Bytes;
  UINT8 Chunk[256];
  for (;;) {
    // Size is both input and output, so it is set back to the full chunk before each read and
    // afterwards tells how many bytes to keep.
    UINTN Size = sizeof(Chunk);
    if (EFI_ERROR(gShellProtocol->ReadFile(gShellParameters->StdIn, &Size, Chunk)) || Size == 0) {
      break;
    }
    Bytes.insert(Bytes.end(), Chunk, Chunk + Size);
  }
  std::u16string Text;
  if (Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE) {
    Text = u"unicode:";
    // Pairs bytes low first after the FF FE tag: FF FE 41 00 prints "unicode:A". A lone last byte
    // is dropped.
    for (size_t Index = 2; Index + 1 < Bytes.size(); Index += 2) {
      Text += static_cast<char16_t>(Bytes[Index] | (Bytes[Index + 1] << 8));
    }
  } else {
    Text = u"ascii:";
    for (UINT8 Byte : Bytes) {
      Text += static_cast<char16_t>(Byte);
    }
  }
  PrintText(Text);
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI DepthCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // The top script is null when no script is running, which prints "argc none".
  SCRIPT_FILE *Script = ShellCommandTopScript();
  std::u16string Text = u"argc " + (Script == nullptr ? std::u16string(u"none") : std::u16string());
  if (Script != nullptr) {
    for (char Digit : std::to_string(Script->Argc)) {
      Text += static_cast<char16_t>(Digit);
    }
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

CONST CHAR16 *EFIAPI TestManFileName(VOID) {
  return u"ExecuteTests";
}

}  // namespace

EFI_STATUS ShellCoreTest::RegisterCommands() {
  // The names "fail" and "if" share one handler.
  return ShellTest::RegisterTestCommands({{u"say", ShellTest::SayCommand},
                                          {u"args", ArgsCommand},
                                          {u"fail", ShellTest::FailCommand},
                                          {u"if", ShellTest::FailCommand},
                                          {u"quit", ShellTest::QuitCommand},
                                          {u"leave", LeaveCommand},
                                          {u"echo", EchoCommand},
                                          {u"cat", CatCommand},
                                          {u"depth", DepthCommand}},
                                         TestManFileName, u"");
}

}  // namespace ExecuteTests
