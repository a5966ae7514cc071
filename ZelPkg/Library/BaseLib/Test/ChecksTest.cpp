// Contract checks of the base library: each violation is an assertion report
// on the serial port, after which the image stops (here: the machine ends
// the run).
#include <HostPkg/FirmwareTestMachine.h>

using MachineTest = FirmwareMachineTest;

#include <functional>
#include <string>
#include <vector>

#include <Library/BaseLib.h>

namespace {

// Breaks the library's preconditions one call at a time and matches the report each break leaves
// on the serial port. A table pairs every call with the source file and the piece of expression
// its report must contain; one loop gives each call a fresh machine, expects the machine to end,
// then searches the log. The other tests hold the opposite side: valid calls leave no report, and
// lists linked by hand probe the list check at its limit, one node past it, and on a ring that
// misses the head.
struct CheckCase {
  const char *Name;
  std::function<void()> Call;
  const char *File;        // source file named in the report
  const char *Expression;  // part of the checked expression's text
};

class BaseLibChecks : public MachineTest {};

TEST_F(BaseLibChecks, EachViolationIsReportedAndStopsTheImage) {
  alignas(2) static CHAR16 Text[] = u"abc";
  // One character past the limit of 1000000. These objects are static so that lambdas without a
  // capture can name them.
  static const std::u16string TooLong(1000001, u'a');
  static const std::string AsciiTooLong(1000001, 'a');
  // Text is aligned to 2, so the address one byte further is certain to be odd.
  const CHAR16 *Misaligned = (const CHAR16 *)((UINT8 *)Text + 1);
  static LIST_ENTRY Lone;
  static LIST_ENTRY Broken;

  // File is where the failing check sits, which need not be where the called function is: the
  // number parsers evaluate StrSize or AsciiStrSize inside their own ASSERT, so a bad pointer is
  // reported from String.cpp before any digit is read.
  const CheckCase Cases[] = {
      {"StrLen of a misaligned string", [&] { StrLen(Misaligned); }, "String.cpp", "(UINTN)String &"},
      {"StrLen of NULL", [] { StrLen(nullptr); }, "String.cpp", "String != "},
      {"StrLen past the limit", [] { StrLen(TooLong.c_str()); }, "String.cpp", "Length < "},
      {"AsciiStrLen past the limit", [] { AsciiStrLen(AsciiTooLong.c_str()); }, "String.cpp", "Length < "},
      {"StrSize of a misaligned string", [&] { StrSize(Misaligned); }, "String.cpp", "(UINTN)String &"},
      {"StrCmp with NULL", [] { StrCmp(nullptr, u"a"); }, "String.cpp", "String != "},
      {"StrnCmp with a length past the limit", [] { StrnCmp(u"a", u"a", 1000001); }, "String.cpp", "Length <= "},
      {"StrStr in NULL", [] { StrStr(nullptr, u"a"); }, "String.cpp", "String != "},
      {"StrnLenS of a misaligned string", [&] { StrnLenS(Misaligned, 3); }, "String.cpp", "(UINTN)String &"},
      {"StrDecimalToUintn of NULL", [] { StrDecimalToUintn(nullptr); }, "String.cpp", "String != "},
      {"StrHexToUint64 of a misaligned string", [&] { StrHexToUint64(Misaligned); }, "String.cpp", "(UINTN)String &"},
      {"AsciiStrHexToUintn of NULL", [] { AsciiStrHexToUintn(nullptr); }, "String.cpp", "String != "},
      {"StrCpyS into a misaligned buffer", [&] { StrCpyS((CHAR16 *)Misaligned, 2, u"a"); }, "SafeString.cpp",
       "(UINTN)Destination &"},
      {"UnicodeStrToAsciiStrS of a misaligned source",
       [&] {
         // The destination is valid, which leaves the source's alignment as the only broken rule.
         CHAR8 Out[4];
         UnicodeStrToAsciiStrS(Misaligned, Out, 4);
       },
       "SafeString.cpp", "(UINTN)Source &"},
      {"DivU64x32 by 0", [] { DivU64x32(1, 0); }, "Math64.cpp", "Divisor != 0"},
      {"ModU64x32 by 0", [] { ModU64x32(1, 0); }, "Math64.cpp", "Divisor != 0"},
      {"DivU64x32Remainder by 0", [] { DivU64x32Remainder(1, 0, nullptr); }, "Math64.cpp", "Divisor != 0"},
      {"DivU64x64Remainder by 0", [] { DivU64x64Remainder(1, 0, nullptr); }, "Math64.cpp", "Divisor != 0"},
      {"LShiftU64 by 64", [] { LShiftU64(1, 64); }, "Math64.cpp", "Count < 64"},
      {"RShiftU64 by 64", [] { RShiftU64(1, 64); }, "Math64.cpp", "Count < 64"},
      {"ReadUnaligned32 of NULL", [] { ReadUnaligned32(nullptr); }, "Unaligned.cpp", "Buffer != "},
      {"WriteUnaligned64 to NULL", [] { WriteUnaligned64(nullptr, 1); }, "Unaligned.cpp", "Buffer != "},
      {"InitializeListHead of NULL", [] { InitializeListHead(nullptr); }, "LinkedList.cpp", "ListHead != "},
      {"RemoveListNode of a lone head",
       [] {
         // Linking the head to itself first makes the empty list the reason for the refusal, not
         // unset links.
         InitializeListHead(&Lone);
         RemoveListNode(&Lone);
       },
       "LinkedList.cpp", "!IsListEmpty(Entry)"},
      {"GetFirstNode of a head without links",
       [] {
         // BackLink is set to a valid entry so that the null ForwardLink is the only link to
         // complain about.
         Broken.ForwardLink = nullptr;
         Broken.BackLink = &Broken;
         GetFirstNode(&Broken);
       },
       "LinkedList.cpp", "List->ForwardLink != "},
  };
  for (const auto &Case : Cases) {
    // The violation of the previous case ended its machine, so every case needs a new one. The
    // searches below cover the whole log and cannot tell one case's report from another's.
    Restart();
    EXPECT_THROW(Case.Call(), Host::MachineTerminated) << Case.Name;
    const std::string &Log = SerialLog();
    EXPECT_NE(Log.find("ASSERT [BaseLibTest] "), std::string::npos) << Case.Name << "\n" << Log;
    EXPECT_NE(Log.find(std::string(Case.File) + "("), std::string::npos) << Case.Name << "\n" << Log;
    EXPECT_NE(Log.find(Case.Expression), std::string::npos) << Case.Name << "\n" << Log;
  }
}

TEST_F(BaseLibChecks, ValidCallsReportNothing) {
  LIST_ENTRY Head, Node;
  InitializeListHead(&Head);
  InsertNodeAtTail(&Head, &Node);
  // Node still links to Head, so removing the only node is allowed, unlike removing the lone head
  // in the table above.
  RemoveListNode(&Node);
  StrLen(u"abc");
  StrHexToUintn(u"0x10");
  DivU64x32(1, 1);
  // 63 is the largest accepted count; the table above has 64 refused.
  LShiftU64(1, 63);
  EXPECT_EQ(SerialLog().find("ASSERT"), std::string::npos) << SerialLog();
}

// Nodes linked directly, so that building a long list costs no walks.
std::vector<LIST_ENTRY> LinkedNodes(LIST_ENTRY &Head, size_t Count) {
  // The links point into this vector's storage, so it gets its full size at once. Returning it
  // keeps the elements where they are, but a caller must neither grow it nor let it die while Head
  // is in use.
  std::vector<LIST_ENTRY> Nodes(Count);
  LIST_ENTRY *Previous = &Head;
  for (auto &Node : Nodes) {
    Previous->ForwardLink = &Node;
    Node.BackLink = Previous;
    Previous = &Node;
  }
  // Closes the ring. With Count 0, Previous is still Head, which then links to itself as an empty
  // list.
  Previous->ForwardLink = &Head;
  Head.BackLink = Previous;
  return Nodes;
}

TEST_F(BaseLibChecks, AListOf999998NodesPassesAndOneMoreFails) {
  LIST_ENTRY Head;
  // 999998 nodes and the head make a ring of 999999 entries; the extra node below makes it
  // 1000000, which must fail.
  std::vector<LIST_ENTRY> Nodes = LinkedNodes(Head, 999998);
  EXPECT_EQ(GetFirstNode(&Head), &Nodes.front());
  EXPECT_TRUE(IsNodeAtEnd(&Head, &Nodes.back()));
  EXPECT_EQ(SerialLog().find("ASSERT"), std::string::npos);

  LIST_ENTRY Extra;
  InsertNodeAtTail(&Head, &Extra);  // checked before it grows the list
  EXPECT_THROW(IsListEmpty(&Head), Host::MachineTerminated);
  EXPECT_NE(SerialLog().find("LinkedList.cpp("), std::string::npos) << SerialLog();
  EXPECT_NE(SerialLog().find("Count < "), std::string::npos) << SerialLog();
}

TEST_F(BaseLibChecks, AListThatLoopsWithoutReturningToItsHeadFails) {
  LIST_ENTRY Head;
  std::vector<LIST_ENTRY> Nodes = LinkedNodes(Head, 3);
  // The last node points back into the list: a walk never reaches the head.
  Nodes[2].ForwardLink = &Nodes[1];
  // The forward path runs 0, 1, 2, 1, 2 and so on, so only the count can end the walk.
  EXPECT_THROW(GetNextNode(&Head, &Nodes[0]), Host::MachineTerminated);
  EXPECT_NE(SerialLog().find("Count < "), std::string::npos) << SerialLog();
}

}  // namespace
