// Printing to the console, growing pool strings and the run-time format
// check, on an in-process machine.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include <HostPkg/Console.h>
#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>

#include <Uefi.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

namespace {

class PrintOnMachine : public ::testing::Test {
 protected:
  PrintOnMachine() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  ~PrintOnMachine() override { RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable()); }

  const std::string &Transcript() { return Machine.Machine().Console().Transcript(); }
  const std::string &SerialLog() { return Machine.Machine().Serial().Log(); }

  Host::TestMachine Machine;
};

// A text output whose device fails every string: the one console state the
// machine's own console never reaches.
struct RefusingConsole {
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
    RefusingConsole *Self = reinterpret_cast<RefusingConsole *>(This);
    Self->Seen += std::u16string(String);
    Self->Calls++;
    return EFI_DEVICE_ERROR;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  std::u16string Seen;
  int Calls = 0;
  RefusingConsole() { Protocol.OutputString = OutputString; }
};

UINTN PrintTo(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, const CHAR16 *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Result = InternalPrint(Format, Console, Marker);
  va_end(Marker);
  return Result;
}

TEST_F(PrintOnMachine, PrintWritesTheFormattedTextToTheConsoleOutput) {
  EXPECT_EQ(Print(u"%s=%d %r\n", u"x", 5, EFI_NOT_FOUND), 15u);
  EXPECT_EQ(Print(u"%-4a|%05x", "ab", 0x1Fu), 10u);
  // The transcript drops the CR of each CR LF pair the engine made.
  EXPECT_EQ(Transcript(), "x=5 Not Found\nab  |0001F");
}

TEST_F(PrintOnMachine, PrintShowsAtMostTheBufferSetting) {
  std::u16string Long(PcdGet32(PcdMaxPrintBufferSize) + 40, u'a');
  Long.replace(PcdGet32(PcdMaxPrintBufferSize) - 1, 2, u"YZ");
  EXPECT_EQ(Print(u"%s", Long.c_str()), 320u);
  EXPECT_EQ(Transcript(), std::string(319, 'a') + "Y");
}

TEST_F(PrintOnMachine, NothingFormattedMeansNoConsoleCall) {
  RefusingConsole Console;
  EXPECT_EQ(PrintTo(&Console.Protocol, u""), 0u);
  EXPECT_EQ(PrintTo(&Console.Protocol, u"%.0d", 0), 0u);
  EXPECT_EQ(Console.Calls, 0);
}

TEST_F(PrintOnMachine, AConsoleThatFailsMakesTheCountZero) {
  RefusingConsole Console;
  EXPECT_EQ(PrintTo(&Console.Protocol, u"abc%d", 1), 0u);
  EXPECT_EQ(Console.Seen, u"abc1");
}

TEST_F(PrintOnMachine, CatSPrintAppendsToACopyAndLeavesTheOriginal) {
  CHAR16 *First = CatSPrint(nullptr, u"%d-%s", 5, u"x");
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(std::u16string(First), u"5-x");

  CHAR16 *Second = CatSPrint(First, u"|%g", (const EFI_GUID *)nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_EQ(std::u16string(Second), u"5-x|<null guid>");
  EXPECT_EQ(std::u16string(First), u"5-x");

  CHAR16 *Copy = CatSPrint(Second, u"");
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE(Copy, Second);
  EXPECT_EQ(std::u16string(Copy), u"5-x|<null guid>");

  CHAR16 *Empty = CatSPrint(nullptr, u"");
  ASSERT_NE(Empty, nullptr);
  EXPECT_EQ(Empty[0], 0);

  for (CHAR16 *Each : {First, Second, Copy, Empty}) {
    FreePool(Each);
  }
}

TEST_F(PrintOnMachine, CatSPrintReturnsNullWhenTheTextCannotBeAllocated) {
  // Four GiB of blanks: more than the pool gives.
  EXPECT_EQ(CatSPrint(nullptr, u"%*d", (UINTN)1 << 31, 1), nullptr);

  // A width whose size does not fit in a UINTN: computed as written it
  // wraps to a few bytes, and the text then runs past them.
  CHAR16 Existing[] = u"abcd";
  EXPECT_EQ(CatSPrint(Existing, u"%*d", ((UINTN)1 << 63) - 2, 1), nullptr);
  EXPECT_EQ(CatSPrint(nullptr, u"%*d", (UINTN)1 << 63, 1), nullptr);
  EXPECT_EQ(std::u16string(Existing), u"abcd");
}

TEST_F(PrintOnMachine, ARunTimeFormatWithAWrongArgumentSizeStopsTheMachine) {
  CHAR16 Buffer[32];
  const CHAR16 *Long = u"%lx";
  const CHAR8 *Short = "%d";
  CHAR16 Writable[] = u"%s %d";

  // Matching sizes pass the check and print.
  EXPECT_EQ(UnicodeSPrint(Buffer, sizeof(Buffer), Long, (UINT64)0x1F), 2u);
  EXPECT_EQ(std::u16string(Buffer), u"1F");
  EXPECT_EQ(SerialLog().find("ASSERT"), std::string::npos);

  EXPECT_THROW(UnicodeSPrint(Buffer, sizeof(Buffer), Long, (UINT32)0x1F), Host::MachineTerminated);
  EXPECT_NE(SerialLog().find("print format matches the size of each argument"), std::string::npos) << SerialLog();
  EXPECT_THROW(AsciiSPrint((CHAR8 *)Buffer, sizeof(Buffer), Short, (UINTN)1), Host::MachineTerminated);
  EXPECT_THROW(Print(Writable, u"x"), Host::MachineTerminated);
  EXPECT_THROW(CatSPrint(nullptr, Long), Host::MachineTerminated);
}

}  // namespace
