// The command library's shared state: the script stack, echo and the exit
// toggle, the open-file list, buffer lists, hex dumps and the map list.
#include "CommandLibFixture.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

#include <HostPkg/Console.h>
#include <HostPkg/Memory.h>

#include <cstring>

namespace {

using CommandLibStateTest = CommandLibFixture;

// The library frees these strings with FreePool, so literals will not do. The length leaves out
// the terminator, hence the added 1.
CHAR16 *PoolString(const char16_t *Text) {
  return (CHAR16 *)AllocateCopyPool((std::char_traits<char16_t>::length(Text) + 1) * sizeof(CHAR16), Text);
}

// A script as the loader builds it: arguments and numbered lines in pool.
SCRIPT_FILE *MakeScript(const char16_t *Name, std::vector<const char16_t *> Lines) {
  // Zeroed memory leaves unset fields NULL, which the discard code takes as nothing to free. After
  // a push the stack owns the script.
  SCRIPT_FILE *Script = (SCRIPT_FILE *)AllocateZeroPool(sizeof(SCRIPT_FILE));
  Script->ScriptName = PoolString(Name);
  // The count includes the slot left unset below, so freeing the arguments has to step over a
  // NULL.
  Script->Argc = 3;
  Script->Argv = (CHAR16 **)AllocateZeroPool(Script->Argc * sizeof(CHAR16 *));
  Script->Argv[0] = PoolString(Name);
  Script->Argv[2] = PoolString(u"second");  // Argv[1] stays unset
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  UINTN Number = 1;
  for (const char16_t *Text : Lines) {
    SCRIPT_COMMAND_LINE *Line = (SCRIPT_COMMAND_LINE *)AllocateZeroPool(sizeof(SCRIPT_COMMAND_LINE));
    Line->Line = Number++;
    Line->Cl = PoolString(Text);
    // Number has already moved on, so 3 means the second line. Only that line gets Data, and a
    // script of one line has none.
    Line->Data = Number == 3 ? AllocateZeroPool(24) : nullptr;
    InsertNodeAtTail(&Script->CommandList, &Line->Link);
  }
  return Script;
}

// The values are read before anything is changed, so they are the ones the library starts with.
TEST_F(CommandLibStateTest, AFreshLibraryHasEchoOnNoExitAndNoScript) {
  EXPECT_TRUE(ShellCommandEchoIsOn());
  EXPECT_FALSE(ShellCommandExitRequested());
  EXPECT_FALSE(ShellCommandGetScriptExit());
  EXPECT_EQ(ShellCommandTopScript(), nullptr);
  EXPECT_NE(gShellCollation, nullptr);
  ShellCommandSetEcho(FALSE);
  EXPECT_FALSE(ShellCommandEchoIsOn());
}

// The steps share one library state and must run in this order: the first and third raise a
// request, the second and fourth clear it.
TEST_F(CommandLibStateTest, AnExitRequestTogglesAndASecondCallClearsIt) {
  struct Step {
    BOOLEAN ScriptOnly;
    UINT64 Code;
    bool Requested;
    bool ScriptExit;
  };
  const Step Steps[] = {
      {TRUE, 5, true, true},     // exit /b 5 from a script
      {FALSE, 0, false, false},  // the script runner clears it
      {FALSE, 0x8000000000000003ull, true, false},
      {TRUE, 9, false, false},  // a clear never keeps the script-only flag
  };
  for (const Step &S : Steps) {
    ShellCommandRequestExit(S.ScriptOnly, S.Code);
    EXPECT_EQ(ShellCommandExitRequested(), S.Requested) << S.Code;
    EXPECT_EQ(ShellCommandGetScriptExit(), S.ScriptExit) << S.Code;
    // The code is stored on a clearing call too, so the last step reads back 9 although no exit is
    // pending. The third step's code has its top bit set and must come back whole.
    EXPECT_EQ(ShellCommandExitCode(), S.Code);
  }
}

// Two scripts of different length are stacked, so the pop has to uncover the outer one unharmed.
TEST_F(CommandLibStateTest, TheInnermostScriptIsOnTopAndPoppingFreesIt) {
  EXPECT_EQ(ShellCommandPushPopScript(nullptr), nullptr) << "popping an empty stack";
  SCRIPT_FILE *Outer = MakeScript(u"outer.nsh", {u"echo a", u"for %a in x", u"endfor"});
  SCRIPT_FILE *Inner = MakeScript(u"inner.nsh", {u"echo b"});
  EXPECT_EQ(ShellCommandPushPopScript(Outer), Outer);
  EXPECT_EQ(ShellCommandPushPopScript(Inner), Inner);
  EXPECT_EQ(ShellCommandTopScript(), Inner);
  // A pop returns the script it uncovers, not the one it removed. Inner is freed by this call and
  // must not be used below.
  EXPECT_EQ(ShellCommandPushPopScript(nullptr), Outer);
  EXPECT_EQ(ShellCommandTopScript(), Outer);
  // Outer stays on the stack: the destructor frees it (the sanitizer
  // would report a leak or a double free).
}

// The addresses of all buffers are gathered while the script is alive, because after the pop the
// script can no longer be read to find them.
TEST_F(CommandLibStateTest, PoppingAScriptFreesAllItHoldsIncludingLeftoverLoopVariables) {
  SCRIPT_FILE *Script = MakeScript(u"loop.nsh", {u"for %a in x y", u"echo %a", u"endfor"});
  // Ended inside its loop: the loop's variables are still listed.
  for (const char16_t *Name : {u"a", u"b"}) {
    ALIAS_ENTRY *Variable = (ALIAS_ENTRY *)AllocateZeroPool(sizeof(ALIAS_ENTRY));
    Variable->Alias = PoolString(Name);
    Variable->CommandString = PoolString(u"x");
    InsertNodeAtTail(&Script->SubstituteList, &Variable->Link);
  }
  // Argv[1] is missing from this list because it was left NULL.
  std::vector<const VOID *> Held = {Script, Script->ScriptName, Script->Argv, Script->Argv[0], Script->Argv[2]};
  for (LIST_ENTRY *Link = Script->CommandList.ForwardLink; Link != &Script->CommandList; Link = Link->ForwardLink) {
    SCRIPT_COMMAND_LINE *Line = (SCRIPT_COMMAND_LINE *)Link;
    Held.insert(Held.end(), {Line, Line->Cl});
    // A line without Data adds no entry, since a NULL would not stand for a buffer to be freed.
    if (Line->Data != nullptr) {
      Held.push_back(Line->Data);
    }
  }
  for (LIST_ENTRY *Link = Script->SubstituteList.ForwardLink; Link != &Script->SubstituteList;
       Link = Link->ForwardLink) {
    ALIAS_ENTRY *Variable = (ALIAS_ENTRY *)Link;
    Held.insert(Held.end(), {Variable, Variable->Alias, Variable->CommandString});
  }
  // The script gives 5 buffers. Its three lines give a node and a text each plus one Data, so 7.
  // The two variables give three buffers each, so 6. The check fails if a list walk missed
  // something, which would otherwise go unnoticed below.
  ASSERT_EQ(Held.size(), 5u + 7u + 6u);
  ASSERT_EQ(ShellCommandPushPopScript(Script), Script);
  // This was the only script, so the pop leaves an empty stack and returns NULL.
  EXPECT_EQ(ShellCommandPushPopScript(nullptr), nullptr);
  for (const VOID *Buffer : Held) {
    // Only the address is looked up here; the freed memory itself is not read.
    EXPECT_FALSE(Machine.Machine().Memory().IsPoolBuffer(Buffer)) << Buffer;
  }
  ShellCommandDiscardScript(nullptr);
}

TEST_F(CommandLibStateTest, OpenFilePathsAreRememberedPerHandleAndForgotten) {
  // The file objects can be empty because the library uses their addresses as handles and calls
  // nothing through them.
  EFI_FILE_PROTOCOL First{}, Second{};
  EXPECT_EQ(ShellCommandRememberFileHandle(&First, nullptr), &First);
  EXPECT_EQ(ShellCommandGetFileHandlePath(&First), nullptr) << "nothing recorded without a path";
  // The same handle is used again, this time with a path, which shows that the call without one
  // left nothing behind.
  EXPECT_EQ(ShellCommandRememberFileHandle(&First, u"fs0:\\a.txt"), &First);
  EXPECT_EQ(ShellCommandRememberFileHandle(&Second, u"fs0:\\b.txt"), &Second);
  EXPECT_EQ(Text(ShellCommandGetFileHandlePath(&First)), u"fs0:\\a.txt");
  EXPECT_EQ(Text(ShellCommandGetFileHandlePath(&Second)), u"fs0:\\b.txt");
  EXPECT_EQ(ShellCommandGetFileInterface(&Second), &Second);
  EXPECT_TRUE(ShellCommandForgetFileHandle(&First));
  // The first call removed the only record for this handle, so the second has nothing to find.
  EXPECT_FALSE(ShellCommandForgetFileHandle(&First));
  EXPECT_EQ(ShellCommandGetFileHandlePath(&First), nullptr);
  // Forgetting one handle must leave the other's record in the list.
  EXPECT_EQ(Text(ShellCommandGetFileHandlePath(&Second)), u"fs0:\\b.txt");
  // Second is freed by the destructor.
}

// A NULL list is accepted and does nothing.
TEST_F(CommandLibStateTest, FreeingABufferListEmptiesItAndKeepsTheHead) {
  ShellCommandFreeBuffers(nullptr);
  // The head lives on the stack, so the call must free the entries without freeing the head.
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  // The middle entry has no buffer, which shows that freeing goes on past it to the last one.
  for (bool WithBuffer : {true, false, true}) {
    BUFFER_LIST_ENTRY *Entry = (BUFFER_LIST_ENTRY *)AllocateZeroPool(sizeof(BUFFER_LIST_ENTRY));
    Entry->Buffer = WithBuffer ? AllocateZeroPool(16) : nullptr;
    InsertNodeAtTail(&Head, &Entry->Link);
  }
  ShellCommandFreeBuffers(&Head);
  EXPECT_TRUE(IsListEmpty(&Head));
}

// The cases cover a full row, a short row, no data, and data that runs over into a second row.
TEST_F(CommandLibStateTest, HexDumpRowsShowOffsetHexAndPrintableText) {
  std::vector<UINT8> Letters;
  // These are the letters A to P, 16 bytes, which fill exactly one row.
  for (UINT8 Byte = 0x41; Byte <= 0x50; Byte++) {
    Letters.push_back(Byte);
  }
  // 0x7A is the last byte shown as itself; 0x7B already becomes a dot, as 0x00 does.
  const UINT8 Edge[] = {0x00, 0x7A, 0x7B};
  std::vector<UINT8> Long(20);
  for (size_t Index = 0; Index < Long.size(); Index++) {
    // The 20 bytes run from 0x1E to 0x31. The first two lie below the printable range and the
    // third is a space, so the lower limit is crossed inside the row; the last four bytes make the
    // second row.
    Long[Index] = (UINT8)(0x1E + Index);
  }
  struct Case {
    UINTN Indent;
    UINTN Offset;
    std::vector<UINT8> Data;
    std::u16string Expected;
  };
  // The hex column is padded to 48 characters. Three bytes take 8 of them ("00 7A 7B"), which
  // leaves 40 spaces, and four bytes take 11. In the last case the second offset is 0xFFFFFFF8 +
  // 16, which is cut to 32 bits and shows as 00000008.
  const Case Cases[] = {
      {2, 0x10, Letters, u"  00000010: 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*\r\n"},
      {0, 0, {Edge, Edge + 3}, u"00000000: 00 7A 7B" + std::u16string(48 - 8, u' ') + u" *.z.*\r\n"},
      {0, 0, {}, u""},
      {1, 0xFFFFFFF8, Long,
       u" FFFFFFF8: 1E 1F 20 21 22 23 24 25-26 27 28 29 2A 2B 2C 2D  *.. !\"#$%&'()*+,-*\r\n"
       u" 00000008: 2E 2F 30 31" +
           std::u16string(48 - 11, u' ') + u" *./01*\r\n"},
  };
  for (const Case &C : Cases) {
    // The dump takes this text over: each appended row frees the previous text and makes a longer
    // one. It is made anew for each case for that reason. With no data the same text comes back
    // unchanged.
    CHAR16 *Prefix = PoolString(u"head\r\n");
    std::u16string Dump = TakePool(ShellCommandHexDumpToText(Prefix, C.Indent, C.Offset, C.Data.size(), C.Data.data()));
    EXPECT_EQ(Dump, u"head\r\n" + C.Expected) << C.Offset;
  }
  // With no rows the starting text is returned as it is, here NULL, and the NULL data pointer is
  // not read.
  EXPECT_EQ(ShellCommandHexDumpToText(nullptr, 0, 0, 0, nullptr), nullptr) << "nothing to dump, nothing made";
}

TEST_F(CommandLibStateTest, APrintedHexDumpShowsTheSameRowsOnTheConsole) {
  const UINT8 Data[] = {0x41, 0x42, 0x00, 0x7B, 0x20};
  // Remembering the size lets the test look only at what the two calls below print.
  size_t Before = Machine.Machine().Console().Transcript().size();
  ShellCommandPrintHexDump(3, 0x20, sizeof(Data), Data);
  // A size of 0 prints nothing, so the text compared below must hold the single row of the first
  // call.
  ShellCommandPrintHexDump(3, 0x20, 0, Data);
  std::string Shown = Machine.Machine().Console().Transcript().substr(Before);
  // Five bytes take 14 characters of the 48 in the hex column. In the character column 0x00 and
  // 0x7B show as dots and 0x20 as a space.
  EXPECT_EQ(Shown, "   00000020: 41 42 00 7B 20" + std::string(48 - 14, ' ') + " *AB.. *\n")
      << "the transcript keeps line ends as new lines";
}

// Puts records of several kinds into the library, notes their addresses, runs the destructors and
// then checks that no address is still a pool buffer.
TEST_F(CommandLibStateTest, TheDestructorFreesEveryRecordTheLibraryHolds) {
  ASSERT_EQ(ShellCommandRegister(
                u"cmd", [](EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_SUCCESS; },
                []() -> CONST CHAR16 * { return u"Man"; }, 0, u"Prof", TRUE, nullptr, 0),
            EFI_SUCCESS);
  ASSERT_EQ(ShellCommandAddAlias(u"cmd", u"c"), EFI_SUCCESS);
  SCRIPT_FILE *Script = MakeScript(u"s.nsh", {u"echo"});
  ASSERT_EQ(ShellCommandPushPopScript(Script), Script);
  EFI_FILE_PROTOCOL File{};
  ASSERT_EQ(ShellCommandRememberFileHandle(&File, u"fs0:\\f"), &File);
  // These bytes are not in the pool. The map item makes its own copy, and that copy is what must
  // be freed.
  static const UINT8 Path[] = {0x01, 0x01, 6, 0, 0x00, 0x02, 0x7F, 0xFF, 4, 0};
  // FALSE leaves the shell's "path" variable out of this test.
  ASSERT_EQ(ShellCommandAddMapItem(u"m:", (const EFI_DEVICE_PATH_PROTOCOL *)Path, 0, FALSE), EFI_SUCCESS);
  // Making the item current also tests that freeing the list clears this pointer.
  gShellCurrentMapping = (SHELL_MAP_ITEM *)gShellMappings.Link.ForwardLink;

  // The head addresses are taken now because the command list's head is checked again after the
  // library has been rebuilt.
  const LIST_ENTRY *Commands = ShellCommandListHead();
  const LIST_ENTRY *Aliases = ShellCommandAliasHead();
  const COMMAND_REGISTRATION *Command = (const COMMAND_REGISTRATION *)Commands->ForwardLink;
  const ALIAS_ENTRY *Alias = (const ALIAS_ENTRY *)Aliases->ForwardLink;
  // The pointers are read here while the records still exist; after the destructors only their
  // addresses may be used.
  std::vector<const VOID *> Held = {Command,
                                    Command->CommandString,
                                    Alias,
                                    Alias->Alias,
                                    Alias->CommandString,
                                    Script,
                                    ShellCommandGetProfiles(),
                                    gShellCurrentMapping,
                                    gShellCurrentMapping->MapName,
                                    gShellCurrentMapping->DevicePath,
                                    ShellCommandGetFileHandlePath(&File)};
  RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
  for (const VOID *Buffer : Held) {
    EXPECT_FALSE(Machine.Machine().Memory().IsPoolBuffer(Buffer)) << Buffer;
  }
  EXPECT_EQ(gShellCollation, nullptr);
  // The mapping was current when it was freed, so a pointer left in place would refer to freed
  // memory.
  EXPECT_EQ(gShellCurrentMapping, nullptr);
  // Back to a constructed library for the fixture's own tear-down.
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  // Neither the profile nor the command registered above may reappear in the rebuilt library.
  EXPECT_EQ(ShellCommandGetProfiles(), nullptr);
  EXPECT_TRUE(IsListEmpty(Commands));
}

class EndOfFileTest : public CommandLibFixture {
 protected:
  // One volume is asked for so that fs0: exists. The file holds five bytes, which sets the
  // position where it ends.
  EndOfFileTest() : CommandLibFixture(1) { WriteHostFile("five.txt", "hello"); }
};

TEST_F(EndOfFileTest, TheEndIsWhereThePositionMeetsTheSizeAndThePositionStays) {
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(gShellProtocol->OpenFileByName(u"fs0:\\five.txt", &File, EFI_FILE_MODE_READ), EFI_SUCCESS);
  // 99 matches none of the positions tried, so the first pass fails if GetFilePosition does not
  // fill it in.
  UINT64 Position = 99;
  // These are the start, the last byte still unread, and the position just past it. Only 5 equals
  // the file size, so only there is the end reported.
  for (UINT64 At : {0ull, 4ull, 5ull}) {
    ASSERT_EQ(gShellProtocol->SetFilePosition(File, At), EFI_SUCCESS);
    EXPECT_EQ(ShellCommandIsEndOfFile(File), At == 5) << At;
    // The position is read back after the query, because finding the end must not move the file
    // for its caller.
    ASSERT_EQ(gShellProtocol->GetFilePosition(File, &Position), EFI_SUCCESS);
    EXPECT_EQ(Position, At) << "the position is put back";
  }
  EXPECT_EQ(gShellProtocol->CloseFile(File), EFI_SUCCESS);
}

}  // namespace
