// Lines of real files on the machine's folder volume, in both encodings,
// opened through the real shell core in-process.
#include <Library/MemoryAllocationLib.h>

#include <string>
#include <vector>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace {

using ShellTest::Ucs2Bytes;

// Writes small files with exact bytes to the folder volume, opens them through the shell protocol
// and reads them back line by line. AllLines drives the allocating reader until it returns NULL,
// which suits whole-file checks; the later tests call ShellFileHandleReadLine directly to pin down
// buffer sizes, the file position and the status values. The file position carries over from one
// read to the next, so the order of reads on a handle matters.
class ReadLine : public ShellTest::ShellCoreTest {
 protected:
  // Widens the name character by character, so it has to be plain ASCII. The caller closes the
  // handle, which stays null if the open fails, since the check here does not end the test.
  SHELL_FILE_HANDLE Open(const std::string &Name, const std::string &Bytes) {
    WriteFile(Name, Bytes);
    std::u16string Path = u"fs0:\\" + std::u16string(Name.begin(), Name.end());
    SHELL_FILE_HANDLE Handle = nullptr;
    EXPECT_EQ(gShellProtocol->OpenFileByName(Path.c_str(), &Handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    return Handle;
  }
  // Every line ShellReadLineAlloc gives, up to its NULL.
  std::vector<std::u16string> AllLines(SHELL_FILE_HANDLE Handle, BOOLEAN &Ascii) {
    std::vector<std::u16string> Lines;
    // The bound makes a reader that keeps returning lines fail the comparison instead of hanging
    // the test.
    for (int Guard = 0; Guard < 20; Guard++) {
      CHAR16 *Line = ShellReadLineAlloc(Handle, &Ascii);
      if (Line == nullptr) {
        break;
      }
      Lines.emplace_back(Line);
      FreePool(Line);
    }
    return Lines;
  }
};

TEST_F(ReadLine, BothEncodingsAndTheTag) {
  struct Case {
    std::string Name, Bytes;
    BOOLEAN Ascii;
    std::vector<std::u16string> Lines;
  };
  // Both "\r" before the "\n" in "ab\r\r\ncd" are dropped. The final "\n" of "\n\nx\n" ends the
  // third line without opening a fourth. A file with just the tag has no lines, yet it still
  // counts as wide text.
  const Case Cases[] = {
      {"tagged.txt", Ucs2Bytes(u"ab\r\ncd", true), FALSE, {u"ab", u"cd"}},
      {"plain.txt", "ab\r\r\ncd", TRUE, {u"ab", u"cd"}},
      {"empty-lines.txt", "\n\nx\n", TRUE, {u"", u"", u"x"}},
      // A wide text without the tag is 8-bit text; its zero bytes end the line
      // in the buffer.
      {"untagged-wide.txt", Ucs2Bytes(u"a", false), TRUE, {u"a"}},
      // Shorter than the tag: one byte of 8-bit text.
      {"one-byte.txt", "\xFF", TRUE, {u"\u00FF"}},
      {"empty.txt", "", TRUE, {}},
      {"tag-only.txt", "\xFF\xFE", FALSE, {}},
  };
  for (const Case &C : Cases) {
    SHELL_FILE_HANDLE Handle = Open(C.Name, C.Bytes);
    ASSERT_NE(Handle, nullptr) << C.Name;
    // Starts as the opposite of the expected value, so the reader has to set the flag even when
    // the file gives no line.
    BOOLEAN Ascii = !C.Ascii;
    EXPECT_EQ(AllLines(Handle, Ascii), C.Lines) << C.Name;
    EXPECT_EQ(Ascii, C.Ascii) << C.Name;
    gShellProtocol->CloseFile(Handle);
  }
}

TEST_F(ReadLine, SmallBufferAsksForTheSizeAndKeepsThePosition) {
  SHELL_FILE_HANDLE Handle = Open("lines.txt", "hello\nx");
  BOOLEAN Ascii = FALSE;
  CHAR16 Buffer[16];
  UINTN Size = 4;
  EXPECT_EQ(ShellFileHandleReadLine(Handle, Buffer, &Size, FALSE, &Ascii), EFI_BUFFER_TOO_SMALL);
  // "hello" and its terminator take 6 characters, 12 bytes.
  EXPECT_EQ(Size, 12u);
  // A value other than 0, so that the check below proves the position was really fetched.
  UINT64 Position = 99;
  gShellProtocol->GetFilePosition(Handle, &Position);
  EXPECT_EQ(Position, 0u);
  Size = sizeof(Buffer);
  EXPECT_EQ(ShellFileHandleReadLine(Handle, Buffer, &Size, FALSE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"hello");
  EXPECT_TRUE(Ascii);
  // The last line has no line break: its text arrives together with EFI_END_OF_FILE, so a caller
  // must not throw the buffer away on that status.
  EXPECT_EQ(ShellFileHandleReadLine(Handle, Buffer, &Size, FALSE, &Ascii), EFI_END_OF_FILE);
  EXPECT_EQ(std::u16string(Buffer), u"x");
  gShellProtocol->CloseFile(Handle);
}

TEST_F(ReadLine, TruncateLosesTheRestOfTheLine) {
  SHELL_FILE_HANDLE Handle = Open("long.txt", "abcdef\nnext\n");
  BOOLEAN Ascii = FALSE;
  CHAR16 Buffer[16];
  UINTN Size = 6;
  EXPECT_EQ(ShellFileHandleReadLine(Handle, Buffer, &Size, TRUE, &Ascii), EFI_BUFFER_TOO_SMALL);
  // The size reports what the full line needs, 7 characters or 14 bytes, although the 6 bytes
  // given held "ab" and a terminator.
  EXPECT_EQ(Size, 14u);
  EXPECT_EQ(std::u16string(Buffer), u"ab");
  Size = sizeof(Buffer);
  // With Truncate the position has moved past the unread "cdef", so this read starts at the next
  // line.
  EXPECT_EQ(ShellFileHandleReadLine(Handle, Buffer, &Size, TRUE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"next");
  gShellProtocol->CloseFile(Handle);
}

TEST_F(ReadLine, NullArgumentsAreRefused) {
  BOOLEAN Ascii = FALSE;
  UINTN Size = 0;
  EXPECT_EQ(ShellFileHandleReadLine(nullptr, nullptr, &Size, FALSE, &Ascii), EFI_INVALID_PARAMETER);
  SHELL_FILE_HANDLE Handle = Open("x.txt", "x");
  EXPECT_EQ(ShellFileHandleReadLine(Handle, nullptr, nullptr, FALSE, &Ascii), EFI_INVALID_PARAMETER);
  gShellProtocol->CloseFile(Handle);
}

}  // namespace
