// dmem in-process: dumps of live memory, the system-table summary with
// the configuration tables, the argument errors, and device memory through
// the root bridge. The alias mem and the bus fault run end-to-end
// (Tests/Shell/Cases/DmemBusFault).
#include <gmock/gmock.h>

#include <cstdio>
#include <regex>
#include <string>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// Runs dmem inside the test process and compares what it prints with the memory it was pointed at.
// Because the addresses are those of real objects here, a static array or the system table, the
// dumped bytes can be checked one for one. Each test passes a command line to RunStatus, compares
// the lasterror text, and then reads Output, which holds the text of the latest run.
class DmemTest : public Debug1CommandTest {
 protected:
  static std::string Hex16(UINT64 Value) {
    char Text[24];
    // The sixteen digits and the terminator take 17 of the 24 bytes. The cast makes the argument
    // fit %llX whatever type UINT64 is.
    std::snprintf(Text, sizeof(Text), "%016llX", static_cast<unsigned long long>(Value));
    return Text;
  }
};

TEST_F(DmemTest, DumpsLiveMemory) {
  alignas(16) static UINT8 Data[40];
  for (size_t Index = 0; Index < sizeof(Data); Index++) {
    // Gives each of the 40 bytes its own value, 0xC0 to 0xE7, so a dump that skips, repeats or
    // shifts a byte cannot match.
    Data[Index] = static_cast<UINT8>(0xC0 + Index);
  }
  const UINT64 At = reinterpret_cast<UINTN>(Data);
  const struct {
    std::u16string Size;
    size_t Bytes;
  } Cases[] = {{u" 28", 0x28}, {u" 10", 0x10}, {u" 0", 0}};
  // dmem reads the size as hexadecimal: 28 means 40 bytes, the whole array, and 10 means 16. Size
  // 0 is no error; it gives the header line with no bytes under it.
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(u"dmem " + Hex(At) + Case.Size), u"0x0");
    const std::string Shown = Output();
    char Header[64];
    std::snprintf(Header, sizeof(Header), "Memory Address %s %zX Bytes", Hex16(At).c_str(), Case.Bytes);
    EXPECT_THAT(Shown, HasSubstr(Header));
    EXPECT_EQ(DumpedBytes(Shown), std::string(reinterpret_cast<char *>(Data), Case.Bytes));
    EXPECT_THAT(Shown, Not(HasSubstr("Valid EFI Header")));
  }
}

// Without an address (or with the system table's) the table is dumped and
// summed up; of two SMBIOS entry points the later one is shown.
TEST_F(DmemTest, SumsUpTheSystemTable) {
  // InstallConfigurationTable stores the pointer and makes no copy of the data, so these buffers
  // have to stay in place while dmem runs.
  static UINT8 Smbios[32], Smbios3[32], Acpi20[36];
  EFI_GUID Smbios3Guid = {0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}};
  EFI_GUID SmbiosGuid = {0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
  EFI_GUID Acpi20Guid = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
  ASSERT_EQ(gBS->InstallConfigurationTable(&SmbiosGuid, Smbios), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallConfigurationTable(&Acpi20Guid, Acpi20), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallConfigurationTable(&Smbios3Guid, Smbios3), EFI_SUCCESS);
  const UINT64 Table = reinterpret_cast<UINTN>(gST);
  // The second line names the table by address and asks for 0 bytes: the summary depends on the
  // address and not on the size.
  for (const std::u16string &Line : {std::u16string(u"dmem"), u"dmem " + Hex(Table) + u" 0"}) {
    EXPECT_EQ(RunStatus(Line), u"0x0");
    const std::string Shown = Output();
    EXPECT_THAT(Shown, HasSubstr("Valid EFI Header at Address " + Hex16(Table)));
    char Sizes[96];
    std::snprintf(Sizes, sizeof(Sizes), "System: Table Structure size %08X revision %08X", gST->Hdr.HeaderSize,
                  gST->Hdr.Revision);
    EXPECT_THAT(Shown, HasSubstr(Sizes));
    EXPECT_THAT(Shown, HasSubstr("ConIn (" + Hex16(reinterpret_cast<UINTN>(gST->ConIn)) + ") ConOut (" +
                                 Hex16(reinterpret_cast<UINTN>(gST->ConOut)) + ") StdErr (" +
                                 Hex16(reinterpret_cast<UINTN>(gST->StdErr)) + ")"));
    EXPECT_THAT(Shown, HasSubstr("Boot Services    " + Hex16(reinterpret_cast<UINTN>(gST->BootServices))));
    EXPECT_THAT(Shown, HasSubstr("ACPI 2.0 Table   " + Hex16(reinterpret_cast<UINTN>(Acpi20))));
    EXPECT_THAT(Shown, HasSubstr("SMBIOS Table     " + Hex16(reinterpret_cast<UINTN>(Smbios3))));
    // This test installs no MPS table, and the summary shows an absent table as a zero address
    // instead of dropping the line.
    EXPECT_THAT(Shown, HasSubstr("MPS Table        0000000000000000"));
  }
  // Output still belongs to the loop's last run, the one with size 0, so it holds no dumped bytes.
  // The bare dmem that follows falls back on a size of 0x200, or 512 bytes.
  EXPECT_EQ(DumpedBytes(Output()), "");
  EXPECT_EQ(RunStatus(u"dmem"), u"0x0");
  EXPECT_EQ(DumpedBytes(Output()), std::string(reinterpret_cast<char *>(gST), 0x200));
}

TEST_F(DmemTest, ArgumentErrors) {
  const struct {
    const char16_t *Line;
    std::vector<const char *> Messages;
  } Cases[] = {
      {u"dmem 1 2 3", {"dmem: Too many arguments."}},
      {u"dmem xyz", {"dmem: Invalid argument - 'xyz'"}},
      {u"dmem xyz 1q", {"dmem: Invalid argument - 'xyz'", "dmem: Invalid argument - '1q'"}},
      {u"dmem -q", {"dmem: Unknown flag - '-q'"}},
  };
  // Status 0x2 is the shell's invalid parameter. The line with 'xyz' and '1q' expects two
  // messages, so parsing goes on after the first bad argument and reports both.
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    for (const char *Message : Case.Messages) {
      EXPECT_THAT(Output(), HasSubstr(Message)) << ShellTest::Narrow(Case.Line);
    }
    // The header is the first sign of a dump, so its absence shows that a bad argument stops dmem
    // before it reads memory.
    EXPECT_THAT(Output(), Not(HasSubstr("Memory Address"))) << ShellTest::Narrow(Case.Line);
  }
}

TEST_F(DmemTest, DeviceMemoryThroughTheRootBridge) {
  // With -mmio the access goes through the PciRootBridgeIo protocol instead of a plain read.
  // Status 0xE is the shell's not found, reported together with the protocol's name.
  EXPECT_EQ(RunStatus(u"dmem 10000 10 -mmio"), u"0xE");
  EXPECT_THAT(Output(), HasSubstr("dmem: Problem accessing the data using Protocol - PciRootBridgeIo"));
}

}  // namespace
}  // namespace Debug1Test
