// Manual-page text held in memory: titles, sections, comments, several
// pages in one text, and the man-file and executable name builders.
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include "ShellManParser.h"
}

namespace {

// Cuts each character to one byte, which keeps the text intact just for the ASCII used here.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

// Two pages, as a command library registers them.
constexpr const char16_t kPages[] =
    u".TH exit 0 \"exits the script or shell\"\r\n"
    u".SH NAME\r\n"
    u"Exits the UEFI Shell or the current script.\r\n"
    u"# a comment inside a section\r\n"
    u".SH SYNOPSIS\r\n"
    u" \r\n"
    u"EXIT [/b] [exit-code]\r\n"
    u"\r\n"
    u"\r\n"
    u".SH OPTIONS\r\n"
    u"  /b - Only exit the current script.\r\n"
    u".SH SYNOPSISX\r\n"
    u"not a synopsis\r\n"
    u".TH stall 0 \"stalls the operation\"\r\n"
    u".SH NAME\r\n"
    u"Stalls the operation for a number of microseconds.\r\n";

// Runs the man parser on a bare test machine, without a shell or files: text goes in as a string
// and help comes back in a pool buffer.
class ManParserText : public ::testing::Test {
 protected:
  // Machine is a member, so it is complete before this body runs, and it is destroyed after the
  // destructor body below. The library constructors and destructors both need its system table.
  ManParserText() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  ~ManParserText() override { RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable()); }

  struct Extracted {
    EFI_STATUS Status;
    std::string Text;  // "(null)" when nothing was collected
  };
  // Finds Command's title in Text, then extracts Sections after it.
  Extracted Help(const char16_t *Text, const char16_t *Command, const char16_t *Sections) {
    // FindTitleInText moves this pointer past the title line, and extraction then starts from
    // there. It is a local copy, so Text stays usable for the next case.
    CONST CHAR16 *Position = Text;
    EFI_STATUS Status = FindTitleInText(&Position, Command);
    if (EFI_ERROR(Status)) {
      // Differs from "(null)" so that a case can tell a missing title from a page without the
      // wanted sections.
      return {Status, "(title)"};
    }
    // Must start as null with size 0, because extraction appends to a buffer it is given.
    CHAR16 *HelpText = nullptr;
    UINTN HelpSize = 0;
    Status = ExtractSectionsFromText(Position, Sections, &HelpText, &HelpSize);
    return {Status, Take(HelpText)};
  }
  // Takes ownership: the text is copied before its pool buffer is freed, so the caller must not
  // use the pointer again.
  static std::string Take(CHAR16 *Text) {
    if (Text == nullptr) {
      return "(null)";
    }
    std::string Copy = Narrow(Text);
    FreePool(Text);
    return Copy;
  }

  Host::TestMachine Machine;
};

TEST_F(ManParserText, ExtractsTheRequestedSectionsOfTheCommandsPage) {
  struct Case {
    const char16_t *Command;
    const char16_t *Sections;
    EFI_STATUS Status;
    std::string Text;
  };
  // A section is chosen by looking for its name inside the requested list. In "XSYNOPSIS" the name
  // SYNOPSIS is found and the list ends after it, so it matches; in "SYNOPSISX" an X follows it,
  // so just the section SYNOPSISX matches; "SYNOPSI" does not contain the name at all.
  const Case Cases[] = {
      {u"exit", u"NAME", EFI_SUCCESS, "Exits the UEFI Shell or the current script.\r\n"},
      {u"exit", u"NAME,SYNOPSIS", EFI_SUCCESS,
       "Exits the UEFI Shell or the current script.\r\n \r\nEXIT [/b] [exit-code]\r\n"},
      // Page order, not request order.
      {u"exit", u"OPTIONS,NAME", EFI_SUCCESS,
       "Exits the UEFI Shell or the current script.\r\n  /b - Only exit the current script.\r\n"},
      // No list: every section up to the next page; empty lines vanish.
      {u"exit", nullptr, EFI_SUCCESS,
       "Exits the UEFI Shell or the current script.\r\n \r\nEXIT [/b] [exit-code]\r\n"
       "  /b - Only exit the current script.\r\nnot a synopsis\r\n"},
      // The name must be followed by "," or the end of the list...
      {u"exit", u"SYNOPSISX", EFI_SUCCESS, "not a synopsis\r\n"},
      // ...but need not start it.
      {u"exit", u"XSYNOPSIS", EFI_SUCCESS, " \r\nEXIT [/b] [exit-code]\r\n"},
      {u"exit", u"SYNOPSI", EFI_NOT_FOUND, "(null)"},
      {u"exit", u"EXAMPLES", EFI_NOT_FOUND, "(null)"},
      // The second page of the same text.
      {u"stall", u"NAME", EFI_SUCCESS, "Stalls the operation for a number of microseconds.\r\n"},
      {u"stall", nullptr, EFI_SUCCESS, "Stalls the operation for a number of microseconds.\r\n"},
      // The base name of a path is the command.
      {u"fs0:\\tools\\exit", u"NAME", EFI_SUCCESS, "Exits the UEFI Shell or the current script.\r\n"},
      {u"tools/stall", u"NAME", EFI_SUCCESS, "Stalls the operation for a number of microseconds.\r\n"},
      // Titles in memory are matched with case.
      {u"EXIT", u"NAME", EFI_NOT_FOUND, "(title)"},
      {u"exi", u"NAME", EFI_NOT_FOUND, "(title)"},
  };
  for (const Case &C : Cases) {
    Extracted Got = Help(kPages, C.Command, C.Sections);
    std::string Label = Narrow(C.Command) + " " + (C.Sections ? Narrow(C.Sections) : "(all)");
    EXPECT_EQ(Got.Status, C.Status) << Label;
    EXPECT_EQ(Got.Text, C.Text) << Label;
  }
}

TEST_F(ManParserText, TitleNeedsItsClosingQuoteAndEndsWhereTheLineEnds) {
  struct Case {
    const char16_t *Text;
    EFI_STATUS Status;
    std::u16string Rest;
  };
  // After the closing quote the rest of the line is skipped, then any empty lines and leading
  // blanks, so the first row resumes at ".SH NAME". Text that ends at the quote leaves the
  // position on the terminator. The match is literal: a 1 for the 0, or a second blank after
  // ".TH", is no title.
  const Case Cases[] = {
      {u".TH cls 0 \"clears\"\r\n\r\n  .SH NAME\r\n", EFI_SUCCESS, u".SH NAME\r\n"},
      {u"junk\r\n.TH cls 0 \"clears\" trailing\r\nnext", EFI_SUCCESS, u"next"},
      {u".TH cls 0 \"clears", EFI_DEVICE_ERROR, u""},
      {u".TH cls 0 \"clears\"", EFI_SUCCESS, u""},
      {u".TH cls 1 \"clears\"\r\nbody", EFI_NOT_FOUND, u""},
      {u".TH  cls 0 \"clears\"\r\nbody", EFI_NOT_FOUND, u""},
  };
  for (const Case &C : Cases) {
    CONST CHAR16 *Position = C.Text;
    EXPECT_EQ(FindTitleInText(&Position, u"cls"), C.Status) << Narrow(C.Text);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::u16string(Position), C.Rest) << Narrow(C.Text);
    } else {
      // Compares addresses, not text: a failed search must leave the caller's position where it
      // was.
      EXPECT_EQ(Position, C.Text);
    }
  }
}

TEST_F(ManParserText, CommentsAndBodyLinesOutsideSectionsAreNotHelp) {
  struct Case {
    const char16_t *Text;
    const char16_t *Sections;
    EFI_STATUS Status;
    std::string Help;
  };
  // In the line feed row the kept line stops at the feed, but the line itself runs on to the
  // "\r\n", so "two" is lost. Empty text is a valid argument that holds no help, hence
  // EFI_NOT_FOUND.
  const Case Cases[] = {
      {u"before any section\r\n.SH NAME\r\nname\r\n", nullptr, EFI_SUCCESS, "name\r\n"},
      {u"# only a comment\r\n.SH NAME\r\n#hidden\r\nshown\r\n", u"NAME", EFI_SUCCESS, "shown\r\n"},
      {u".SH NAME\r\n", nullptr, EFI_NOT_FOUND, "(null)"},
      {u"", nullptr, EFI_NOT_FOUND, "(null)"},
      // A section line needs its blank in memory.
      {u".SHNAME\r\nbody\r\n", nullptr, EFI_NOT_FOUND, "(null)"},
      // A last line without its line end still counts.
      {u".SH NAME\r\nlast", u"NAME", EFI_SUCCESS, "last\r\n"},
      // A line feed alone does not end a line.
      {u".SH NAME\r\none\ntwo\r\nthree\r\n", nullptr, EFI_SUCCESS, "one\r\nthree\r\n"},
  };
  for (const Case &C : Cases) {
    // Fresh for each case, since a leftover buffer would put the previous case's help in front of
    // this one's.
    CHAR16 *HelpText = nullptr;
    UINTN HelpSize = 0;
    EXPECT_EQ(ExtractSectionsFromText(C.Text, C.Sections, &HelpText, &HelpSize), C.Status) << Narrow(C.Text);
    EXPECT_EQ(Take(HelpText), C.Help) << Narrow(C.Text);
  }
}

TEST_F(ManParserText, ExtractionAppendsToWhatIsAlreadyThere) {
  CHAR16 *HelpText = nullptr;
  UINTN HelpSize = 0;
  ASSERT_EQ(ExtractSectionsFromText(u".SH A\r\none\r\n", nullptr, &HelpText, &HelpSize), EFI_SUCCESS);
  // The second call gets the first one's buffer and size and may replace the buffer, so the caller
  // holds a single buffer and frees it once.
  ASSERT_EQ(ExtractSectionsFromText(u".SH B\r\ntwo\r\n", nullptr, &HelpText, &HelpSize), EFI_SUCCESS);
  // The text needs 11 characters with its terminator, 22 bytes. The size is that of the buffer,
  // which may be larger than the text.
  EXPECT_GE(HelpSize, sizeof(u"one\r\ntwo\r\n"));
  EXPECT_EQ(Take(HelpText), "one\r\ntwo\r\n");
}

// Text or file, buffer pointer and size pointer are required, while a null section list is valid.
// The name builders have no status to return and answer null with null.
TEST_F(ManParserText, NullArgumentsAreRefused) {
  CHAR16 *HelpText = nullptr;
  UINTN HelpSize = 0;
  EXPECT_EQ(ExtractSectionsFromText(nullptr, nullptr, &HelpText, &HelpSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExtractSectionsFromText(u"x", nullptr, nullptr, &HelpSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExtractSectionsFromText(u"x", nullptr, &HelpText, nullptr), EFI_INVALID_PARAMETER);
  BOOLEAN Ascii = FALSE;
  EXPECT_EQ(FindTitleInFile(nullptr, u"x", &Ascii), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExtractSectionsFromFile(nullptr, nullptr, &HelpText, &HelpSize, &Ascii), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildManFileName(nullptr), nullptr);
  EXPECT_EQ(BuildExecutableFileName(nullptr), nullptr);
}

// The return value says whether the line is a title at all, and Found whether it is this
// command's. A reader of a file needs both, as another command's title ends the current page.
TEST_F(ManParserText, TitleLinesAreKnownByTheirMacroAndMatchedWithoutCase) {
  struct Case {
    const char16_t *Line;
    bool IsTitle;
    bool Found;
  };
  const Case Cases[] = {
      {u".TH IfConfig 0 \"configures\"", true, true},
      {u".TH if 0 \"conditions\"", true, false},
      {u".TH ifconfigx 0 \"other\"", true, false},
      {u".TH\tifconfig\t0", true, true},
      {u"  \t.TH   IFCONFIG 0", true, true},
      // The name must be followed by a blank or tab.
      {u".TH ifconfig", true, false},
      {u".TH ", false, false},
      {u".THifconfig 0", false, false},
      {u".SH NAME", false, false},
      {u"ifconfig", false, false},
      {u"", false, false},
  };
  for (const Case &C : Cases) {
    // Starts as TRUE so that the rows expecting false prove that it is written even when the line
    // is no title.
    BOOLEAN Found = TRUE;
    EXPECT_EQ(IsTitleLineForCommand(u"ifconfig", C.Line, &Found) != FALSE, C.IsTitle) << Narrow(C.Line);
    EXPECT_EQ(Found != FALSE, C.Found) << Narrow(C.Line);
  }
}

// For the man file ".man" is added unless the name already ends in it. For the executable a final
// ".man" is swapped for ".efi", a final ".efi" is kept, and other names get ".efi" added.
// Upper-case extensions count as part of the name, so "tool.MAN" becomes "tool.MAN.man".
TEST_F(ManParserText, NameBuildersAddOrSwapTheExtensionWithCase) {
  struct Case {
    const char16_t *Name;
    std::string Man;
    std::string Efi;
  };
  // "an" and the empty name are shorter than an extension, so comparing the last four characters
  // must not reach back before the start of the name.
  const Case Cases[] = {
      {u"ShellCommands", "ShellCommands.man", "ShellCommands.efi"},
      {u"tool.man", "tool.man", "tool.efi"},
      {u"tool.efi", "tool.efi.man", "tool.efi"},
      {u"tool.MAN", "tool.MAN.man", "tool.MAN.efi"},
      {u"tool.EFI", "tool.EFI.man", "tool.EFI.efi"},
      {u".man", ".man", ".efi"},
      {u"an", "an.man", "an.efi"},
      {u"", ".man", ".efi"},
  };
  for (const Case &C : Cases) {
    // The builders return new pool buffers, even for a name that needs no change, and Take frees
    // them.
    EXPECT_EQ(Take(BuildManFileName(C.Name)), C.Man) << Narrow(C.Name);
    EXPECT_EQ(Take(BuildExecutableFileName(C.Name)), C.Efi) << Narrow(C.Name);
  }
}

}  // namespace
