// Redirection on the shell core: every token, the refusals and their
// messages, the Unicode tag, pipes, and the undo that restores the
// protocol's streams and the system table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ParametersFixture.h"

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include "FileHandleWrappers.h"
#include "ShellRedirection.h"
}

namespace {

using ParametersTests::Ucs2Bytes;

// Apply and Undo share one set of saved values: Apply fills OldIn, OldOut, OldErr and Saved, and
// Undo needs exactly those to put everything back. A second Apply without an Undo in between would
// overwrite the originals with redirected streams.
class Redirection : public ParametersTests::ShellCoreFixture {
 protected:
  EFI_SHELL_PARAMETERS_PROTOCOL *Params() { return ShellInfoObject.NewShellParametersProtocol; }

  // The line is copied into a writable, terminated buffer because redirection cuts it in place.
  EFI_STATUS Apply(const std::u16string &Line) {
    Buffer.assign(Line.begin(), Line.end());
    Buffer.push_back(0);
    return ApplyRedirections(Params(), Buffer.data(), &OldIn, &OldOut, &OldErr, &Saved);
  }
  EFI_STATUS Undo() { return UndoRedirections(Params(), &OldIn, &OldOut, &OldErr, &Saved); }
  // Reading stops at the first terminator, so this gives the line as it was cut, although Buffer
  // keeps its full length.
  std::u16string Shortened() const { return std::u16string(Buffer.data()); }

  // Size counts bytes, not characters, and leaves out the terminator: "hi" is written as 4 bytes.
  // The copy is there because WriteFile takes a non-const buffer.
  static EFI_STATUS WriteText(SHELL_FILE_HANDLE Handle, const std::u16string &Text) {
    std::u16string Copy = Text;
    UINTN Size = Copy.size() * sizeof(CHAR16);
    return gShellProtocol->WriteFile(Handle, &Size, Copy.data());
  }

  // The keys the system table's console input delivers until it runs dry.
  static std::u16string Keys() {
    std::u16string Text;
    EFI_INPUT_KEY Key;
    // The limit of 64 keeps a console that never runs dry from hanging the test.
    while (Text.size() < 64 && gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS) {
      Text += Key.UnicodeChar;
    }
    return Text;
  }

  // The checksum of a UEFI table is computed with its own field set to zero. The stored value is
  // put back before the comparison, so the check leaves the table as it found it.
  static bool TableCrcIsRight() {
    UINT32 Stored = gST->Hdr.CRC32;
    gST->Hdr.CRC32 = 0;
    UINT32 Crc = 0;
    gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
    gST->Hdr.CRC32 = Stored;
    return Crc == Stored;
  }

  // Compares against what the last Apply saved, so it means something only after an Apply. Tests
  // use it after refusals too, which requires a refused Apply to fill in the saved values as well.
  bool NothingRedirected() {
    return Params()->StdIn == OldIn && Params()->StdOut == OldOut && Params()->StdErr == OldErr &&
           gST->ConIn == Saved.ConIn && gST->ConOut == Saved.ConOut && gST->StdErr == Saved.StdErr;
  }

  std::vector<CHAR16> Buffer;
  SHELL_FILE_HANDLE OldIn = nullptr, OldOut = nullptr, OldErr = nullptr;
  SAVED_CONSOLES Saved = {};
};

enum class Where { Output, Error };

struct WriteCase {
  std::u16string Token;
  Where Stream;
  std::optional<std::string> Before;  // the file's bytes before, when it exists
  std::string After;
};

TEST_F(Redirection, EveryFileTokenWritesItsEncodingAndMode) {
  const WriteCase Cases[] = {
      {u" > ", Where::Output, std::nullopt, Ucs2Bytes(u"hi!", true)},
      {u" > ", Where::Output, Ucs2Bytes(u"a long old text", true), Ucs2Bytes(u"hi!", true)},
      {u" 1> ", Where::Output, std::nullopt, Ucs2Bytes(u"hi!", true)},
      {u" >a ", Where::Output, std::string("older"), "hi!"},
      {u" 1>a ", Where::Output, std::nullopt, "hi!"},
      {u" >> ", Where::Output, Ucs2Bytes(u"ab", true), Ucs2Bytes(u"abhi!", true)},
      {u" >> ", Where::Output, std::nullopt, Ucs2Bytes(u"hi!", true)},
      {u" 1>> ", Where::Output, Ucs2Bytes(u"ab", true), Ucs2Bytes(u"abhi!", true)},
      {u" >>a ", Where::Output, std::string("ab"), "abhi!"},
      {u" 1>>a ", Where::Output, std::string("ab"), "abhi!"},
      {u" 2> ", Where::Error, std::nullopt, Ucs2Bytes(u"hi!", true)},
      {u" 2>a ", Where::Error, std::string("older"), "hi!"},
      {u" 2>> ", Where::Error, Ucs2Bytes(u"ab", true), Ucs2Bytes(u"abhi!", true)},
  };
  int Number = 0;
  // Each case sends "hi" through the protocol's handle and "!" through the system table's console.
  // Both must reach the same target in that order, which gives "hi!". Appending to a tagged "ab"
  // gives one tag and "abhi!", with no second tag in the middle.
  for (const WriteCase &Case : Cases) {
    // A new name per case keeps one case's output from becoming the next one's earlier content.
    std::string Name = "out" + std::to_string(Number++) + ".txt";
    SCOPED_TRACE(std::string(Case.Token.begin(), Case.Token.end()) + Name);
    if (Case.Before) {
      WriteFile(Name, *Case.Before);
    }
    // The number of pool buffers is taken before Apply and compared after Undo, so a wrapper or
    // name that isn't released shows up in the case that lost it.
    size_t Pool = PoolBuffers();
    // The "-b" after the file name doesn't survive: the line is cut at the token, and "cmd -x >
    // out0.txt -b" leaves "cmd -x".
    ASSERT_EQ(Apply(u"cmd -x" + Case.Token + std::u16string(Name.begin(), Name.end()) + u" -b"), EFI_SUCCESS);
    EXPECT_EQ(Shortened(), u"cmd -x");
    EXPECT_TRUE(TableCrcIsRight());
    if (Case.Stream == Where::Output) {
      EXPECT_NE(Params()->StdOut, OldOut);
      EXPECT_NE(gST->ConOut, Saved.ConOut);
      EXPECT_EQ(WriteText(Params()->StdOut, u"hi"), EFI_SUCCESS);
      EXPECT_EQ(gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"!")), EFI_SUCCESS);
    } else {
      EXPECT_NE(Params()->StdErr, OldErr);
      EXPECT_NE(gST->StdErr, Saved.StdErr);
      EXPECT_EQ(WriteText(Params()->StdErr, u"hi"), EFI_SUCCESS);
      EXPECT_EQ(gST->StdErr->OutputString(gST->StdErr, const_cast<CHAR16 *>(u"!")), EFI_SUCCESS);
    }
    EXPECT_EQ(Undo(), EFI_SUCCESS);
    EXPECT_TRUE(NothingRedirected());
    EXPECT_EQ(PoolBuffers(), Pool);
    // The contents are compared after Undo, when the redirection no longer holds the file. A
    // replaced file must have lost its old tail: "older" becomes "hi!", not "hi!er".
    EXPECT_EQ(ReadHostFile(Name), Case.After);
  }
}

struct VariableCase {
  std::u16string Token;
  Where Stream;
  std::optional<std::u16string> Before;
  std::u16string After;
};

TEST_F(Redirection, EveryVariableTokenReplacesOrAppends) {
  const VariableCase Cases[] = {
      {u" >v ", Where::Output, std::nullopt, u"hi!"},  {u" >v ", Where::Output, u"old", u"hi!"},
      {u" 1>v ", Where::Output, u"old", u"hi!"},       {u" >>v ", Where::Output, u"ab", u"abhi!"},
      {u" >>v ", Where::Output, std::nullopt, u"hi!"}, {u" 1>>v ", Where::Output, u"ab", u"abhi!"},
      {u" 2>v ", Where::Error, u"old", u"hi!"},        {u" 2>>v ", Where::Error, u"ab", u"abhi!"},
  };
  int Number = 0;
  for (const VariableCase &Case : Cases) {
    std::string Narrow = "var" + std::to_string(Number++);
    std::u16string Name(Narrow.begin(), Narrow.end());
    SCOPED_TRACE(std::string(Case.Token.begin(), Case.Token.end()) + Narrow);
    if (Case.Before) {
      StoreVariable(Name, *Case.Before, true);
    }
    ASSERT_EQ(Apply(u"echo hi" + Case.Token + Name), EFI_SUCCESS);
    EXPECT_EQ(Shortened(), u"echo hi");
    // The handle and the console are two ways to the same variable, so "hi" by one and "!" by the
    // other have to add up to a single value.
    SHELL_FILE_HANDLE Handle = Case.Stream == Where::Output ? Params()->StdOut : Params()->StdErr;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Case.Stream == Where::Output ? gST->ConOut : gST->StdErr;
    EXPECT_EQ(WriteText(Handle, u"hi"), EFI_SUCCESS);
    EXPECT_EQ(Console->OutputString(Console, const_cast<CHAR16 *>(u"!")), EFI_SUCCESS);
    EXPECT_EQ(Undo(), EFI_SUCCESS);
    EXPECT_TRUE(NothingRedirected());
    UINT32 Attributes = 0;
    EXPECT_EQ(StoredVariable(Name, &Attributes), Case.After);
    // Exactly this one attribute means that the variable is volatile: output sent to a variable
    // doesn't outlast a reset.
    EXPECT_EQ(Attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS));
    // The shell's own lookup must know the new value too, not just the variable store.
    EXPECT_EQ(std::u16string(gShellProtocol->GetEnv(Name.c_str())), Case.After);
  }
}

TEST_F(Redirection, ReplacingAVariableThatGetsNoOutputLeavesNothingStale) {
  StoreVariable(u"quiet", u"old", true);
  // Nothing is written between Apply and Undo. The old value must go all the same, or a script
  // would take "old" for this command's output.
  ASSERT_EQ(Apply(u"cmd >v quiet"), EFI_SUCCESS);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(StoredVariable(u"quiet"), std::nullopt);
  EXPECT_EQ(gShellProtocol->GetEnv(u"quiet"), nullptr);
}

TEST_F(Redirection, InputTokensDeliverTheTextWithoutTheTag) {
  struct InputCase {
    std::u16string Token;
    std::string Bytes;
    std::u16string Keys;
    bool Ascii;
  };
  const InputCase Cases[] = {
      {u" < ", Ucs2Bytes(u"ab", true), u"ab", false},
      {u" < ", Ucs2Bytes(u"cd", false), u"cd", false},
      {u" <a ", "xyz", u"xyz", true},
  };
  int Number = 0;
  for (const InputCase &Case : Cases) {
    std::string Name = "in" + std::to_string(Number++) + ".txt";
    SCOPED_TRACE(Name);
    WriteFile(Name, Case.Bytes);
    size_t Pool = PoolBuffers();
    // The second file has no tag and is still read as two-byte text, because the plain token
    // decides the format. Only the "a" form reads single bytes, and the global flag has to follow
    // each case.
    ASSERT_EQ(Apply(u"type" + Case.Token + std::u16string(Name.begin(), Name.end())), EFI_SUCCESS);
    EXPECT_EQ(gAsciiInputRedirected, Case.Ascii);
    EXPECT_NE(Params()->StdIn, OldIn);
    EXPECT_EQ(Keys(), Case.Keys);
    EXPECT_EQ(Undo(), EFI_SUCCESS);
    EXPECT_TRUE(NothingRedirected());
    EXPECT_EQ(PoolBuffers(), Pool);
  }

  // The standard input handle reads the same text, also without the tag.
  WriteFile("tagged.txt", Ucs2Bytes(u"ef", true));
  ASSERT_EQ(Apply(u"type < tagged.txt"), EFI_SUCCESS);
  CHAR16 Read[8] = {};
  UINTN Size = sizeof(Read);
  // Size goes in as the buffer's 16 bytes and comes back as the bytes read. The file holds 6, of
  // which 2 are the tag, so 4 remain for "ef".
  EXPECT_EQ(gShellProtocol->ReadFile(Params()->StdIn, &Size, Read), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Read, Size / sizeof(CHAR16)), u"ef");
  EXPECT_EQ(Undo(), EFI_SUCCESS);

  StoreVariable(u"source", u"abc", true);
  size_t Pool = PoolBuffers();
  ASSERT_EQ(Apply(u"type <v source"), EFI_SUCCESS);
  CHAR16 Value[8] = {};
  Size = sizeof(Value);
  // A variable is delivered without a terminator: "abc" arrives as 6 bytes.
  EXPECT_EQ(gShellProtocol->ReadFile(Params()->StdIn, &Size, Value), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Value, Size / sizeof(CHAR16)), u"abc");
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_TRUE(NothingRedirected());
  EXPECT_EQ(PoolBuffers(), Pool);
}

TEST_F(Redirection, RefusalsPrintTheirMessageAndOpenNothing) {
  WriteFile("plain.txt", "no tag");
  WriteFile("tagged.txt", Ucs2Bytes(u"t", true));
  WriteFile("in.txt", Ucs2Bytes(u"i", true));
  WriteFile("empty.txt", "");
  StoreVariable(u"kept", u"stay", false);
  const std::string Redundant = "Redundant redirection specified.";
  const std::string Unable = "Unable to redirect file.";
  struct RefusalCase {
    std::u16string Line;
    EFI_STATUS Status;
    const std::string &Message;
    const char *NotCreated;  // a file that must not appear, or nullptr
  };
  // Repeating the very same token is redundant and gives EFI_NOT_FOUND, whereas two different
  // tokens for one stream, such as ">" and "1>", are refused as invalid. Names are compared
  // without regard to case, for files and variables alike. Appending needs a matching format, and
  // an empty file fails because it has no tag.
  const RefusalCase Cases[] = {
      {u"ls > a.txt > b.txt", EFI_NOT_FOUND, Redundant, "a.txt"},
      {u"ls 2> a.txt x 2> b.txt", EFI_NOT_FOUND, Redundant, "b.txt"},
      {u"ls > a.txt 1> b.txt", EFI_INVALID_PARAMETER, Unable, "a.txt"},
      {u"ls > same.txt 2> SAME.txt", EFI_INVALID_PARAMETER, Unable, "same.txt"},
      {u"ls > same.txt < same.txt", EFI_INVALID_PARAMETER, Unable, "same.txt"},
      {u"ls > file.txt >v var", EFI_INVALID_PARAMETER, Unable, "file.txt"},
      {u"ls 2> file.txt 2>v var", EFI_INVALID_PARAMETER, Unable, "file.txt"},
      {u"ls < in.txt <v kept", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >v x <v X", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >v kept", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >>v kept", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls 2>v kept", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >v cwd", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >>v LastError", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls 2>v uefiversion", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"connect -r > log.txt", EFI_INVALID_PARAMETER, Unable, "log.txt"},
      {u"ls >> plain.txt", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls 2>> plain.txt", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >>a tagged.txt", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls >> empty.txt", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls > \"\"", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls <v missing", EFI_INVALID_PARAMETER, Unable, nullptr},
      {u"ls < missing.txt", EFI_NOT_FOUND, Unable, nullptr},
  };
  for (const RefusalCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Line.begin(), Case.Line.end()));
    // The transcript keeps growing over the cases, so only the part after this position belongs to
    // the current one.
    size_t Seen = Transcript().size();
    size_t Pool = PoolBuffers();
    EXPECT_EQ(Apply(Case.Line), Case.Status);
    std::string Printed = Transcript().substr(Seen);
    EXPECT_NE(Printed.find(Case.Message), std::string::npos) << Printed;
    // Message is a reference, so comparing its address tells which of the two texts was expected;
    // the other one must not be printed.
    EXPECT_EQ(Printed.find(&Case.Message == &Redundant ? Unable : Redundant), std::string::npos) << Printed;
    EXPECT_TRUE(NothingRedirected());
    if (Case.NotCreated != nullptr) {
      EXPECT_FALSE(Exists(Case.NotCreated));
    }
    // Undo has to succeed after a refusal as well, so a caller can run it without asking how Apply
    // ended.
    EXPECT_EQ(Undo(), EFI_SUCCESS);
    EXPECT_EQ(PoolBuffers(), Pool);
  }
  // A refused append must not have touched the file, and a refused write must not have changed the
  // persistent variable.
  EXPECT_EQ(ReadHostFile("plain.txt"), "no tag");
  EXPECT_EQ(StoredVariable(u"kept"), u"stay");
}

TEST_F(Redirection, NonestingIsWritableOnlyUnderNonest) {
  // The name is reserved like the other shell variables until the switch is set. The same line is
  // then tried again with nothing else changed.
  EXPECT_EQ(Apply(u"echo 1 >v NoNesting"), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(NothingRedirected());
  EXPECT_EQ(Undo(), EFI_SUCCESS);

  ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest = 1;
  ASSERT_EQ(Apply(u"echo 1 >v NoNesting"), EFI_SUCCESS);
  EXPECT_EQ(WriteText(Params()->StdOut, u"1"), EFI_SUCCESS);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(StoredVariable(u"NoNesting"), u"1");
}

TEST_F(Redirection, TokensInsideQuotesOrWithoutBlanksAreArguments) {
  // A token needs a blank on both sides: ">out.txt" lacks the one after it, "ls>" the one before.
  // Such lines succeed and stay whole, so the command gets the text as arguments.
  const std::u16string Lines[] = {u"echo \"a > b\"", u"ls >out.txt", u"ls> out.txt"};
  for (const std::u16string &Line : Lines) {
    SCOPED_TRACE(std::string(Line.begin(), Line.end()));
    EXPECT_EQ(Apply(Line), EFI_SUCCESS);
    EXPECT_EQ(Shortened(), Line);
    EXPECT_TRUE(NothingRedirected());
    EXPECT_EQ(Undo(), EFI_SUCCESS);
  }
  EXPECT_FALSE(Exists("out.txt"));
}

TEST_F(Redirection, QuotedTargetNamesMayHoldBlanks) {
  ASSERT_EQ(Apply(u"echo hi > \"two words.txt\" -x"), EFI_SUCCESS);
  EXPECT_EQ(Shortened(), u"echo hi");
  EXPECT_EQ(WriteText(Params()->StdOut, u"q"), EFI_SUCCESS);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile("two words.txt"), Ucs2Bytes(u"q", true));
}

TEST_F(Redirection, TheNullFileTakesOutputWithoutATag) {
  // The stream does change here, unlike in the refusals, and writes to it succeed, but no file of
  // that name may appear on the volume. Both spellings are tried, in either case for the shorter
  // one.
  for (const std::u16string Line : {u"echo hi > NUL", u"echo hi >> nul", u"echo hi >a NULL"}) {
    SCOPED_TRACE(std::string(Line.begin(), Line.end()));
    ASSERT_EQ(Apply(Line), EFI_SUCCESS);
    EXPECT_NE(Params()->StdOut, OldOut);
    EXPECT_EQ(WriteText(Params()->StdOut, u"hi"), EFI_SUCCESS);
    EXPECT_EQ(Undo(), EFI_SUCCESS);
  }
  EXPECT_FALSE(Exists("NUL"));
  EXPECT_FALSE(Exists("nul"));
  EXPECT_FALSE(Exists("NULL"));
}

TEST_F(Redirection, UndoRestoresStreamsConsolesAndTheTableCrc) {
  WriteFile("in.txt", Ucs2Bytes(u"z", true));
  SHELL_FILE_HANDLE In = Params()->StdIn, Out = Params()->StdOut, Err = Params()->StdErr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut, *StdErr = gST->StdErr;
  EFI_HANDLE InHandle = gST->ConsoleInHandle, OutHandle = gST->ConsoleOutHandle, ErrHandle = gST->StandardErrorHandle;

  size_t Pool = PoolBuffers();
  // All three streams are redirected at once, so the console handles must change together with the
  // interfaces, and the checksum has to cover all of it.
  ASSERT_EQ(Apply(u"cmd > o.txt 2> e.txt < in.txt"), EFI_SUCCESS);
  EXPECT_EQ(Saved.ConIn, ConIn);
  EXPECT_EQ(Saved.ConOut, ConOut);
  EXPECT_EQ(Saved.StdErr, StdErr);
  EXPECT_NE(gST->ConIn, ConIn);
  EXPECT_NE(gST->ConOut, ConOut);
  EXPECT_NE(gST->StdErr, StdErr);
  EXPECT_NE(gST->ConsoleInHandle, InHandle);
  EXPECT_NE(gST->ConsoleOutHandle, OutHandle);
  EXPECT_NE(gST->StandardErrorHandle, ErrHandle);
  EXPECT_TRUE(TableCrcIsRight());

  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(Params()->StdIn, In);
  EXPECT_EQ(Params()->StdOut, Out);
  EXPECT_EQ(Params()->StdErr, Err);
  EXPECT_EQ(gST->ConIn, ConIn);
  EXPECT_EQ(gST->ConOut, ConOut);
  EXPECT_EQ(gST->StdErr, StdErr);
  EXPECT_EQ(gST->ConsoleInHandle, InHandle);
  EXPECT_EQ(gST->ConsoleOutHandle, OutHandle);
  EXPECT_EQ(gST->StandardErrorHandle, ErrHandle);
  EXPECT_TRUE(TableCrcIsRight());
  EXPECT_EQ(PoolBuffers(), Pool);
  // The command wrote nothing, yet both files hold the tag: it is written when the file is opened
  // for output, not with the first text.
  EXPECT_EQ(ReadHostFile("o.txt"), Ucs2Bytes(u"", true));
  EXPECT_EQ(ReadHostFile("e.txt"), Ucs2Bytes(u"", true));

  SHELL_FILE_HANDLE Dummy = nullptr;
  // Buffer still holds a usable line from above, so the refusals come from the null arguments
  // alone.
  EXPECT_EQ(ApplyRedirections(nullptr, Buffer.data(), &Dummy, &Dummy, &Dummy, &Saved), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ApplyRedirections(Params(), Buffer.data(), &Dummy, nullptr, &Dummy, &Saved), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ApplyRedirections(Params(), Buffer.data(), &Dummy, &Dummy, &Dummy, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UndoRedirections(Params(), &Dummy, &Dummy, nullptr, &Saved), EFI_INVALID_PARAMETER);
  // A null line is no error: the current streams are saved and nothing is redirected.
  EXPECT_EQ(ApplyRedirections(Params(), nullptr, &OldIn, &OldOut, &OldErr, &Saved), EFI_SUCCESS);
  EXPECT_TRUE(NothingRedirected());
}

TEST_F(Redirection, APipeSuppliesStreamsAndForbidsRedirectingThem) {
  WriteFile("in.txt", Ucs2Bytes(u"i", true));
  SPLIT_LIST Split = {};
  Split.SplitStdIn = CreateMemFile(TRUE);
  ASSERT_NE(Split.SplitStdIn, nullptr);
  // Split lives on this function's stack but is linked into the shell's own list, so it must be
  // taken out again before the test returns.
  InsertNodeAtHead(&ShellInfoObject.SplitList.Link, &Split.Link);

  ASSERT_EQ(Apply(u"right"), EFI_SUCCESS);
  EXPECT_EQ(Params()->StdIn, Split.SplitStdIn);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(Params()->StdIn, OldIn);
  // Still open: the pipe closes its own file.
  EXPECT_EQ(WriteText(Split.SplitStdIn, u"x"), EFI_SUCCESS);

  // Only the input comes from the pipe so far, as for the last segment of a line. Redirecting
  // input is refused, while output is still free to go to a file.
  EXPECT_EQ(Apply(u"right < in.txt"), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(NothingRedirected());
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(Apply(u"right > fine.txt"), EFI_SUCCESS);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_TRUE(Exists("fine.txt"));

  // With both ends set, the entry looks like a middle segment. Every output form is now refused,
  // but standard error isn't part of the pipe and can still be redirected.
  Split.SplitStdOut = CreateMemFile(TRUE);
  ASSERT_NE(Split.SplitStdOut, nullptr);
  for (const std::u16string Line : {u"left > o.txt", u"left >v x", u"left >>a o.txt"}) {
    SCOPED_TRACE(std::string(Line.begin(), Line.end()));
    EXPECT_EQ(Apply(Line), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(NothingRedirected());
    EXPECT_EQ(Undo(), EFI_SUCCESS);
  }
  EXPECT_FALSE(Exists("o.txt"));
  ASSERT_EQ(Apply(u"left 2> e.txt"), EFI_SUCCESS);
  EXPECT_EQ(Params()->StdOut, Split.SplitStdOut);
  EXPECT_EQ(Undo(), EFI_SUCCESS);
  EXPECT_EQ(Params()->StdOut, OldOut);

  // The entry is unlinked before its files are closed, so the list never offers a closed handle.
  RemoveListNode(&Split.Link);
  gShellProtocol->CloseFile(Split.SplitStdIn);
  gShellProtocol->CloseFile(Split.SplitStdOut);
}

TEST_F(Redirection, TheUnicodeTagIsWrittenAndRecognised) {
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"new.txt", &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  EXPECT_EQ(WriteUnicodeTag(File), EFI_SUCCESS);
  // The test leaves the position where it was.
  EXPECT_EQ(HasUnicodeTag(u"new.txt"), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ(gShellProtocol->GetFilePosition(File, &Position), EFI_SUCCESS);
  // The tag takes 2 bytes, so the position stands right behind it, where the text would start.
  EXPECT_EQ(Position, 2u);
  gShellProtocol->CloseFile(File);
  // The tag is 0xFEFF stored low byte first, which gives FF FE in the file.
  EXPECT_EQ(ReadHostFile("new.txt"), std::string("\xFF\xFE"));

  WriteFile("plain.txt", "ab");
  WriteFile("short.txt", "\xFF");
  WriteFile("swapped.txt", "\xFE\xFF");
  // A file without the tag gives the same status whether its bytes differ, come in the wrong order
  // or are too few. Only a file that can't be opened is told apart.
  EXPECT_EQ(HasUnicodeTag(u"plain.txt"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(HasUnicodeTag(u"short.txt"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(HasUnicodeTag(u"swapped.txt"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(HasUnicodeTag(u"missing.txt"), EFI_NOT_FOUND);
}

TEST_F(Redirection, NameReadersAndQuoteBlankingWorkInPlace) {
  struct TextCase {
    std::u16string Text;
    std::optional<std::u16string> File;
    std::optional<std::u16string> Variable;
  };
  const TextCase Cases[] = {
      {u"a.txt -b", u"a.txt", u"a.txt"}, {u"  x y", u"x", u"x"},
      {u"\"a b\" c", u"a b", u"a b"},    {u"\"open", u"open", u"open"},
      {u"%v% x", u"%v%", u"v"},          {u"%v", u"%v", u"v"},
      {u"", std::nullopt, std::nullopt}, {u"\"\"", std::nullopt, std::nullopt},
      {u"%%", u"%%", std::nullopt},
  };
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    // Both readers end the name by writing into the text, so each one gets its own copy.
    std::u16string ForFile = Case.Text, ForVariable = Case.Text;
    CHAR16 *File = ReadRedirectFileName(ForFile.data());
    CHAR16 *Variable = ReadRedirectVariableName(ForVariable.data());
    EXPECT_EQ(File == nullptr ? std::nullopt : std::optional<std::u16string>(File), Case.File);
    // A file name keeps its percent signs, while a variable name loses them: "%v%" gives "v". For
    // "%%" nothing is left, and the result is null, as it is for empty text and empty quotes.
    EXPECT_EQ(Variable == nullptr ? std::nullopt : std::optional<std::u16string>(Variable), Case.Variable);
  }

  const std::pair<std::u16string, std::u16string> Blanked[] = {
      {u"a \"b c\" d", u"a \"   \" d"},
      {u"^\"x y\"", u"^\"x y\""},
      {u"\"a^\"b\" c", u"\" ^\" \" c"},
      {u"\"unclosed > x", u"\"" + std::u16string(12, u' ')},
  };
  // Blanking keeps the length, so a token found in the blanked line stands at the same place in
  // the original. An escaped quote neither opens nor closes a stretch and stays as it is: in
  // "a^"b" only a and b turn into blanks. An unclosed quote blanks the 12 characters up to the
  // end.
  for (const auto &[Before, After] : Blanked) {
    std::u16string Line = Before;
    EXPECT_EQ(BlankQuotedText(Line.data()), EFI_SUCCESS);
    EXPECT_EQ(Line, After);
  }
}

}  // namespace
