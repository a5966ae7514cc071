// The console as files: the members of the four static objects, output to
// the console and standard error, the tag and the size bound of output,
// -noconsoleout, and the null file.
#include "FileObjectsFixture.h"

namespace {

using ConsoleFileTest = FileObjectsTests;

TEST_F(ConsoleFileTest, SharedMembersOfEveryConsoleObject) {
  struct Case {
    const char *Name;
    EFI_FILE_PROTOCOL *File;
  };
  const Case Cases[] = {{"in", &gStdInFile}, {"out", &gStdOutFile}, {"err", &gStdErrFile}, {"nul", &gNulFile}};
  for (const Case &Row : Cases) {
    EFI_FILE_PROTOCOL *File = Row.File;
    EXPECT_EQ(File->Revision, EFI_FILE_PROTOCOL_REVISION) << Row.Name;
    EXPECT_EQ(File->OpenEx, nullptr) << Row.Name;
    EXPECT_EQ(File->ReadEx, nullptr) << Row.Name;
    EXPECT_EQ(File->WriteEx, nullptr) << Row.Name;
    EXPECT_EQ(File->FlushEx, nullptr) << Row.Name;
    EFI_FILE_PROTOCOL *Opened = nullptr;
    EXPECT_EQ(File->Open(File, &Opened, const_cast<CHAR16 *>(u"a"), EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND) << Row.Name;
    EXPECT_EQ(File->Close(File), EFI_SUCCESS) << Row.Name;
    EXPECT_EQ(File->Delete(File), EFI_SUCCESS) << Row.Name;
    EXPECT_EQ(File->Flush(File), EFI_SUCCESS) << Row.Name;
    UINT64 Position = 0;
    EXPECT_EQ(File->GetPosition(File, &Position), EFI_UNSUPPORTED) << Row.Name;
    EXPECT_EQ(File->SetPosition(File, 0), EFI_UNSUPPORTED) << Row.Name;
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr), EFI_UNSUPPORTED) << Row.Name;
    EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, 0, nullptr), EFI_UNSUPPORTED) << Row.Name;
  }
  CHAR16 Text[] = u"x";
  UINTN Size = sizeof(Text);
  EXPECT_EQ(gStdInFile.Write(&gStdInFile, &Size, Text), EFI_UNSUPPORTED);
  EXPECT_EQ(gStdOutFile.Read(&gStdOutFile, &Size, Text), EFI_UNSUPPORTED);
  EXPECT_EQ(gStdErrFile.Read(&gStdErrFile, &Size, Text), EFI_UNSUPPORTED);
}

TEST_F(ConsoleFileTest, NulFileReadsNothingAndSwallowsWrites) {
  CHAR16 Text[] = u"dropped";
  UINTN Size = 100;
  EXPECT_EQ(gNulFile.Read(&gNulFile, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  Size = sizeof(Text);
  EXPECT_EQ(gNulFile.Write(&gNulFile, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(Text));
  EXPECT_EQ(Screen().Text(), "");
}

// The console reports a character it has no glyph for (the tag is one), so
// the status tells whether the tag reached it.
TEST_F(ConsoleFileTest, OutputSkipsALeadingTagAndStandardErrorDoesNot) {
  CHAR16 Tagged[] = u"\xFEFFtagged";
  UINTN Size = sizeof(Tagged);
  EXPECT_EQ(gStdOutFile.Write(&gStdOutFile, &Size, Tagged), EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(Tagged));
  EXPECT_EQ(Row(0), "tagged");
  CursorAt(0, 1);
  EXPECT_EQ(gStdErrFile.Write(&gStdErrFile, &Size, Tagged), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Row(1), "tagged");
}

// Text without a terminator inside the given size: exactly the size is
// read. The buffers hold no terminator at all, so a read past them is an
// address-sanitizer failure.
TEST_F(ConsoleFileTest, OutputStaysWithinTheGivenSize) {
  struct Case {
    EFI_FILE_PROTOCOL *File;
    std::u16string Text;
    UINTN Size;
    std::string Shown;
  };
  const Case Cases[] = {
      {&gStdOutFile, u"abcdef", 6, "abc"},
      {&gStdErrFile, u"uvwxyz", 12, "uvwxyz"},
      {&gStdOutFile, std::u16string(300, u'm'), 600, std::string(80, 'm')},  // longer than one piece
      {&gStdOutFile, u"\xFEFFq", 4, "q"},
      {&gStdOutFile, u"zzz", 0, ""},
  };
  UINTN RowIndex = 0;
  for (const Case &Row_ : Cases) {
    gST->ConOut->ClearScreen(gST->ConOut);
    auto Exact = std::make_unique<CHAR16[]>(Row_.Text.size());
    std::memcpy(Exact.get(), Row_.Text.data(), Row_.Text.size() * sizeof(CHAR16));
    UINTN Size = Row_.Size;
    EXPECT_FALSE(EFI_ERROR(Row_.File->Write(Row_.File, &Size, Exact.get()))) << RowIndex;
    EXPECT_EQ(Size, Row_.Size) << RowIndex;
    EXPECT_EQ(Row(0), Row_.Shown) << RowIndex;
    RowIndex++;
  }
}

TEST_F(ConsoleFileTest, NoConsoleOutRefusesOutputButNotStandardError) {
  ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoConsoleOut = 1;
  CHAR16 Text[] = u"hidden";
  UINTN Size = sizeof(Text);
  EXPECT_EQ(gStdOutFile.Write(&gStdOutFile, &Size, Text), EFI_UNSUPPORTED);
  EXPECT_EQ(Screen().Text(), "");
  CHAR16 Error[] = u"shown";
  Size = sizeof(Error);
  EXPECT_EQ(gStdErrFile.Write(&gStdErrFile, &Size, Error), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "shown");
}

}  // namespace
