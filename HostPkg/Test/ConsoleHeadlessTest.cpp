// Headless runs: keys from a script that waits on the transcript, output
// into the screen model, and the screen and transcript files at the end.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Console.h>
#include <HostPkg/Machine.h>

#include <Protocol/SimplePointer.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace Host {
namespace {

namespace fs = std::filesystem;

// Starts a machine on a key script, plays the firmware program by printing and reading through the
// system table, and checks both what it reads and what is left on disk. Input and output meet in
// the waits: a scripted key is held back until its text has been shown. Boot comes before any use
// of the machine or the table, because it writes the script and fills both pointers. The screen
// and transcript files are compared after the run has ended, either by destroying the machine or
// by letting the script run out. The last test takes the same path through the zelhost program and
// a pipe.
std::string ReadFile(const fs::path &Path) {
  // Binary mode keeps a lone CR as it was written. A file that cannot be opened reads as empty
  // text, so a missing output shows up as a failed comparison.
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

void WriteFile(const fs::path &Path, const std::string &Text) {
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the machine is made.
  std::ofstream(Path, std::ios::binary) << Text;
}

class ConsoleHeadlessTest : public testing::Test {
 protected:
  // Ends the run while the rest of the fixture still exists. A test that has already reset the
  // machine loses nothing, since resetting an empty pointer does nothing.
  void TearDown() override { Machine_.reset(); }

  void Boot(const std::string &Script) {
    WriteFile(Folder / "keys", Script);
    MachineConfig Config;
    Config.Headless = true;
    Config.VirtualClock = true;
    Config.KeysFile = (Folder / "keys").string();
    Config.ScreenFile = (Folder / "screen.txt").string();
    Config.TranscriptFile = (Folder / "transcript.txt").string();
    Machine_ = std::make_unique<Machine>(Config);
    // Turns the end of the run into a MachineTerminated exception that a test can catch. It is set
    // before the first firmware call, so no wait can end the run without it.
    Machine_->ThrowOnTerminate = true;
    ST = Machine_->SystemTable();
  }

  // The text is taken by value because OutputString wants a writable, null-terminated CHAR16
  // string, which data() of a non-const string gives.
  void Print(std::u16string Text) { ST->ConOut->OutputString(ST->ConOut, Text.data()); }

  // What a firmware program does to read a key: wait, then read.
  EFI_INPUT_KEY NextKey() {
    UINTN Index = 0;
    // The script moves on during the wait, so the read below finds a key without a call to Poll.
    // With the script used up this call throws and NextKey does not return.
    EXPECT_EQ(ST->BootServices->WaitForEvent(1, &ST->ConIn->WaitForKey, &Index), EFI_SUCCESS);
    EFI_INPUT_KEY Key{};
    EXPECT_EQ(ST->ConIn->ReadKeyStroke(ST->ConIn, &Key), EFI_SUCCESS);
    return Key;
  }

  Host::TestFolder Scratch_{"zel-console"};
  // Initialised from Scratch_, so it must stay declared after it. Machine_ follows both and is
  // therefore destroyed before the folder it writes to.
  const fs::path Folder = Scratch_.Path();
  std::unique_ptr<Machine> Machine_;
  EFI_SYSTEM_TABLE *ST = nullptr;
};

TEST_F(ConsoleHeadlessTest, APointerScriptGivesTheConsoleInHandleAPointerWhoseReportsComeInTurn) {
  Boot("{Pointer 5 -3 L}x{Pointer 0 0}");
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
  ASSERT_EQ(ST->BootServices->HandleProtocol(ST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                             reinterpret_cast<VOID **>(&Pointer)),
            EFI_SUCCESS);
  EXPECT_EQ(Pointer->Mode->ResolutionX, 1u);
  EXPECT_EQ(Pointer->Mode->ResolutionY, 1u);
  EXPECT_TRUE(Pointer->Mode->LeftButton && Pointer->Mode->RightButton);
  EFI_INPUT_KEY Key{};
  EXPECT_EQ(ST->ConIn->ReadKeyStroke(ST->ConIn, &Key), EFI_NOT_READY) << "the key waits for the report before it";
  UINTN Index = 0;
  ASSERT_EQ(ST->BootServices->WaitForEvent(1, &Pointer->WaitForInput, &Index), EFI_SUCCESS);
  EFI_SIMPLE_POINTER_STATE State{};
  ASSERT_EQ(Pointer->GetState(Pointer, &State), EFI_SUCCESS);
  EXPECT_EQ(State.RelativeMovementX, 5);
  EXPECT_EQ(State.RelativeMovementY, -3);
  EXPECT_EQ(State.RelativeMovementZ, 0);
  EXPECT_TRUE(State.LeftButton);
  EXPECT_FALSE(State.RightButton);
  EXPECT_EQ(ST->ConIn->ReadKeyStroke(ST->ConIn, &Key), EFI_NOT_READY)
      << "the script goes on at the pointer's next read";
  // The second report stands behind the x in the script, so it cannot be seen here; only after
  // this empty read does the x come.
  EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY) << "a report is read once";
  EXPECT_EQ(NextKey().UnicodeChar, u'x');
  // Taking the x opened the way to {Pointer 0 0}. It replaces the old state: no motion, and the
  // left button that was held is now up.
  ASSERT_EQ(Pointer->GetState(Pointer, &State), EFI_SUCCESS);
  EXPECT_EQ(State.RelativeMovementX, 0);
  EXPECT_FALSE(State.LeftButton);
  EXPECT_EQ(Pointer->GetState(Pointer, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleHeadlessTest, AScriptWithoutPointerStepsGivesNoPointer) {
  Boot("x");
  VOID *Pointer = nullptr;
  // Without a pointer step the protocol is absent from the handle, rather than present and silent.
  EXPECT_EQ(ST->BootServices->HandleProtocol(ST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid, &Pointer),
            EFI_UNSUPPORTED);
}

TEST_F(ConsoleHeadlessTest, ScriptKeysWaitForTheirTextAndComeOneAtATime) {
  // The first wait holds back a, b and Ctrl-C, which follow one another without further text; the
  // second holds back only Up.
  Boot("{Wait \"ready>\"}ab{Ctrl-C}{Wait \"again>\"}{Up}");
  ConsoleDevice &Console = Machine_->Console();

  // Nothing is typed before the text appears, and the poller says so.
  EXPECT_FALSE(Machine_->Poll(0));
  Print(u"rea");
  // Half of the text is not enough. The next call prints the other half, so the match must reach
  // across two OutputString calls.
  EXPECT_FALSE(Machine_->Poll(0));
  Print(u"dy> ");
  EXPECT_TRUE(Machine_->Poll(0));
  EXPECT_EQ(Console.QueuedKeys(), 1u);
  // The next key waits until this one is read.
  EXPECT_FALSE(Machine_->Poll(0));
  EXPECT_EQ(Console.QueuedKeys(), 1u);

  EXPECT_EQ(NextKey().UnicodeChar, u'a');
  EXPECT_EQ(NextKey().UnicodeChar, u'b');
  Print(u"again> ");
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
  ASSERT_EQ(ST->BootServices->HandleProtocol(ST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                             reinterpret_cast<VOID **>(&InEx)),
            EFI_SUCCESS);
  UINTN Index = 0;
  ASSERT_EQ(ST->BootServices->WaitForEvent(1, &InEx->WaitForKeyEx, &Index), EFI_SUCCESS);
  EFI_KEY_DATA Data{};
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, 3);
  // The script's Ctrl-C counts as the left control key, with the valid mark added on the way to
  // the reader.
  EXPECT_EQ(Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);

  // A wait looks only at what was shown since the key before it was read:
  // the "again> " printed before Ctrl-C was read does not count.
  EXPECT_FALSE(Machine_->Poll(0));
  Print(u"again> ");
  EXPECT_EQ(NextKey().ScanCode, SCAN_UP);

  // The script is used up: waiting for a key ends the run, and the end of
  // the run writes both files.
  try {
    ST->BootServices->WaitForEvent(1, &ST->ConIn->WaitForKey, &Index);
    ADD_FAILURE() << "the run went on without keys";
  } catch (const MachineTerminated &Stop) {
    EXPECT_EQ(Stop.ExitCode, 2);
  }
  // The two files differ at the end: the screen drops the blank after the last prompt and closes
  // the row with a line feed, while the transcript keeps the blank and adds nothing.
  EXPECT_EQ(ReadFile(Folder / "screen.txt"), "ready> again> again>\n");
  EXPECT_EQ(ReadFile(Folder / "transcript.txt"), "ready> again> again> ");
}

TEST_F(ConsoleHeadlessTest, ScreenWaitsHoldKeysUntilTheTextIsOnTheScreenAndSnapshotsRecordIt) {
  const std::string Snapshot = (Folder / "shot.screen").string();
  Boot("{WaitScreen \"Menu\"}{Snapshot \"" + Snapshot + "\"}x");
  // Text that only passed through the transcript does not release the key.
  Print(u"Men\bx\r\n");
  // The backspace put x over the n, so row 0 reads Mex and the wait still finds no Menu.
  EXPECT_FALSE(Machine_->Poll(0));
  ST->ConOut->SetAttribute(ST->ConOut, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  ST->ConOut->SetCursorPosition(ST->ConOut, 2, 3);
  Print(u"Menu");
  // The snapshot step stands before the x, so once the x has been read the snapshot file is there
  // to be checked.
  EXPECT_EQ(NextKey().UnicodeChar, u'x');
  const std::string Shot = ReadFile(Snapshot);
  // Four characters written from column 2 of row 3 leave the cursor at 6,3.
  EXPECT_EQ(Shot.substr(0, Shot.find('\n')), "screen 80x25 cursor 6,3 visible");
  EXPECT_NE(Shot.find("\n|  Menu                          "), std::string::npos);
  // Attributes are written as runs of value and length: 2 cells of 07, 4 of 1E for Menu, 74 of 07,
  // together the 80 columns. 1E is yellow, 0E, on blue, 1 in the upper digit.
  EXPECT_NE(Shot.find("\n3: 07*2 1E*4 07*74\n"), std::string::npos) << Shot;
}

TEST_F(ConsoleHeadlessTest, EndOfTheRunWritesScreenAndTranscript) {
  Boot("{Wait \"name? \"}Zel{Enter}");
  Print(u"\x250c\x2500\x2510\r\nname? ");
  // Echoes keys until Enter, which is not echoed itself; the line break comes from the text
  // printed after the loop.
  for (EFI_INPUT_KEY Key = NextKey(); Key.UnicodeChar != CHAR_CARRIAGE_RETURN; Key = NextKey()) {
    CHAR16 Echo[2] = {Key.UnicodeChar, 0};
    ST->ConOut->OutputString(ST->ConOut, Echo);
  }
  ST->ConOut->SetAttribute(ST->ConOut, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Print(u"\r\nhello Zel\r\n\r\n");
  // Standard error lands in the same files. Its last CR moves only the cursor on the screen, but
  // the transcript keeps it.
  ST->StdErr->OutputString(ST->StdErr, const_cast<CHAR16 *>(u"err\r"));
  Machine_.reset();  // the normal end of a run

  EXPECT_EQ(ReadFile(Folder / "screen.txt"), "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\nname? Zel\nhello Zel\n\nerr\n");
  EXPECT_EQ(ReadFile(Folder / "transcript.txt"), "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\nname? Zel\nhello Zel\n\nerr\r");
}

// zelhost itself, booting the demo application headless.
TEST(ConsoleZelhostTest, HeadlessDemoRunStreamsTheTranscriptAndWritesTheScreen) {
  const fs::path Demo = fs::path(ZEL_BUILD_DIR) / "test-images" / "Demo.efi";
  ASSERT_TRUE(fs::exists(Demo)) << Demo << " is missing: build the Demo image before HostPkgTests";
  const Host::TestFolder Scratch("zel-console-demo");
  const fs::path &Folder = Scratch.Path();
  // The line break after {Enter} types nothing; it only splits the script. F5 is echoed by name
  // and Alt-q as a plain q.
  WriteFile(Folder / "keys", "{Wait \"Esc ends.\"}hi{Enter}\n{F5}{Alt-q}{Esc}");

  // The transcript goes to standard output, which is the pipe read below, while the screen goes to
  // a file.
  const std::string Command = std::string(ZEL_BUILD_DIR) + "/zelhost --headless --virtual-clock --boot " +
                              Demo.string() + " --keys " + (Folder / "keys").string() + " --screen " +
                              (Folder / "screen.txt").string() + " --transcript -";
  std::FILE *Run = ::popen(Command.c_str(), "r");
  ASSERT_NE(Run, nullptr);
  std::string Out;
  char Buffer[512];
  // Reads until the pipe is at its end. The count is passed to append because the buffer has no
  // terminating null.
  for (std::size_t Count; (Count = std::fread(Buffer, 1, sizeof(Buffer), Run)) > 0;) {
    Out.append(Buffer, Count);
  }
  // Closing waits for the program and gives its wait status, so the exit code may be taken only
  // after WIFEXITED has ruled out death by a signal.
  const int Status = ::pclose(Run);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);

  const std::string Shown =
      "Zel demo running on Zel HostPkg\n"
      "Firmware revision 0x00010000, system table revision 0x00020046\n"
      "Type keys to echo them; Esc ends.\nhi\n<F5>q\nDemo done.\n";
  EXPECT_EQ(Out, Shown);
  // Screen and stream agree because no line ends in blanks and the text is far too short to
  // scroll.
  EXPECT_EQ(ReadFile(Folder / "screen.txt"), Shown);
}

}  // namespace
}  // namespace Host
