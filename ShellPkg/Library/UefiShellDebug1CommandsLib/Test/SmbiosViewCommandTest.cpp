// smbiosview in-process over fixture tables published below 4 GiB (a 2.8
// table behind the 32-bit entry point with a memory-mapped event log, a
// 3.2 table behind the 64-bit one), checked against dmidecode reading the
// same dumps: every structure's type, handle, length and strings, decoded
// fields and the statistics; damaged tables end cleanly.
#include <HostPkg/HostCommand.h>
#include <HostPkg/SmbiosTables.h>
#include <HostPkg/TestFolder.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Shell.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

// Publishes SMBIOS tables on the fixture's machine, runs smbiosview over them and holds its text
// against what dmidecode says of the same dump files. PeerStructures parses dmidecode's undecoded
// listing and Sections cuts smbiosview's output into structures; CheckAgainstDmidecode pairs the
// two lists by index, so the order of tables and structures matters. SetUp publishes the two
// fixture dumps, and tests that need other data replace Tables or publish altered bytes through
// it. Where dmidecode is not installed, the comparing tests skip or leave that part out.
const std::string kFixtures = std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PlatformTables/Fixtures/";

// command -v prints where a program is and nothing when there is none, so finding the name in the
// output means it is installed.
bool HaveDmidecode() {
  return Host::HostCommandOutput("command -v dmidecode").find("dmidecode") != std::string::npos;
}

// One structure as dmidecode -u shows it.
struct Peer {
  // Handle is read as hexadecimal, the other two as decimal. Length is the one in the structure's
  // header, which leaves out the strings.
  unsigned Handle, Type, Length;
  std::vector<std::string> Strings;
};

// Reads the listing line by line with two flags. A Handle line opens a structure, "Strings:" its
// string part, and a line of any other shape closes that part. The hex lines of the header and
// data are indented alike, and only InStrings tells them from strings. Without a Handle line in
// the output the result is empty.
std::vector<Peer> PeerStructures(const std::string &Dump) {
  std::vector<Peer> Structures;
  std::istringstream Lines(Host::HostCommandOutput("dmidecode -u --from-dump " + Dump + " 2>/dev/null"));
  std::smatch M;
  bool InStrings = false;
  // A string's bytes come first, over as many lines as they take, ending in
  // their NUL; its text follows on one line.
  bool TextNext = false;
  for (std::string Line; std::getline(Lines, Line);) {
    if (std::regex_match(Line, M, std::regex(R"(Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes)"))) {
      Structures.push_back({static_cast<unsigned>(std::stoul(M[1], nullptr, 16)),
                            static_cast<unsigned>(std::stoul(M[2])),
                            static_cast<unsigned>(std::stoul(M[3])),
                            {}});
      InStrings = false;
    } else if (Line == "\tStrings:") {
      InStrings = true;
      TextNext = false;
    } else if (InStrings && Line.rfind("\t\t", 0) == 0) {
      if (TextNext) {
        Structures.back().Strings.push_back(Line.substr(2));
        TextNext = false;
      } else {
        // A line of bytes ending in 00 holds the NUL, so the text comes next. Four characters, two
        // tabs and one pair, are the least such a line can have, as when a string fills the line
        // before and only its NUL is left.
        TextNext = Line.size() >= 4 && Line.compare(Line.size() - 2, 2, "00") == 0;
      }
    } else {
      InStrings = false;
    }
  }
  return Structures;
}

class SmbiosViewCommandTest : public ShellTest::ShellCoreTest {
 protected:
  void SetUp() override {
    // The base class comes first because SmbiosTables is built on its Machine. The 2.8 table is
    // published before the 3.2 one.
    ShellTest::ShellCoreTest::SetUp();
    Tables = std::make_unique<Host::SmbiosTables>(Machine.Machine());
    Tables->PublishFile(kFixtures + "Smbios28.bin");
    Tables->PublishFile(kFixtures + "Smbios32.bin");
  }
  void TearDown() override {
    // Released while Machine is still up, the reverse of SetUp.
    Tables.reset();
    ShellTest::ShellCoreTest::TearDown();
  }
  std::u16string RunStatus(const std::u16string &Line) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // The text of each dumped structure, in order.
  static std::vector<std::string> Sections(const std::string &Output) {
    std::vector<std::string> Parts;
    // Only a rule followed by Type= opens a section, but any rule ends one, so text set off by a
    // rule between two tables is not added to the last structure.
    const std::string Rule = "\n=========================================================\nType=";
    for (size_t At = Output.find(Rule); At != std::string::npos;) {
      const size_t Next = Output.find("\n=========================================================\n", At + 1);
      // Minus 5 keeps "Type=" in the part, so each one starts like "Type=17, Handle=0x11". With no
      // further rule the part runs to the end of the output.
      Parts.push_back(Output.substr(At + Rule.size() - 5, Next == std::string::npos ? std::string::npos : Next - At));
      At = Output.find(Rule, At + 1);
    }
    return Parts;
  }
  void CheckAgainstDmidecode(const std::vector<Peer> &Theirs);
  std::unique_ptr<Host::SmbiosTables> Tables;
};

TEST_F(SmbiosViewCommandTest, EveryStructureAgreesWithDmidecode) {
  if (!HaveDmidecode()) {
    GTEST_SKIP() << "dmidecode is not installed";
  }
  std::vector<Peer> Theirs = PeerStructures(kFixtures + "Smbios28.bin");
  const std::vector<Peer> Theirs64 = PeerStructures(kFixtures + "Smbios32.bin");
  ASSERT_EQ(Theirs.size(), 12u);
  ASSERT_EQ(Theirs64.size(), 12u);
  // The 2.8 structures come first because smbiosview prints the tables in that order, and the
  // check pairs by index.
  Theirs.insert(Theirs.end(), Theirs64.begin(), Theirs64.end());
  CheckAgainstDmidecode(Theirs);
}

// The table U-Boot publishes under QEMU, alone on the machine.
TEST_F(SmbiosViewCommandTest, UBootsTableAgreesWithDmidecode) {
  if (!HaveDmidecode()) {
    GTEST_SKIP() << "dmidecode is not installed";
  }
  // The new object is made first, then the assignment destroys the old one that held the two
  // fixture tables, and only then is the U-Boot table published.
  Tables = std::make_unique<Host::SmbiosTables>(Machine.Machine());
  Tables->PublishFile(kFixtures + "UBootQemuVirt.bin");
  const std::vector<Peer> Theirs = PeerStructures(kFixtures + "UBootQemuVirt.bin");
  ASSERT_GE(Theirs.size(), 5u);
  CheckAgainstDmidecode(Theirs);
  EXPECT_THAT(Output(), HasSubstr("Vendor: U-Boot\n"));
}

// This machine's own tables, where the kernel lets them be read.
TEST_F(SmbiosViewCommandTest, ThisMachinesTablesAgreeWithDmidecode) {
  // Opening the file tests for read permission as well as for presence; the kernel commonly lets
  // only root read it.
  if (!HaveDmidecode() || !std::ifstream("/sys/firmware/dmi/tables/DMI")) {
    GTEST_SKIP() << "dmidecode or this machine's SMBIOS tables are not available";
  }
  Host::TestFolder Scratch("zel-smbios");
  const std::string Dump = Scratch.Path().string() + "/host.bin";
  // The dump holds the entry point and the table in one file, as the fixtures do, so PublishFile
  // and dmidecode can both read it.
  Host::HostCommandOutput("dmidecode --dump-bin " + Dump + " >/dev/null 2>&1");
  Tables = std::make_unique<Host::SmbiosTables>(Machine.Machine());
  Tables->PublishFile(Dump);
  CheckAgainstDmidecode(PeerStructures(Dump));
}

void SmbiosViewCommandTest::CheckAgainstDmidecode(const std::vector<Peer> &Theirs) {
  // An ASSERT in this helper returns only from here; the calling test goes on.
  ASSERT_EQ(RunStatus(u"smbiosview"), u"0x0");
  const std::vector<std::string> Ours = Sections(Output());
  ASSERT_EQ(Ours.size(), Theirs.size()) << Output();
  for (size_t Index = 0; Index < Ours.size(); Index++) {
    const Peer &P = Theirs[Index];
    SCOPED_TRACE("structure " + std::to_string(Index) + ", type " + std::to_string(P.Type));
    char Head[64];
    // The headline has the type in decimal and the handle in hexadecimal without padding, while
    // the body repeats the handle in decimal: handle 0x11 gives "Handle=0x11" and "Structure
    // Handle: 17".
    std::snprintf(Head, sizeof(Head), "Type=%u, Handle=0x%X\n", P.Type, P.Handle);
    EXPECT_EQ(Ours[Index].rfind(Head, 0), 0u) << Ours[Index].substr(0, 40);
    EXPECT_THAT(Ours[Index], HasSubstr("Format part Len : " + std::to_string(P.Length) + "\n"));
    EXPECT_THAT(Ours[Index], HasSubstr("Structure Handle: " + std::to_string(P.Handle) + "\n"));
    // Strings print as fields, or one a line for the string lists.
    const std::string Before = P.Type == 11 || P.Type == 12 ? "\n" : ": ";
    for (const std::string &Text : P.Strings) {
      // The lead before the text and the line break after it make it fill the whole value, so
      // "U-Boot" is not met by a longer string that contains it.
      EXPECT_THAT(Ours[Index], HasSubstr(Before + Text + "\n"));
    }
  }
}

TEST_F(SmbiosViewCommandTest, DecodedFieldsAgreeWithDmidecode) {
  if (!HaveDmidecode()) {
    GTEST_SKIP() << "dmidecode is not installed";
  }
  ASSERT_EQ(RunStatus(u"smbiosview"), u"0x0");
  const std::string Ours = Output();
  const std::string Theirs = Host::HostCommandOutput("dmidecode --from-dump " + kFixtures + "Smbios28.bin") +
                             Host::HostCommandOutput("dmidecode --from-dump " + kFixtures + "Smbios32.bin");
  // dmidecode's line, and ours built from what dmidecode says.
  const struct {
    // The dot does not match a line break, so (.+) stops at the end of dmidecode's line, and
    // patterns over several lines spell out each \n.
    const char *Peer;
    // A plain function pointer is enough because none of the lambdas captures anything. Each turns
    // the match into the text smbiosview has to print.
    std::string (*Ours)(const std::smatch &);
  } Cases[] = {
      {R"(Wake-up Type: (.+))", [](const std::smatch &M) { return "System Wakeup Type: " + M[1].str() + "\n"; }},
      {R"(Chassis Information\n\tManufacturer: .+\n\tType: (\w+))",
       [](const std::smatch &M) { return "System Enclosure or Chassis Types:  " + M[1].str() + "\n"; }},
      {R"(Lock: Present)", [](const std::smatch &) { return std::string("Chassis Lock present\n"); }},
      {R"(Max Speed: (\d+) MHz)", [](const std::smatch &M) { return "MaxSpeed: " + M[1].str() + "\n"; }},
      {R"(Current Speed: (\d+) MHz)", [](const std::smatch &M) { return "CurrentSpeed: " + M[1].str() + "\n"; }},
      {R"(External Clock: (\d+) MHz)", [](const std::smatch &M) { return "ExternalClock: " + M[1].str() + "\n"; }},
      {R"(Core Count: (\d+))", [](const std::smatch &M) { return "Count: " + M[1].str() + "\n"; }},
      {R"(Family: (SPARC))", [](const std::smatch &M) { return "Processor Family: " + M[1].str() + " Family\n"; }},
      {R"(Family: (ARM)\n)", [](const std::smatch &M) { return "Processor Family: " + M[1].str() + "\n"; }},
      {R"(Status: Populated, Enabled)",
       [](const std::smatch &) { return std::string("CPU Socket Populated\nCPU Enabled\n"); }},
      {R"(Total Width: (\d+) bits)", [](const std::smatch &M) { return "TotalWidth: " + M[1].str() + "\n"; }},
      {R"(Data Width: (\d+) bits)", [](const std::smatch &M) { return "DataWidth: " + M[1].str() + "\n"; }},
      {R"(Form Factor: (\w+))",
       [](const std::smatch &M) { return "Memory Device - Form Factor:   " + M[1].str() + "\n"; }},
      {R"(\tType: (DDR4))", [](const std::smatch &M) { return "Memory Device - Type:   " + M[1].str() + "\n"; }},
      {R"(Type Detail: (\w+))",
       [](const std::smatch &M) { return "Memory Device - Type Detail:  " + M[1].str() + " | \n"; }},
      {R"(Associativity: (\d+)-way)",
       [](const std::smatch &M) { return "Cache Associativity:" + M[1].str() + "-way Set-Associative\n"; }},
      {R"(Error Correction Type: (Single-bit ECC))",
       [](const std::smatch &M) { return "Cache Error Correcting Type: " + M[1].str() + "\n"; }},
      {R"(Starting Address: 0x0*([1-9A-F][0-9A-F]*)k)",
       [](const std::smatch &M) { return "ExtendedStartingAddress: 0x" + M[1].str() + "\n"; }},
      {R"(Ending Address: 0x0*([1-9A-F][0-9A-F]*)k)",
       [](const std::smatch &M) { return "ExtendedEndingAddress: 0x" + M[1].str() + "\n"; }},
      {R"(Ending Address: 0x0*([1-9A-F][0-9A-F]*)\n)",
       [](const std::smatch &M) {
         // Without the k suffix dmidecode gives the end in bytes, while smbiosview prints it in
         // KiB: 0x3FFFFFFF shifted right by 10 is 0xFFFFF.
         char Text[32];
         std::snprintf(Text, sizeof(Text), "0x%llX", std::stoull(M[1], nullptr, 16) >> 10);
         return "EndingAddress: " + std::string(Text) + "\n";
       }},
      {R"(Change Token: 0x([0-9A-F]+))", [](const std::smatch &M) { return "LogChangeToken: 0x" + M[1].str() + "\n"; }},
      {R"(Current Usage: (Available))",
       [](const std::smatch &M) { return "System Slot Current Usage:  " + M[1].str() + "\n"; }},
      {R"(Internal Connector Type: (.+))",
       [](const std::smatch &M) { return "Internal Port Connector Type: " + M[1].str() + "\n"; }},
      {R"(Port Type: (.+))", [](const std::smatch &M) { return "Port Type: " + M[1].str() + "\n"; }},
      {R"(System Power Supply(?:\n\t.+)*\n\tType: (\w+))",
       [](const std::smatch &M) { return "Type -  " + M[1].str() + "\n"; }},
      {R"(Input Voltage Range Switching: (.+))",
       [](const std::smatch &M) { return "Input Voltage Range Switching -  " + M[1].str() + "\n"; }},
      {R"(Hot Replaceable: Yes)", [](const std::smatch &) { return std::string("Power supply is hot replaceable\n"); }},
      {R"(Status: Present, OK)", [](const std::smatch &) { return std::string("Status -  OK\n"); }},
      {R"(Onboard Device\n\tReference Designation: .+\n\tType: (\w+)\n\tStatus: (\w+))",
       [](const std::smatch &M) { return "Device " + M[2].str() + "\nOnboard Device Type:   " + M[1].str() + "\n"; }},
      {R"(Bus Address: 0000:(\d\d):)",
       [](const std::smatch &M) { return "BusNum: 0x" + std::to_string(std::stoi(M[1])) + "\n"; }},
  };
  for (const auto &Case : Cases) {
    const std::regex Pattern(Case.Peer);
    int Seen = 0;
    for (auto It = std::sregex_iterator(Theirs.begin(), Theirs.end(), Pattern); It != std::sregex_iterator(); ++It) {
      // Looked for in the whole dump, not in the matching structure.
      EXPECT_THAT(Ours, HasSubstr(Case.Ours(*It))) << Case.Peer;
      Seen++;
    }
    // A pattern that matches nothing would check nothing, so new wording in dmidecode shows up as
    // a failure and not as a pass.
    EXPECT_GT(Seen, 0) << "dmidecode shows no " << Case.Peer;
  }
}

TEST_F(SmbiosViewCommandTest, StatisticsAgreeWithDmidecode) {
  ASSERT_EQ(RunStatus(u"smbiosview -s"), u"0x0");
  const std::string Ours = Output();
  const std::regex Row(
      R"(Index=(\d{4})   Type=(\d{3})   Handle=0x([0-9A-F]{4})   Offset=0x([0-9A-F]{4})   Length=0x([0-9A-F]{4}))");
  // A smatch holds iterators into Ours, not copies, so Ours has to stay alive and unchanged while
  // Rows is read.
  std::vector<std::smatch> Rows;
  for (auto It = std::sregex_iterator(Ours.begin(), Ours.end(), Row); It != std::sregex_iterator(); ++It) {
    Rows.push_back(*It);
  }
  ASSERT_EQ(Rows.size(), 24u) << Ours;
  // The 32-bit table: as many structures and bytes as dmidecode counts,
  // each row starting where the one before ended.
  unsigned Sum = 0;
  for (size_t Index = 0; Index < 12; Index++) {
    // Sum is the offset the row should have: 0 for the first, then 0x1A for the second if the
    // first is 0x1A long.
    EXPECT_EQ(std::stoul(Rows[Index][4], nullptr, 16), Sum);
    // The length here includes the strings, as the total is compared with the bytes dmidecode says
    // the structures occupy.
    Sum += std::stoul(Rows[Index][5], nullptr, 16);
  }
  if (HaveDmidecode()) {
    EXPECT_THAT(Host::HostCommandOutput("dmidecode --from-dump " + kFixtures + "Smbios28.bin"),
                HasSubstr("12 structures occupying " + std::to_string(Sum) + " bytes."));
    const std::vector<Peer> Theirs = PeerStructures(kFixtures + "Smbios32.bin");
    for (size_t Index = 0; Index < Theirs.size(); Index++) {
      // Rows from 12 on are the 3.2 table. stoul works in base 10 here, so a padded type such as
      // 017 is 17 and not octal.
      EXPECT_EQ(std::stoul(Rows[12 + Index][2]), Theirs[Index].Type);
      EXPECT_EQ(std::stoul(Rows[12 + Index][3], nullptr, 16), Theirs[Index].Handle);
    }
  }
}

TEST_F(SmbiosViewCommandTest, TheEventLogShowsItsHeaderAndRecords) {
  // Type 15 is the system event log; its records are not in the structure but in the memory it
  // points to.
  ASSERT_EQ(RunStatus(u"smbiosview -t 15"), u"0x0");
  const std::string Ours = Output();
  EXPECT_THAT(Ours, HasSubstr("Log Header: Type 1 log header\nSystem Event Log Header Type1 Format:\n"
                              "OEM Reserved:\n0x1 0x2 0x3 0x4 0x5\nMultiple Event Time Window: 0x10\n"));
  EXPECT_THAT(Ours, HasSubstr("System Event Log Type:  Single-bit ECC memory error\nLog Header Len:  8\n"
                              "This record has not been read\nDate/Time: 2026/12/24, 9:30:15\n"));
  // The second record was read, is of 1999, and names handle 4.
  EXPECT_THAT(Ours, HasSubstr("This record has been read\nDate/Time: 1999/01/02, 3:4:5\n"));
  EXPECT_THAT(Ours, HasSubstr("Structure handle = 0x4\n"));
  EXPECT_THAT(
      Ours,
      HasSubstr("POST Results Bitmap - First DWORD:\n Channel 2 Timer error  |  Slave PIC (8259 #2) error  | \n"));
  EXPECT_THAT(Ours, HasSubstr("POST Results Bitmap - Second DWORD:\n Audio Resource Conflict  | \n"));
  EXPECT_THAT(Ours, Not(HasSubstr("Record at offset")));
}

TEST_F(SmbiosViewCommandTest, HandlesAreHexadecimalAndMissingOnesAreNotFound) {
  // 11 is taken as 0x11, which is 17; read as decimal it would be handle 0xB.
  ASSERT_EQ(RunStatus(u"smbiosview -h 11"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Type=17, Handle=0x11\n"));
  EXPECT_EQ(Sections(Output()).size(), 1u);
  // CoreCount2 exists only from SMBIOS 3.0 on, so this handle is in the 3.2 table and the search
  // covers both.
  ASSERT_EQ(RunStatus(u"smbiosview -h 104"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Type=4, Handle=0x104\n"));
  EXPECT_THAT(Output(), HasSubstr("CoreCount2: 64\n"));
  ASSERT_EQ(RunStatus(u"smbiosview -h 999"), u"0xE");
  EXPECT_THAT(Output(), HasSubstr("smbiosview: No structure has the handle 0x999."));
}

TEST_F(SmbiosViewCommandTest, ArgumentErrorsAreRefused) {
  // Options that each select something exclude one another, and the clash is reported as too many
  // arguments.
  const struct {
    const char16_t *Line;
    const char *Message;
  } Cases[] = {
      {u"smbiosview -t", "smbiosview: Missing argument for flag - '-t'"},
      {u"smbiosview -h", "smbiosview: Missing argument for flag - '-h'"},
      {u"smbiosview -s -a", "smbiosview: Too many arguments."},
      {u"smbiosview -t 4 -h 4", "smbiosview: Too many arguments."},
      {u"smbiosview extra", "smbiosview: Too many arguments."},
      {u"smbiosview -q", "smbiosview: Unknown flag - '-q'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

// Dumps cut or bent so that a structure is shorter than its header, lacks
// its double NUL inside the table, or claims more than the table holds.
TEST_F(SmbiosViewCommandTest, DamagedTablesEndCleanly) {
  const std::vector<UINT8> Good = Host::ReadBinaryFile(kFixtures + "Smbios32.bin");
  const struct {
    const char *Name;
    // At is an offset in the dump and Value the byte put there; 0 in At or MaxSize leaves that
    // part as it is. The table starts at 0x20, so 0x21 is the length of the first structure: 2 is
    // less than the 4-byte header, and 255 reaches past a table of 0x80, 128 bytes.
    size_t At;
    UINT8 Value;
    UINT32 MaxSize;
  } Cases[] = {
      {"short header", 0x21, 0x02, 0},
      {"length past the table", 0x21, 0xFF, 0x80},
      {"no double NUL inside the table", 0, 0, 24 + 2},
      {"table size below one header", 0, 0, 3},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<UINT8> Bent = Good;
    if (Case.At != 0) {
      Bent[Case.At] = Case.Value;
    }
    if (Case.MaxSize != 0) {
      // Offset 0x0C of the 64-bit entry point is the maximum table size, a 32-bit little-endian
      // number, written here in the host's byte order.
      std::memcpy(&Bent[0x0C], &Case.MaxSize, 4);
    }
    Tables->Publish(Bent);
    EXPECT_EQ(RunStatus(u"smbiosview"), u"0xA");  // SHELL_VOLUME_CORRUPTED
    EXPECT_THAT(Output(), HasSubstr("is damaged; the walk ends there."));
    // The statistics have to report the same damage as the full dump.
    EXPECT_EQ(RunStatus(u"smbiosview -s"), u"0xA");
  }
}

TEST_F(SmbiosViewCommandTest, BreakEndsTheDumpAfterOneStructure) {
  // Signalled before the command starts, so the break is already pending: one structure is still
  // printed, then the dump ends before the second table's entry point.
  ASSERT_EQ(gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(RunStatus(u"smbiosview"), u"0x15");
  EXPECT_EQ(Sections(Output()).size(), 1u);
  EXPECT_THAT(Output(), Not(HasSubstr("SMBIOS 3.0 (64-bit) Entry Point Structure")));
}

// The 8-bit family field of the 2.8 table's processor, set to values from
// the whole range of the specification's table and to unassigned ones.
TEST_F(SmbiosViewCommandTest, ProcessorFamiliesHaveTheirNames) {
  const std::vector<UINT8> Good = Host::ReadBinaryFile(kFixtures + "Smbios28.bin");
  size_t Family = 0;
  // Walks the structures from 0x20, where the table starts in the dump, to the first of type 4,
  // the processor; its family byte is at offset 6.
  for (size_t At = 0x20; At + 4 <= Good.size() && Family == 0;) {
    if (Good[At] == 4) {
      Family = At + 6;
      break;
    }
    // The length byte covers the fixed part only. From there the strings run to two NULs in a row:
    // a structure at 0x20 of length 0x18 without strings has them at 0x38, and the next starts at
    // 0x3A.
    size_t End = At + Good[At + 1];
    while (Good[End] != 0 || Good[End + 1] != 0) {
      End++;
    }
    At = End + 2;
  }
  // 0 means no processor was found; going on would change the first byte of the dump.
  ASSERT_NE(Family, 0u);
  const struct {
    UINT8 Value;
    // Numbers without a name sit right beside named ones, 0x16 after 0x15, so a lookup that slips
    // to a neighbour is caught.
    const char *Name;
  } Cases[] = {
      {0x01, "Other"},
      {0x15, "Intel Pentium 4 HT processor"},
      {0xA1, "Quad-Core Intel Xeon processor 3200 Series"},
      {0xAF, "Multi-Core Intel Xeon processor 7400 Series"},
      {0xC1, "Intel Core 2 Extreme processor"},
      {0xC3, "Intel Core 2 Extreme mobile processor"},
      {0xCE, "Intel Core i3 processor"},
      {0xD8, "Quad-Core Intel Xeon processor 3xxx Series"},
      {0xE0, "Multi-Core Intel Xeon processor 3400 Series"},
      {0xEF, "AMD Sempron M Processor Family"},
      {0xFB, "i960"},
      {0x16, "Undefined processor family and type"},
      {0xBE, "Undefined processor family and type"},
      {0xCF, "Undefined processor family and type"},
      {0xD9, "Undefined processor family and type"},
      {0xDC, "Undefined processor family and type"},
      {0xF0, "Undefined processor family and type"},
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Changed = Good;
    Changed[Family] = Case.Value;
    Tables->Publish(Changed);
    ASSERT_EQ(RunStatus(u"smbiosview -t 4"), u"0x0");
    EXPECT_THAT(Output(), HasSubstr(std::string("Processor Family: ") + Case.Name + "\n")) << int(Case.Value);
  }
}

TEST_F(SmbiosViewCommandTest, HelpIsAManPage) {
  ASSERT_EQ(Run(u"say"), EFI_SUCCESS);  // a mark for Output()
  ASSERT_EQ(ShellPrintCommandHelp(u"smbiosview", nullptr, FALSE), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("Displays SMBIOS information."));
  EXPECT_THAT(Output(), HasSubstr("SMBIOSVIEW [-t SmbiosType]|[-h SmbiosHandle]|[-s]|[-a]"));
}

TEST_F(SmbiosViewCommandTest, NoTableIsNotFound) {
  // Destroys the object that published both fixture tables; the reset in TearDown then finds an
  // empty pointer and does nothing. 0xE is also the status for an unknown handle.
  Tables.reset();
  EXPECT_EQ(RunStatus(u"smbiosview"), u"0xE");
  EXPECT_THAT(Output(), HasSubstr("Cannot get SMBIOS Table"));
}

}  // namespace
}  // namespace Debug1Test
