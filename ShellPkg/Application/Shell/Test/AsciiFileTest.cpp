// The 8-bit wrapper over a real file: UCS-2 text in, bytes on the volume,
// and bytes read back as UCS-2; the pass-through form; the members that go
// straight to the wrapped file.
#include "FileObjectsFixture.h"

namespace {

// Adds volume mapping to the shared set-up, since the tests open their files by names such as
// FS0:\in.txt.
class AsciiFileTest : public FileObjectsTests {
 protected:
  void SetUp() override {
    FileObjectsTests::SetUp();
    MapVolumes();
  }
  // Opens a file by its shell name and returns only the wrapper, so the tests reach the inner
  // handle through the wrapper alone. The checks here are EXPECTs because ASSERT cannot be used in
  // a function that returns a value; callers must test the result for null themselves.
  EFI_FILE_PROTOCOL *Open(const char16_t *Name, BOOLEAN Unicode, UINT64 Mode) {
    SHELL_FILE_HANDLE File = nullptr;
    EXPECT_EQ(EfiShellOpenFileByName(Name, &File, Mode), EFI_SUCCESS);
    if (File == nullptr) {
      return nullptr;
    }
    EFI_FILE_PROTOCOL *Wrapper = CreateAsciiFile(File, Unicode);
    EXPECT_NE(Wrapper, nullptr);
    return Wrapper;
  }
  // UEFI accepts the create flag only together with both read and write.
  static constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
};

TEST_F(AsciiFileTest, WritesNarrowTheTextUpToItsNul) {
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\out.txt", FALSE, kCreate);
  ASSERT_NE(Wrapper, nullptr);
  struct Case {
    std::u16string Text;
    UINTN Size;  // bytes given to Write
  };
  // The size covers the text and its NUL; a size cutting the text short; a
  // size beyond a NUL inside the buffer.
  const Case Cases[] = {{u"A\r\n", 8}, {u"bcdef", 4}, {std::u16string(u"g\0hh", 4), 8}};
  // Sizes count UCS-2 bytes, two per character. 8 bytes cover A, CR, LF and the NUL and write
  // three bytes; 4 bytes cover only b and c; the last row covers g, NUL, h, h and stops at the
  // NUL. The writes follow one another, which gives "A\r\nbcg".
  for (const Case &Row : Cases) {
    std::u16string Text = Row.Text;
    // Pads the buffer to 16 characters, well beyond the largest size given.
    Text.resize(16, u'\0');
    UINTN Size = Row.Size;
    EXPECT_EQ(Wrapper->Write(Wrapper, &Size, Text.data()), EFI_SUCCESS);
    // Write reports neither the narrowed byte count nor the place where it stopped, so a caller
    // cannot learn from Size that a NUL cut the text short.
    EXPECT_EQ(Size, Row.Size) << "the caller's size is left as it was";
  }
  EXPECT_EQ(Wrapper->Close(Wrapper), EFI_SUCCESS);
  EXPECT_EQ(FileText("out.txt"), "A\r\nbcg");
}

TEST_F(AsciiFileTest, ReadsWidenBytesAndReportZeroAtTheEnd) {
  MakeFile("in.txt", "abc");
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\in.txt", FALSE, EFI_FILE_MODE_READ);
  ASSERT_NE(Wrapper, nullptr);
  CHAR16 Buffer[50] = {};
  UINTN Size = 100;
  ASSERT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_SUCCESS);
  // Three bytes in the file become three characters, and Size counts them in UCS-2 bytes.
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer), 3), u"abc");
  // Size is overwritten by each read and has to be set to the buffer's room again. The end of the
  // file is a success with Size 0, not an error.
  Size = 100;
  EXPECT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(Wrapper->Close(Wrapper), EFI_SUCCESS);
}

TEST_F(AsciiFileTest, ReadsInPiecesNoLargerThanTheBuffer) {
  MakeFile("in.txt", "12345");
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\in.txt", FALSE, EFI_FILE_MODE_READ);
  ASSERT_NE(Wrapper, nullptr);
  std::u16string Got;
  // Two characters fit per read, so five need reads of 2, 2 and 1 and a fourth that returns 0. The
  // guard ends the loop if that 0 does not come.
  for (int Guard = 0; Guard < 10; Guard++) {
    // Size offers only the first two elements; the third keeps its pattern and reveals a write
    // beyond them.
    CHAR16 Buffer[3] = {0x5A5A, 0x5A5A, 0x5A5A};
    UINTN Size = 4;
    ASSERT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_SUCCESS);
    EXPECT_EQ(Buffer[2], 0x5A5A) << "nothing written past the caller's size";
    if (Size == 0) {
      break;
    }
    Got.append(reinterpret_cast<char16_t *>(Buffer), Size / 2);
  }
  EXPECT_EQ(Got, u"12345");
  EXPECT_EQ(Wrapper->Close(Wrapper), EFI_SUCCESS);
}

TEST_F(AsciiFileTest, BinaryDataIsRefused) {
  // The explicit length keeps the embedded NUL in the file. That byte is what turns the read into
  // EFI_UNSUPPORTED.
  MakeFile("bin.dat", std::string("ab\0cd", 5));
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\bin.dat", FALSE, EFI_FILE_MODE_READ);
  ASSERT_NE(Wrapper, nullptr);
  CHAR16 Buffer[50] = {};
  UINTN Size = 100;
  EXPECT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(Wrapper->Close(Wrapper), EFI_SUCCESS);
}

TEST_F(AsciiFileTest, UnicodeWrapperPassesEverythingThrough) {
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\wide.txt", TRUE, kCreate);
  ASSERT_NE(Wrapper, nullptr);
  std::u16string Text = u"hi";
  UINTN Size = 4;
  ASSERT_EQ(Wrapper->Write(Wrapper, &Size, Text.data()), EFI_SUCCESS);
  // Reading and writing share one file position, so it must go back to 0 before the text can be
  // read again.
  ASSERT_EQ(Wrapper->SetPosition(Wrapper, 0), EFI_SUCCESS);
  CHAR16 Buffer[8] = {};
  Size = sizeof(Buffer);
  ASSERT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Wrapper->Close(Wrapper), EFI_SUCCESS);
  // No byte-order mark and no terminator are added: the four bytes given are the four bytes
  // stored, low byte first.
  EXPECT_EQ(FileText("wide.txt"), std::string("h\0i\0", 4));
}

TEST_F(AsciiFileTest, OtherMembersActOnTheWrappedFile) {
  MakeFile("pos.txt", "abcdef");
  EFI_FILE_PROTOCOL *Wrapper = Open(u"FS0:\\pos.txt", FALSE, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  ASSERT_NE(Wrapper, nullptr);
  EXPECT_EQ(Wrapper->Revision, EFI_FILE_PROTOCOL_REVISION);
  // Positions are those of the wrapped file and count its bytes, not widened characters: 4 skips
  // "abcd" and the read returns "ef".
  ASSERT_EQ(Wrapper->SetPosition(Wrapper, 4), EFI_SUCCESS);
  UINT64 Position = 0;
  ASSERT_EQ(Wrapper->GetPosition(Wrapper, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 4u);
  CHAR16 Buffer[8] = {};
  UINTN Size = sizeof(Buffer);
  ASSERT_EQ(Wrapper->Read(Wrapper, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer), Size / 2), u"ef");
  // The usual size query, with no room and no buffer. The size needed exceeds the bare structure
  // because the file's name follows it.
  UINTN InfoSize = 0;
  EXPECT_EQ(Wrapper->GetInfo(Wrapper, &gEfiFileInfoGuid, &InfoSize, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_GT(InfoSize, sizeof(EFI_FILE_INFO));
  EXPECT_EQ(Wrapper->Flush(Wrapper), EFI_SUCCESS);
  // Delete also closes the handle, so no Close may follow.
  EXPECT_EQ(Wrapper->Delete(Wrapper), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(Volume0_ / "pos.txt"));
}

TEST_F(AsciiFileTest, NothingToWrapGivesNoWrapper) {
  EXPECT_EQ(CreateAsciiFile(nullptr, FALSE), nullptr);
}

}  // namespace
