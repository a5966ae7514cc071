// Variable files: reads from the start, writes that append, the volatile
// and non-volatile writers, the line end dropped at close, and deletion.
#include "FileObjectsFixture.h"

namespace {

// Drives variable files through their EFI_FILE_PROTOCOL members and compares two views of the
// result: InStore asks the firmware's variable services through gRT, InMemory asks the shell's own
// list. Store writes through gRT alone, so a test that wants the shell to know the value calls
// ReloadEnvironment before CreateEnvFile. Close and Delete free the file object, so the pointer is
// dead after either and a second round needs a new CreateEnvFile.
class VariableFileTest : public FileObjectsTests {
 protected:
  // The size leaves out the terminating NUL, as the file's own writers do in the store. A failed
  // ASSERT here returns from this helper only; the calling test goes on.
  void Store(const std::u16string &Name, const std::u16string &Value, UINT32 Atts) {
    ASSERT_EQ(gRT->SetVariable(const_cast<char16_t *>(Name.c_str()), &SHELL_VARIABLE_GUID, Atts,
                               Value.size() * sizeof(CHAR16), const_cast<char16_t *>(Value.data())),
              EFI_SUCCESS);
  }
  struct Stored {
    EFI_STATUS Status;
    std::u16string Value;  // every stored byte, as characters
    UINT32 Atts;
  };
  // A NUL left inside the stored bytes stays in Value and makes a comparison fail. A value above
  // 1024 bytes does not fit: Status is then an error and Value stays empty.
  Stored InStore(const std::u16string &Name) {
    Stored Result{EFI_NOT_FOUND, u"", 0};
    std::vector<CHAR16> Buffer(512);
    UINTN Size = Buffer.size() * sizeof(CHAR16);
    Result.Status = gRT->GetVariable(const_cast<char16_t *>(Name.c_str()), &SHELL_VARIABLE_GUID, &Result.Atts, &Size,
                                     Buffer.data());
    if (!EFI_ERROR(Result.Status)) {
      Result.Value.assign(reinterpret_cast<char16_t *>(Buffer.data()), Size / sizeof(CHAR16));
    }
    return Result;
  }
  std::u16string InMemory(const std::u16string &Name) {
    CHAR16 *Value = nullptr;
    UINTN Size = 0;
    // A successful lookup hands over a pool copy, which is freed below once its text is taken.
    if (EFI_ERROR(FindShellVariable(Name.c_str(), &Value, &Size, nullptr))) {
      return u"(none)";
    }
    std::u16string Copy = U16(Value);
    FreePool(Value);
    return Copy;
  }
  static EFI_STATUS Write(EFI_FILE_PROTOCOL *File, const std::u16string &Text) {
    UINTN Size = Text.size() * sizeof(CHAR16);
    UINTN Given = Size;
    EFI_STATUS Status = File->Write(File, &Size, const_cast<char16_t *>(Text.data()));
    // Holds for failing writes too: the writers take the size as read-only.
    EXPECT_EQ(Size, Given);
    return Status;
  }
};

TEST_F(VariableFileTest, WritesAppendAndAReaderMeetsTheEndOfTheValue) {
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"v");
  ASSERT_NE(File, nullptr);
  ASSERT_EQ(Write(File, u"ab"), EFI_SUCCESS);
  ASSERT_EQ(Write(File, u"cd"), EFI_SUCCESS);
  EXPECT_EQ(U16(EfiShellGetEnv(u"v")), u"abcd") << "a write is visible at once";
  CHAR16 Small[1];
  // Room for one character while four are waiting: the read must report 4 * 2 = 8 bytes and must
  // not advance, or the full read below would miss text.
  UINTN Size = 2;
  EXPECT_EQ(File->Read(File, &Size, Small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 8u);
  auto ReadAll = [&]() {
    CHAR16 Buffer[16] = {};
    UINTN Got = sizeof(Buffer);
    EXPECT_EQ(File->Read(File, &Got, Buffer), EFI_SUCCESS);
    return std::u16string(reinterpret_cast<char16_t *>(Buffer), Got / 2);
  };
  // This read moves the delivered count from 0 to 8 bytes. The next finds 8 of 8 delivered and
  // returns 0 bytes; after "ef" the value has 12 bytes, so 4 are left.
  EXPECT_EQ(ReadAll(), u"abcd");
  EXPECT_EQ(ReadAll(), u"") << "a reader that reads until nothing comes stops";
  ASSERT_EQ(Write(File, u"ef"), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(), u"ef") << "what a later write adds is read next";
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(InStore(u"v").Atts, kVolatile);
}

TEST_F(VariableFileTest, TheWriterFollowsTheAttributesAtCreation) {
  struct Case {
    const char16_t *Name;
    bool Exists;
    UINT32 Atts;  // of the existing variable, and expected after the write
  };
  const Case Cases[] = {{u"fresh", false, kVolatile}, {u"vol", true, kVolatile}, {u"nv", true, kNonVolatile}};
  for (const Case &Row : Cases) {
    if (Row.Exists) {
      Store(Row.Name, u"old", Row.Atts);
      // Must come before CreateEnvFile, which picks the volatile or non-volatile writer once, from
      // what the shell knows of the name. A missing name gets the volatile writer.
      ReloadEnvironment();
    }
    EFI_FILE_PROTOCOL *File = CreateEnvFile(Row.Name);
    ASSERT_NE(File, nullptr) << Narrow(Row.Name);
    ASSERT_EQ(Write(File, u"+"), EFI_SUCCESS) << Narrow(Row.Name);
    Stored After = InStore(Row.Name);
    EXPECT_EQ(After.Atts, Row.Atts) << Narrow(Row.Name);
    EXPECT_EQ(After.Value, Row.Exists ? u"old+" : u"+") << Narrow(Row.Name);
    EXPECT_EQ(InMemory(Row.Name), After.Value) << Narrow(Row.Name);
    EXPECT_EQ(File->Close(File), EFI_SUCCESS) << Narrow(Row.Name);
  }
}

TEST_F(VariableFileTest, AVolatileWriterFailsWhenANonVolatileVariableAppeared) {
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"race");
  ASSERT_NE(File, nullptr);
  // Stored after creation, so the file keeps its volatile writer. The write builds "nvx" and
  // enters it in memory first; the store then refuses the changed attributes, and the entry is
  // removed again.
  Store(u"race", u"nv", kNonVolatile);
  EXPECT_TRUE(EFI_ERROR(Write(File, u"x")));
  EXPECT_EQ(InMemory(u"race"), u"(none)") << "the in-memory entry is taken back";
  EXPECT_EQ(InStore(u"race").Value, u"nv");
  // Deletion passes no attributes and no data, so it works whichever writer the file has.
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
}

TEST_F(VariableFileTest, CloseDropsTheFinalLineEndSoALaterAppendIsVisible) {
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"out");
  ASSERT_NE(File, nullptr);
  ASSERT_EQ(Write(File, u"hello\r\n"), EFI_SUCCESS);
  ASSERT_EQ(File->Close(File), EFI_SUCCESS);
  // Close cuts the stored 14 bytes to 10. Had two NULs stayed in their place, " world" would land
  // behind them and text readers would still see "hello".
  EXPECT_EQ(InStore(u"out").Value, u"hello") << "the stored size matches the text";
  EXPECT_EQ(U16(EfiShellGetEnv(u"out")), u"hello");

  File = CreateEnvFile(u"out");
  ASSERT_NE(File, nullptr);
  ASSERT_EQ(Write(File, u" world\r\n"), EFI_SUCCESS);
  ASSERT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(U16(EfiShellGetEnv(u"out")), u"hello world");
  EXPECT_EQ(InStore(u"out").Value, u"hello world");
}

TEST_F(VariableFileTest, CloseLeavesOtherValuesAsTheyAre) {
  struct Case {
    const char16_t *Name;
    const char16_t *Existing;  // a non-volatile value stored first, or none
    std::u16string Written;
    std::u16string Stored;
  };
  // "x" is too short for the line-end check, so close does not rewrite it; the longer values are
  // written back unchanged. In the last row "ke" and "ep" join to "keep", and close must pass the
  // non-volatile attributes again for the store to accept it.
  const Case Cases[] = {
      {u"one", nullptr, u"x", u"x"},            // shorter than 2 characters
      {u"lf", nullptr, u"a\n", u"a\n"},         // no carriage return before the line feed
      {u"mid", nullptr, u"a\r\nb", u"a\r\nb"},  // the line end is not the last
      {u"nv", u"ke", u"ep", u"keep"},           // non-volatile, and kept so
  };
  for (const Case &Row : Cases) {
    if (Row.Existing != nullptr) {
      Store(Row.Name, Row.Existing, kNonVolatile);
      ReloadEnvironment();
    }
    EFI_FILE_PROTOCOL *File = CreateEnvFile(Row.Name);
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(Write(File, Row.Written), EFI_SUCCESS);
    EXPECT_EQ(File->Close(File), EFI_SUCCESS) << Narrow(Row.Name);
    EXPECT_EQ(InStore(Row.Name).Value, Row.Stored) << Narrow(Row.Name);
    EXPECT_EQ(InStore(Row.Name).Atts, Row.Existing != nullptr ? kNonVolatile : kVolatile) << Narrow(Row.Name);
    EXPECT_EQ(InMemory(Row.Name), Row.Stored) << Narrow(Row.Name);
  }
}

TEST_F(VariableFileTest, ALineEndAloneLeavesNoVariable) {
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"blank");
  ASSERT_NE(File, nullptr);
  ASSERT_EQ(Write(File, u"\r\n"), EFI_SUCCESS);
  // Removing the line end takes the size from 4 bytes to 0, so close deletes the variable and
  // returns the status of that deletion.
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(InStore(u"blank").Status, EFI_NOT_FOUND);
  EXPECT_EQ(InMemory(u"blank"), u"(none)");
}

TEST_F(VariableFileTest, ReadingOrClosingAMissingVariableReportsNotFound) {
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"missing");
  ASSERT_NE(File, nullptr);
  UINTN Size = 0;
  // The missing variable is noticed before the size and buffer are looked at, so the null buffer
  // does not matter.
  EXPECT_EQ(File->Read(File, &Size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(File->Close(File), EFI_NOT_FOUND) << "the object is freed all the same";
}

TEST_F(VariableFileTest, DeleteRemovesTheVariableEverywhere) {
  Store(u"gone", u"value", kVolatile);
  // Puts the value in the shell's list as well, so that the deletion has both copies to remove.
  ReloadEnvironment();
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"gone");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_EQ(InStore(u"gone").Status, EFI_NOT_FOUND);
  EXPECT_EQ(InMemory(u"gone"), u"(none)");
  EXPECT_EQ(EfiShellGetEnv(u"gone"), nullptr);
}

TEST_F(VariableFileTest, UnsupportedMembersAndNoName) {
  EXPECT_EQ(CreateEnvFile(nullptr), nullptr);
  EFI_FILE_PROTOCOL *File = CreateEnvFile(u"v");
  ASSERT_NE(File, nullptr);
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_UNSUPPORTED);
  EXPECT_EQ(File->SetPosition(File, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Opened = nullptr;
  EXPECT_EQ(File->Open(File, &Opened, const_cast<CHAR16 *>(u"x"), EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  // Nothing was written to "v", so there is no value to trim and close reports that.
  EXPECT_EQ(File->Close(File), EFI_NOT_FOUND);
}

}  // namespace
