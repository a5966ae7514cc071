// Memory files: the Unicode form with its tag, the 8-bit form that narrows
// what is written, growth, positions and reads after writes.
#include "FileObjectsFixture.h"

namespace {

// Each test works on the one memory file in File_, so Make has to run before Write, Read or
// Position, which use File_ without a null check.
class MemoryFileTest : public FileObjectsTests {
 protected:
  // The file is closed before the base fixture is torn down. A test that never called Make has
  // nothing to close.
  void TearDown() override {
    if (File_ != nullptr) {
      EXPECT_EQ(File_->Close(File_), EFI_SUCCESS);
    }
    FileObjectsTests::TearDown();
  }

  // Call it once per test: File_ holds a single file, and TearDown closes only that one.
  EFI_FILE_PROTOCOL *Make(BOOLEAN Unicode) {
    File_ = CreateMemFile(Unicode);
    EXPECT_NE(File_, nullptr);
    return File_;
  }
  // Size counts bytes. MAX_UINTN stands for the whole text without its terminator, so u"xy" is
  // written as 4 bytes. The protocol takes the size by pointer and could change it, hence the copy
  // in Given.
  EFI_STATUS Write(const std::u16string &Text, UINTN Size = MAX_UINTN) {
    UINTN Bytes = Size == MAX_UINTN ? Text.size() * sizeof(CHAR16) : Size;
    UINTN Given = Bytes;
    EFI_STATUS Status = File_->Write(File_, &Bytes, const_cast<char16_t *>(Text.c_str()));
    EXPECT_EQ(Bytes, Given) << "the size stays as given";
    return Status;
  }
  // The protocol lowers Size to what it delivered, and the vector shrinks to match. The end of the
  // data therefore shows as an empty result with EFI_SUCCESS, not as an error.
  std::vector<UINT8> Read(UINTN Size) {
    std::vector<UINT8> Bytes(Size);
    EXPECT_EQ(File_->Read(File_, &Size, Bytes.data()), EFI_SUCCESS);
    Bytes.resize(Size);
    return Bytes;
  }
  UINT64 Position() {
    UINT64 Value = 0;
    EXPECT_EQ(File_->GetPosition(File_, &Value), EFI_SUCCESS);
    return Value;
  }
  static std::vector<UINT8> BytesOf(const std::u16string &Text) {
    std::vector<UINT8> Bytes(Text.size() * 2);
    std::memcpy(Bytes.data(), Text.data(), Bytes.size());
    return Bytes;
  }

  EFI_FILE_PROTOCOL *File_ = nullptr;
};

TEST_F(MemoryFileTest, UnicodeFileStartsWithTheTagAfterWhichItsDataFollows) {
  Make(TRUE);
  EXPECT_EQ(File_->Revision, EFI_FILE_PROTOCOL_REVISION);
  // The tag is one CHAR16, so a new Unicode file already stands at byte 2.
  EXPECT_EQ(Position(), 2u);
  EXPECT_TRUE(Read(100).empty()) << "nothing to read before the first write";
  EXPECT_EQ(Write(u"xy"), EFI_SUCCESS);
  // 2 bytes of tag and 2 characters of 2 bytes each.
  EXPECT_EQ(Position(), 6u);
  EXPECT_TRUE(Read(100).empty()) << "the position is at the end of the data";
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  EXPECT_EQ(Read(100), BytesOf(u"\xFEFFxy"));
  EXPECT_TRUE(Read(100).empty());
}

TEST_F(MemoryFileTest, ReadsStopAtTheCallersSizeAndContinueWhereTheyStopped) {
  Make(TRUE);
  ASSERT_EQ(Write(u"abcdef"), EFI_SUCCESS);
  // Byte 2 is just past the tag. Reading 4 bytes from there gives "ab" and ends at 6, which leaves
  // the 8 bytes of "cdef".
  ASSERT_EQ(File_->SetPosition(File_, 2), EFI_SUCCESS);
  EXPECT_EQ(Read(4), BytesOf(u"ab"));
  EXPECT_EQ(Position(), 6u);
  EXPECT_EQ(Read(100), BytesOf(u"cdef"));
}

TEST_F(MemoryFileTest, GrowsAcrossManyWritesAndKeepsEverything) {
  Make(TRUE);
  std::u16string Expected = u"\xFEFF";
  for (int Index = 0; Index < 400; Index++) {
    // A piece is 5 + 1 + 2 = 8 characters, or 16 bytes, so 400 of them and the tag end at byte
    // 6402. The changing letter makes neighbouring pieces differ, so a lost or misplaced one
    // shows.
    std::u16string Piece = u"line " + std::u16string(1, u'A' + Index % 26) + u"\r\n";
    ASSERT_EQ(Write(Piece), EFI_SUCCESS);
    Expected += Piece;
  }
  EXPECT_EQ(Position(), Expected.size() * 2);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  // Asking for 100 bytes too many also shows that nothing follows the expected data.
  EXPECT_EQ(Read(Expected.size() * 2 + 100), BytesOf(Expected));
}

TEST_F(MemoryFileTest, SetPositionAcceptsTheEndOfTheDataAndRefusesBeyond) {
  Make(TRUE);
  ASSERT_EQ(Write(u"xy"), EFI_SUCCESS);
  struct Case {
    UINT64 Position;
    EFI_STATUS Expected;
  };
  // The data ends at 2 + 4 = 6, so 6 is the last position accepted and 7 the first refused.
  // MAX_UINT64, which the UEFI file protocol uses to seek to the end, is refused here as well.
  for (const Case &Row : {Case{0, EFI_SUCCESS}, Case{6, EFI_SUCCESS}, Case{7, EFI_INVALID_PARAMETER},
                          Case{MAX_UINT64, EFI_INVALID_PARAMETER}}) {
    EXPECT_EQ(File_->SetPosition(File_, Row.Position), Row.Expected) << Row.Position;
  }
  EXPECT_EQ(Position(), 6u) << "a refused position changes nothing";
}

TEST_F(MemoryFileTest, WriteAfterRepositioningReplacesTheRest) {
  Make(TRUE);
  ASSERT_EQ(Write(u"abcd"), EFI_SUCCESS);
  // Byte 4 lies after the tag and 'a'. Writing "Z" there replaces 'b' and also drops "cd".
  ASSERT_EQ(File_->SetPosition(File_, 4), EFI_SUCCESS);
  ASSERT_EQ(Write(u"Z"), EFI_SUCCESS);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \xFEFF escape.
  EXPECT_EQ(Read(100), BytesOf(u"\xFEFF"
                               u"aZ"));
}

TEST_F(MemoryFileTest, EightBitFileNarrowsAndTheNulIsOverwrittenByTheNextWrite) {
  Make(FALSE);
  EXPECT_EQ(Position(), 0u);
  ASSERT_EQ(Write(u"xy"), EFI_SUCCESS);
  // Write passed 4 bytes, but the position counts the 2 narrowed ones that were stored. There is
  // no tag in this form.
  EXPECT_EQ(Position(), 2u);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  EXPECT_EQ(Read(100), (std::vector<UINT8>{'x', 'y'}));
  // The read left the position at the end: the writes follow the data.
  ASSERT_EQ(Write(u"ab\r\n"), EFI_SUCCESS);
  ASSERT_EQ(Write(u"c"), EFI_SUCCESS);
  // 2 bytes from before, 4 for "ab\r\n" and 1 for "c".
  EXPECT_EQ(Position(), 7u);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  EXPECT_EQ(Read(100), (std::vector<UINT8>{'x', 'y', 'a', 'b', '\r', '\n', 'c'}));
}

// A text that ends before the size it was written with: the position moves
// by what was stored, so nothing is left unwritten inside the data and no
// write lands past the buffer.
TEST_F(MemoryFileTest, EightBitFileStoresOnlyTheTextBeforeItsNul) {
  Make(FALSE);
  std::u16string Padded = u"ab";
  // Each write now claims 600 characters, 1200 bytes, of which only the first two come before a
  // NUL.
  Padded.resize(600, u'\0');
  for (int Index = 0; Index < 10; Index++) {
    ASSERT_EQ(Write(Padded), EFI_SUCCESS);
  }
  // 10 writes of 2 stored bytes. Moving by the claimed size would give a far larger position.
  EXPECT_EQ(Position(), 20u);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  std::vector<UINT8> Expected;
  for (int Index = 0; Index < 10; Index++) {
    Expected.push_back('a');
    Expected.push_back('b');
  }
  EXPECT_EQ(Read(1000), Expected);
}

TEST_F(MemoryFileTest, EightBitFileGrowsForLongText) {
  Make(FALSE);
  std::u16string Long(5000, u'q');
  ASSERT_EQ(Write(Long), EFI_SUCCESS);
  ASSERT_EQ(Write(u"end"), EFI_SUCCESS);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  std::vector<UINT8> Got = Read(10000);
  // 5000 and 3 narrowed bytes, though the writes passed twice as many.
  ASSERT_EQ(Got.size(), 5003u);
  EXPECT_EQ(std::string(Got.begin(), Got.end()), std::string(5000, 'q') + "end");
}

TEST_F(MemoryFileTest, SharedMembersBehaveAsTheConsoleObjects) {
  Make(TRUE);
  EFI_FILE_PROTOCOL *Opened = nullptr;
  EXPECT_EQ(File_->Open(File_, &Opened, const_cast<CHAR16 *>(u"x"), EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_EQ(File_->Delete(File_), EFI_SUCCESS) << "Delete does nothing; the file stays usable";
  EXPECT_EQ(File_->Flush(File_), EFI_SUCCESS);
  UINTN Size = 0;
  EXPECT_EQ(File_->GetInfo(File_, &gEfiFileInfoGuid, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(File_->SetInfo(File_, &gEfiFileInfoGuid, 0, nullptr), EFI_UNSUPPORTED);
  // Writing after Delete proves that the file is still usable; TearDown then closes it as usual.
  EXPECT_EQ(Write(u"ok"), EFI_SUCCESS);
}

// A pipe's reader goes through the shell library's line reader, which
// knows the tag and does not hand it on as text.
TEST_F(MemoryFileTest, ThePipeReaderSkipsTheTag) {
  Make(TRUE);
  ASSERT_EQ(Write(u"first\r\nsecond\r\n"), EFI_SUCCESS);
  ASSERT_EQ(File_->SetPosition(File_, 0), EFI_SUCCESS);
  std::vector<std::u16string> Lines;
  BOOLEAN Ascii = FALSE;
  // Two passes read the lines and a third has to end the loop. The bound keeps a reader that never
  // reports the end from hanging the test.
  for (int Guard = 0; Guard < 4; Guard++) {
    CHAR16 Buffer[64] = {};
    // The reader takes the size by pointer, so it is set anew to the full buffer, in bytes, on
    // each pass.
    UINTN Size = sizeof(Buffer);
    if (EFI_ERROR(ShellFileHandleReadLine(File_, Buffer, &Size, TRUE, &Ascii)) || Size == 0) {
      break;
    }
    Lines.push_back(U16(Buffer));
  }
  EXPECT_FALSE(Ascii);
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"first", u"second"}));
}

}  // namespace
