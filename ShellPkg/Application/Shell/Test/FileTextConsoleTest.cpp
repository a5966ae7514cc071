// Text input and output over shell files: keys from UCS-2 and 8-bit files,
// the tag at the start never delivered as a key, the end
// of the file, strings written into a file, and the fronted console's
// geometry.
#include "ConsoleAndHelpFixture.h"

#include <HostPkg/Console.h>

extern "C++" {
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FileHandleWrappers.h"
#include "FileTextConsole.h"
#include "ShellProtocol.h"
#include "ShellRedirection.h"
}

#include <vector>

namespace {

class TextConsoleTest : public ConsoleTests::ShellCoreFixture {
 protected:
  void TearDown() override {
    // The flag is global. A failed ASSERT leaves a test before its own reset, so it is cleared
    // here as well to keep the next test from reading 8-bit input.
    gAsciiInputRedirected = FALSE;
    ShellCoreFixture::TearDown();
  }

  // Every key the input delivers until it reports the end; each read
  // first waits, as programs do, and the wait must never block.
  std::u16string DrainKeys(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn) {
    std::u16string Keys;
    // The bound keeps an input that never reports its end from hanging the run; the surplus keys
    // then fail the caller's comparison.
    for (int Guard = 0; Guard < 100; Guard++) {
      // Starts at a value the wait cannot return for one event, so the 0 checked below must have
      // been written by it.
      UINTN Index = 99;
      EXPECT_EQ(gBS->WaitForEvent(1, &TextIn->WaitForKey, &Index), EFI_SUCCESS);
      EXPECT_EQ(Index, 0u);
      // Filled with junk, so a read that leaves ScanCode unset is noticed.
      EFI_INPUT_KEY Key = {0x55, 0x55};
      EFI_STATUS Status = TextIn->ReadKeyStroke(TextIn, &Key);
      // The end of the file shows as "no key ready", although the event waited on just before was
      // signalled.
      if (Status == EFI_NOT_READY) {
        break;
      }
      EXPECT_EQ(Status, EFI_SUCCESS);
      EXPECT_EQ(Key.ScanCode, SCAN_NULL);
      Keys += Key.UnicodeChar;
    }
    return Keys;
  }
};

TEST_F(TextConsoleTest, KeysComeFromTheFileFromItsPositionOnWithoutTheTag) {
  struct Case {
    const char *Label;
    std::string Bytes;
    // Counted in bytes, not characters: 2 steps over the tag in a UCS-2 file, but over "he" in the
    // 8-bit "hello", which leaves "llo".
    UINT64 Position;
    bool Ascii;
    std::u16string Keys;
  };
  // In the odd-size case the file has 7 bytes: 2 for the tag, 4 for "pq" and a single "r". From
  // position 2 two full pairs are read, and the byte left over cannot form a 16-bit character.
  const Case Cases[] = {
      // 10 bytes opened after the tag: 4 keys.
      {"after tag", ConsoleTests::Ucs2Bytes(u"wxyz", true), 2, false, u"wxyz"},
      // Read from the start, the tag is not a key.
      {"from start", ConsoleTests::Ucs2Bytes(u"ab\r", true), 0, false, u"ab\r"},
      {"no tag", ConsoleTests::Ucs2Bytes(u"ab", false), 0, false, u"ab"},
      // An odd last byte is no character.
      {"odd size", ConsoleTests::Ucs2Bytes(u"pq", true) + "r", 2, false, u"pq"},
      {"only the tag", ConsoleTests::Ucs2Bytes(u"", true), 0, false, u""},
      // A tag that is not at the start of the file is text.
      {"inner tag", ConsoleTests::Ucs2Bytes(u"a\xFEFF", false), 0, false, u"a\xFEFF"},
      // 8-bit input: one byte per key.
      {"ascii", "hello", 0, true, u"hello"},
      {"ascii from 2", "hello", 2, true, u"llo"},
      {"empty", "", 0, false, u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    WriteFile(0, "in.txt", C.Bytes);
    SHELL_FILE_HANDLE File = Open(u"fs0:\\in.txt", EFI_FILE_MODE_READ);
    ASSERT_NE(File, nullptr);
    // For 8-bit input the file is wrapped and the global flag raised before the text input is
    // created. From here on File is the wrapper, and that is what gets positioned and closed.
    if (C.Ascii) {
      File = CreateAsciiFile(File, FALSE);
      ASSERT_NE(File, nullptr);
      gAsciiInputRedirected = TRUE;
    }
    // Set before the input is created, which has to carry on from wherever the file stands.
    ASSERT_EQ(File->SetPosition(File, C.Position), EFI_SUCCESS);
    EFI_HANDLE Handle = nullptr;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn = CreateFileTextIn(File, &Handle);
    ASSERT_NE(TextIn, nullptr);
    VOID *Installed = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(Handle, &gEfiSimpleTextInProtocolGuid, &Installed), EFI_SUCCESS);
    EXPECT_EQ(Installed, TextIn);
    // A reset must neither rewind the file nor swallow keys: the cases that start at position 2
    // still expect exactly the text from there on.
    EXPECT_EQ(TextIn->Reset(TextIn, TRUE), EFI_SUCCESS);

    EXPECT_EQ(DrainKeys(TextIn), C.Keys);
    // The end stays the end, and waiting still does not block.
    EFI_INPUT_KEY Key;
    EXPECT_EQ(TextIn->ReadKeyStroke(TextIn, &Key), EFI_NOT_READY);
    UINTN Index = 0;
    EXPECT_EQ(gBS->WaitForEvent(1, &TextIn->WaitForKey, &Index), EFI_SUCCESS);

    // Closing the input takes its protocol off the handle but leaves the file open, so the file is
    // closed separately, and only after the input that reads from it.
    EXPECT_EQ(CloseFileTextIn(TextIn), EFI_SUCCESS);
    EXPECT_NE(gBS->HandleProtocol(Handle, &gEfiSimpleTextInProtocolGuid, &Installed), EFI_SUCCESS);
    EXPECT_EQ(EfiShellCloseFile(File), EFI_SUCCESS);
    // The next case may be UCS-2 and must not inherit the flag.
    gAsciiInputRedirected = FALSE;
  }
}

// The very first read has to report the end. Only the text input is closed, since gNulFile is a
// global object this test did not open.
TEST_F(TextConsoleTest, AFileWithoutSizeGivesNoKeys) {
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn = CreateFileTextIn(&gNulFile, &Handle);
  ASSERT_NE(TextIn, nullptr);
  EXPECT_EQ(DrainKeys(TextIn), u"");
  EXPECT_EQ(CloseFileTextIn(TextIn), EFI_SUCCESS);
}

// The create functions signal a missing argument with a null result, the others with
// EFI_INVALID_PARAMETER.
TEST_F(TextConsoleTest, MissingArgumentsAreRefused) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(CreateFileTextIn(nullptr, &Handle), nullptr);
  EXPECT_EQ(CreateFileTextIn(&gNulFile, nullptr), nullptr);
  EXPECT_EQ(CreateFileTextOut(nullptr, &Handle, gST->ConOut), nullptr);
  EXPECT_EQ(CreateFileTextOut(&gNulFile, nullptr, gST->ConOut), nullptr);
  EXPECT_EQ(CreateFileTextOut(&gNulFile, &Handle, nullptr), nullptr);
  EXPECT_EQ(CloseFileTextIn(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CloseFileTextOut(nullptr), EFI_INVALID_PARAMETER);
  EFI_INPUT_KEY Key;
  // Called by its name, because with a null instance there is no function pointer to go through.
  EXPECT_EQ(FileTextInReadKeyStroke(nullptr, &Key), EFI_INVALID_PARAMETER);
  // The null key needs a real instance, so that nothing but the key is missing.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn = CreateFileTextIn(&gNulFile, &Handle);
  ASSERT_NE(TextIn, nullptr);
  EXPECT_EQ(TextIn->ReadKeyStroke(TextIn, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CloseFileTextIn(TextIn), EFI_SUCCESS);
}

// Screen controls are mixed in between two pieces of text. The file must hold the pieces back to
// back, and the real console must look as it did before.
TEST_F(TextConsoleTest, OutputGoesIntoTheFileAndScreenControlsLeaveNoTrace) {
  SHELL_FILE_HANDLE File = Open(u"fs0:\\out.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  ASSERT_NE(File, nullptr);
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Fronted = gST->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut = CreateFileTextOut(File, &Handle, Fronted);
  ASSERT_NE(TextOut, nullptr);
  VOID *Installed = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(Installed, TextOut);
  // The mode is a copy of the console's, not the console's own.
  ASSERT_NE(TextOut->Mode, nullptr);
  // The addresses must differ while the values agree: with a shared mode, the SetAttribute call
  // below would change the console's own colour.
  EXPECT_NE(TextOut->Mode, Fronted->Mode);
  EXPECT_EQ(TextOut->Mode->Attribute, Fronted->Mode->Attribute);
  EXPECT_EQ(TextOut->Mode->MaxMode, Fronted->Mode->MaxMode);
  EXPECT_EQ(TextOut->Mode->CursorRow, Fronted->Mode->CursorRow);

  // Taken before the first write, to be compared once the output is closed.
  std::string ScreenBefore = Machine.Machine().Console().Transcript();
  INT32 AttributeBefore = Fronted->Mode->Attribute;
  EXPECT_EQ(TextOut->OutputString(TextOut, const_cast<CHAR16 *>(u"one ")), EFI_SUCCESS);
  EXPECT_EQ(TextOut->SetAttribute(TextOut, EFI_YELLOW), EFI_SUCCESS);
  EXPECT_EQ(TextOut->ClearScreen(TextOut), EFI_SUCCESS);
  EXPECT_EQ(TextOut->SetCursorPosition(TextOut, 5, 5), EFI_SUCCESS);
  EXPECT_EQ(TextOut->EnableCursor(TextOut, FALSE), EFI_SUCCESS);
  EXPECT_EQ(TextOut->TestString(TextOut, const_cast<CHAR16 *>(u"x")), EFI_SUCCESS);
  EXPECT_EQ(TextOut->Reset(TextOut, TRUE), EFI_SUCCESS);
  EXPECT_EQ(TextOut->OutputString(TextOut, const_cast<CHAR16 *>(u"two\r\n")), EFI_SUCCESS);
  EXPECT_EQ(TextOut->OutputString(TextOut, const_cast<CHAR16 *>(u"")), EFI_SUCCESS);
  // Changing the mode is the one control that is refused; the others report success, so programs
  // that clear or colour the screen keep running.
  EXPECT_EQ(TextOut->SetMode(TextOut, 0), EFI_UNSUPPORTED);

  UINTN Columns = 0;
  UINTN Rows = 0;
  EXPECT_EQ(TextOut->QueryMode(TextOut, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 25u);
  // Mode 99 does not exist on the fronted console, so the query must fail and not fall back to 80
  // by 25.
  EXPECT_NE(TextOut->QueryMode(TextOut, 99, &Columns, &Rows), EFI_SUCCESS);

  EXPECT_EQ(CloseFileTextOut(TextOut), EFI_SUCCESS);
  EXPECT_NE(gBS->HandleProtocol(Handle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(EfiShellCloseFile(File), EFI_SUCCESS);
  // Read from the host only after the file is closed. The expected bytes carry no tag: the text
  // output writes just the strings it is given.
  EXPECT_EQ(ReadHostFile(0, "out.txt"), ConsoleTests::Ucs2Bytes(u"one two\r\n", false));
  // Nothing of it reached the console itself.
  EXPECT_EQ(Machine.Machine().Console().Transcript(), ScreenBefore);
  EXPECT_EQ(Fronted->Mode->Attribute, AttributeBefore);
}

TEST_F(TextConsoleTest, AFailingFileFailsThePrint) {
  WriteFile(0, "ro.txt", "x");
  // Opened for reading only, so that the write below must fail. The error has to reach the caller
  // of OutputString, while closing still succeeds and the content stays "x".
  SHELL_FILE_HANDLE File = Open(u"fs0:\\ro.txt", EFI_FILE_MODE_READ);
  ASSERT_NE(File, nullptr);
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut = CreateFileTextOut(File, &Handle, gST->ConOut);
  ASSERT_NE(TextOut, nullptr);
  EXPECT_TRUE(EFI_ERROR(TextOut->OutputString(TextOut, const_cast<CHAR16 *>(u"lost"))));
  EXPECT_EQ(CloseFileTextOut(TextOut), EFI_SUCCESS);
  EXPECT_EQ(EfiShellCloseFile(File), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(0, "ro.txt"), "x");
}

}  // namespace
