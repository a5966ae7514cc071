// pci in-process over configuration spaces captured from QEMU's device
// models (on a root bridge of segment 1), checked against lspci reading the
// same bytes: ids, classes, BARs and their sizes, bridge windows, PCI
// Express registers and extended capabilities; the space is unchanged
// after -i; the walks end on damaged lists.
#include <HostPkg/HostCommand.h>
#include <HostPkg/PciFunction.h>
#include <HostPkg/PciRootBridge.h>
#include <HostPkg/TestFolder.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "Shell.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Debug1Test {
namespace {

const std::string kFixtures = std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PciRootBridge/Fixtures/";
// The captures, each on a root bridge of its own segment: QEMU's device
// models under U-Boot, and a machine's own functions read from sysfs.
const struct {
  // The order matters: SetUp builds one bridge for each entry in this order, takes the first as
  // Segment1, and the interpretation test pairs entry and bridge by index. The segments must
  // differ from each other and from the machine's own segment 0, as the listing test finds each
  // function by its segment column.
  const char *File;
  UINT32 Segment;
} kCaptures[] = {{"QemuVirt.lspci", 1}, {"HostMachine.lspci", 2}};
const std::string kCapture = kFixtures + "QemuVirt.lspci";

// Digits is a minimum width, not a limit: Hex(0x8, 4) gives "0008", while Hex(0x30, 1) gives "30".
// The letters are lower case as lspci writes them, so text expected from pci goes through Upper
// first.
std::string Hex(UINT64 Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%0*llx", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// The print engine writes hexadecimal digits in upper case.
std::string Upper(std::string Text) {
  for (char &C : Text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  }
  return Text;
}

bool HaveLspci() {
  // The shell prints the path when the program is found and nothing when it is not, so an empty
  // answer means absent.
  return Host::HostCommandOutput("command -v lspci").find("lspci") != std::string::npos;
}

// The dump of one function in the form lspci -F reads.
std::string LspciDump(const Host::PciDumpedFunction &F) {
  // The first line names the function, for example "00:01.0 x", where the x merely stands in for
  // the description.
  std::string Text = Hex(F.Bus, 2) + ":" + Hex(F.Device, 2) + "." + Hex(F.Function, 1) + " x\n";
  // One line for each 16 bytes, with offsets from 000 to ff0, so lspci also sees the extended
  // space from 0x100 on.
  for (UINTN Offset = 0; Offset < Host::PciFunction::kSize; Offset += 16) {
    Text += Hex(Offset, 3) + ":";
    for (UINTN I = 0; I < 16; I++) {
      Text += " " + Hex(F.Space.Read(Offset + I), 2);
    }
    Text += "\n";
  }
  return Text;
}

class PciCommandTest : public ShellTest::ShellCoreTest {
 protected:
  // The second root bridge is there before the shell starts and goes
  // after it stopped, as a platform's would.
  void SetUp() override {
    for (const auto &Capture : kCaptures) {
      Bridges.push_back(std::make_unique<Host::PciRootBridge>(Machine.Machine(), Capture.Segment));
      Bridges.back()->Start();
      Bridges.back()->AddFunctions(Host::ReadPciDumpFile(kFixtures + Capture.File));
    }
    Segment1 = Bridges.front().get();
    Captured = Host::ReadPciDumpFile(kCapture);
    ShellTest::ShellCoreTest::SetUp();
  }
  void TearDown() override {
    ShellTest::ShellCoreTest::TearDown();
    Bridges.clear();
  }
  std::u16string RunStatus(const std::u16string &Line) {
    // Run succeeds even when the command itself fails; the command's own status is the text in
    // lasterror, such as "0x2". If the variable is missing, "unset" matches no expected status, so
    // the comparison in the caller fails.
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // What lspci -vvv says of the function, from its own dump file.
  std::string Lspci(const Host::PciDumpedFunction &F, const std::string &Flags = "-vvv -nn") {
    const std::string Path = Scratch.Path().string() + "/one.lspci";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before lspci opens it. Each call overwrites the file of the one before.
    std::ofstream(Path) << LspciDump(F);
    return Host::HostCommandOutput("lspci -F " + Path + " " + Flags + " 2>/dev/null");
  }
  std::string Space(Host::PciRootBridge &Bridge, const Host::PciDumpedFunction &F) {
    // The 4 KiB are read through the bridge's protocol rather than from F, so the result shows the
    // state the bridge holds now. Callers compare one copy from before a command with one from
    // after it.
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io = Bridge.Protocol();
    std::string Bytes(Host::PciFunction::kSize, '\0');
    // Bus, device and function each take one byte above the register byte: bus 3, device 0,
    // function 0 gives 0x03000000.
    const UINT64 Address = UINT64{F.Bus} << 24 | UINT64{F.Device} << 16 | UINT64{F.Function} << 8;
    EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthUint8, Address, 0x100, Bytes.data()), EFI_SUCCESS);
    // Registers from 0x100 on do not fit the low byte of the address and go into its upper 32
    // bits. The count is in units of the width, so 0xF00 bytes are 960 reads of four bytes.
    EXPECT_EQ(Io->Pci.Read(Io, EfiPciWidthUint32, Address | UINT64{0x100} << 32, 0xF00 / 4, Bytes.data() + 0x100),
              EFI_SUCCESS);
    return Bytes;
  }
  std::u16string DumpLine(const Host::PciDumpedFunction &F, UINT32 Segment, const std::u16string &Extra) {
    // Widening char by char is enough because the text holds nothing but hexadecimal digits.
    auto Wide = [](const std::string &Text) { return std::u16string(Text.begin(), Text.end()); };
    // For function 00:01.0 on segment 1 and Extra " -_e" the line is "pci 00 01 0 -s 1 -i -_e".
    return u"pci " + Wide(Hex(F.Bus, 2)) + u" " + Wide(Hex(F.Device, 2)) + u" " + Wide(Hex(F.Function, 1)) + u" -s " +
           Wide(Hex(Segment, 1)) + u" -i" + Extra;
  }
  void CheckCaptureAgainstLspci(const std::string &Path, Host::PciRootBridge &Bridge, UINT32 Segment);
  Host::TestFolder Scratch{"zel-pci"};
  std::vector<Host::PciDumpedFunction> Captured;
  std::vector<std::unique_ptr<Host::PciRootBridge>> Bridges;
  // Borrowed from Bridges, which owns it; it must not be used once TearDown has cleared them.
  Host::PciRootBridge *Segment1 = nullptr;
};

TEST_F(PciCommandTest, ListingShowsEveryCapturedFunctionAsLspciDoes) {
  if (!HaveLspci()) {
    GTEST_SKIP() << "lspci (pciutils) is not installed";
  }
  ASSERT_EQ(RunStatus(u"pci"), u"0x0");
  const std::string Listing = Output();
  // Guards against a capture that is missing or parsed as empty, for which the loop below would
  // have nothing to compare and still pass.
  ASSERT_EQ(Captured.size(), 9u);
  for (const auto &Capture : kCaptures) {
    for (const auto &F : Host::ReadPciDumpFile(kFixtures + Capture.File)) {
      // "BB:DD.F CCSS: VVVV:DDDD" and the programming interface.
      std::smatch M;
      // With -n the line is numeric, as in "00:00.0 CCSS: 1b36:0008". Group 1 is the class, which
      // is not compared here; groups 2 and 3 are vendor and device.
      const std::string Line = Lspci(F, "-n");
      ASSERT_TRUE(std::regex_search(Line, M, std::regex(R"(^\S+ ([0-9a-f]{4}): ([0-9a-f]{4}):([0-9a-f]{4}))"))) << Line;
      // The segment is part of the searched text because the same bus, device and function may be
      // present on more than one bridge. Function 00:00.0 of segment 1 is looked for as "    01
      // 00   00    00 ==> ".
      const std::string Where = "    " + Hex(Capture.Segment, 2) + "   " + Hex(F.Bus, 2) + "   " + Hex(F.Device, 2) +
                                "    " + Hex(F.Function, 2) + " ==> ";
      const size_t At = Listing.find(Where);
      ASSERT_NE(At, std::string::npos) << Where << "\n" << Listing;
      // Register 0x09 is the programming interface. One digit is the minimum here, so 0x02 is
      // expected as "2" and 0x30 as "30".
      const std::string ProgIf = Upper(Hex(F.Space.Read(0x09), 1));
      // The cut to 200 characters keeps the match near this entry, so that the ids of a function
      // much further down the listing cannot satisfy it.
      EXPECT_THAT(Listing.substr(At, 200),
                  HasSubstr("Vendor " + Upper(M[2]) + " Device " + Upper(M[3]) + " Prog Interface " + ProgIf));
    }
  }
  // The machine's own functions of segment 0 are listed too.
  EXPECT_THAT(Listing, HasSubstr("    00   00   03    00 ==> Network Controller - Ethernet controller"));
}

TEST_F(PciCommandTest, InterpretationAgreesWithLspciAndLeavesTheSpaceAsItWas) {
  if (!HaveLspci()) {
    GTEST_SKIP() << "lspci (pciutils) is not installed";
  }
  // The index ties each capture to the bridge that SetUp filled from it. A failed assertion inside
  // the call returns from that call alone, so the next capture is still checked.
  for (size_t Which = 0; Which < std::size(kCaptures); Which++) {
    SCOPED_TRACE(kCaptures[Which].File);
    CheckCaptureAgainstLspci(kFixtures + kCaptures[Which].File, *Bridges[Which], kCaptures[Which].Segment);
  }
}

void PciCommandTest::CheckCaptureAgainstLspci(const std::string &Path, Host::PciRootBridge &Bridge, UINT32 Segment) {
  // Each function is dumped with pci -i and its bytes are given to lspci; the expected lines of
  // pci are then built from what lspci printed. No expected values are stored here apart from the
  // name tables, so another capture can be added as long as its names are in them.
  const auto Functions = Host::ReadPciDumpFile(Path);
  // The BAR sizes measured where the capture was made.
  std::map<std::string, std::vector<std::pair<int, UINT64>>> Sizes;
  {
    std::ifstream File(Path);
    // The "# bar" lines come before the line that names their function, so they are gathered here
    // until a "... captured" line claims them. A function without BARs gets an empty list.
    std::vector<std::pair<int, UINT64>> Pending;
    std::smatch M;
    for (std::string Line; std::getline(File, Line);) {
      if (std::regex_match(Line, M, std::regex(R"(# bar (\d) (0x[0-9a-f]+))"))) {
        // M points into Line, so its groups have to be used before the next getline replaces the
        // text. A line "# bar 0 0x1000" adds the pair (0, 4096).
        Pending.emplace_back(std::stoi(M[1]), std::stoull(M[2], nullptr, 16));
      } else if (std::regex_match(Line, M, std::regex(R"((\S+) captured)"))) {
        Sizes[M[1]] = Pending;
        Pending.clear();
      }
    }
  }
  // The key is the name lspci prints and the value is the text pci prints for the same capability.
  // SR-IOV is expected as an unknown ID. The lookup is by at(), so a capture with a capability not
  // listed here throws and fails the test until an entry is added.
  const std::map<std::string, std::string> ExtendedNames = {
      {"Advanced Error Reporting", "  Advanced Error Reporting\n"},
      {"Device Serial Number", "  Serial Number\n"},
      {"Access Control Services", "  ACS\n"},
      {"Alternative Routing-ID Interpretation (ARI)", "  ARI\n"},
      {"Single Root I/O Virtualization (SR-IOV)", "Unknown PCIe extended capability ID (0010h)"},
  };
  for (const auto &F : Functions) {
    const std::string Name = Hex(F.Bus, 2) + ":" + Hex(F.Device, 2) + "." + Hex(F.Function, 1);
    SCOPED_TRACE(Name);
    const std::string Before = Space(Bridge, F);
    ASSERT_EQ(RunStatus(DumpLine(F, Segment, u" -_e")), u"0x0");
    const std::string Ours = Output();
    EXPECT_EQ(Space(Bridge, F), Before) << "the space changed under -i";
    const std::string Theirs = Lspci(F);
    std::smatch M;
    // The first bracket with two ids is vendor and device: -nn also brackets the class, but as a
    // single number without a colon, which this pattern passes over.
    ASSERT_TRUE(std::regex_search(Theirs, M, std::regex(R"(\[([0-9a-f]{4}):([0-9a-f]{4})\])"))) << Theirs;
    EXPECT_THAT(Ours, HasSubstr("Vendor ID(0): " + Upper(M[1]) + "     Device ID(2): " + Upper(M[2])));
    // Every BAR lspci names, with its base, width, prefetchability and the
    // size U-Boot measured.
    const std::regex Region(
        R"(Region (\d): (Memory|I/O ports) at ([0-9a-f]+)(?: \((32|64)-bit, (prefetchable|non-prefetchable)\))?)");
    // The part in parentheses is optional because lspci prints none for I/O ports; R[4] and R[5]
    // are then empty, and the I/O case below does not use them.
    for (auto It = std::sregex_iterator(Theirs.begin(), Theirs.end(), Region); It != std::sregex_iterator(); ++It) {
      const auto &R = *It;
      // The header's own regions are printed ahead of the capabilities, so once the SR-IOV heading
      // lies before a match, all later matches belong to virtual functions as well.
      if (R.position() > 0 && Theirs.substr(0, R.position()).find("SR-IOV") != std::string::npos) {
        break;  // the virtual functions' BARs
      }
      UINT64 Size = 0;
      // The dump holds just the BAR's current value, from which a size cannot be told; hence the
      // sizes recorded in the capture file.
      for (auto [Index, Bytes] : Sizes[Name]) {
        if (Index == std::stoi(R[1])) {
          Size = Bytes;
        }
      }
      // A size still 0 means the capture has no "# bar" line for this region. Without this stop
      // the limit below would come out as Base - 1.
      ASSERT_NE(Size, 0u) << R[0];
      const UINT64 Base = std::stoull(R[3], nullptr, 16);
      std::string Line;
      auto H = [](UINT64 Value, int Digits) { return Upper(Hex(Value, Digits)); };
      // The limit is the last address inside the region: base 0x1000 with size 0x20 ends at
      // 0x101F. Widths are part of the match: 4 digits for I/O, 16 for a 64-bit BAR and 8 for a
      // 32-bit one.
      if (R[2] == "I/O ports") {
        Line =
            H(Base, 4) + "  I/O                               " + H(Size, 4) + "              " + H(Base + Size - 1, 4);
      } else if (R[4] == "64") {
        // Both words are padded to seven characters so that the size column starts at the same
        // place in either case.
        Line = H(Base, 16) + "  Mem   64 bits  " + (R[5] == "prefetchable" ? "YES    " : "No     ") + H(Size, 16) +
               "  " + H(Base + Size - 1, 16);
      } else {
        Line = H(Base, 8) + "  Mem   32 bits  " + (R[5] == "prefetchable" ? "YES    " : "No     ") + "        " +
               H(Size, 8) + "          " + H(Base + Size - 1, 8);
      }
      EXPECT_THAT(Ours, HasSubstr(Line)) << R[0];
    }
    // Bridge bus numbers and windows.
    if (std::regex_search(Theirs, M, std::regex(R"(Bus: primary=(\w+), secondary=(\w+), subordinate=(\w+))"))) {
      // M is reused for each search below, so the bus numbers have to be compared before the
      // windows are looked up.
      EXPECT_THAT(Ours, HasSubstr("               " + Upper(M[1]) + "               " + Upper(M[2]) +
                                  "               " + Upper(M[3])));
      ASSERT_TRUE(std::regex_search(Theirs, M, std::regex(R"(Memory behind bridge: ([0-9a-f]+)-([0-9a-f]+))")));
      EXPECT_THAT(Ours,
                  HasSubstr("Memory(20)                         " + Upper(M[1]) + "                 " + Upper(M[2])));
      ASSERT_TRUE(std::regex_search(Theirs, M, std::regex(R"(I/O behind bridge: ([0-9a-f]+)-([0-9a-f]+))")));
      // The I/O limits are parsed and padded again because pci is expected to show eight digits
      // whatever number lspci prints: 1000 becomes 00001000.
      EXPECT_THAT(Ours, HasSubstr("I/O(1C)                            " + Upper(Hex(std::stoul(M[1], nullptr, 16), 8)) +
                                  "                 " + Upper(Hex(std::stoul(M[2], nullptr, 16), 8))));
    }
    // The PCI Express capability: port type, link speed and width.
    static const std::map<std::string, std::string> PortTypes = {
        {"Root Port (Slot+)", "Root Port of PCI Express Root Complex"},
        {"Root Complex Integrated Endpoint", "Root Complex Integrated Endpoint"},
        {"Endpoint", "PCI Express Endpoint"}};
    if (std::regex_search(Theirs, M, std::regex(R"(Capabilities: \[([0-9a-f]+)\] Express \(v\d\) ([^,]+),)"))) {
      // M[2] is the text between the version and the next comma, such as "Root Port (Slot+)", and
      // has to be a whole key of PortTypes; an unlisted type throws.
      EXPECT_THAT(Ours, HasSubstr("Device/PortType(7:4):             " + PortTypes.at(M[2])));
      // Not every function has a link, as with an integrated endpoint, so a missing LnkCap line is
      // no failure. This search overwrites M, which is why the port type is checked first.
      if (std::regex_search(Theirs, M, std::regex(R"(LnkCap:\s+Port #\d+, Speed ([0-9.]+)GT/s, Width x(\d+))"))) {
        // The decoder names the speeds up to 8.0 GT/s; faster ones are "Unknown".
        const std::string Speed = std::stod(M[1]) <= 8 ? std::string(M[1]) + " GT/s" : "Unknown";
        EXPECT_THAT(Ours, HasSubstr("Maximum Link Speed(3:0):                            " + Speed));
        EXPECT_THAT(Ours, HasSubstr("Maximum Link Width(9:4):                            x" + std::string(M[2])));
      }
    } else {
      // When lspci sees no Express capability, pci must not show one either.
      EXPECT_THAT(Ours, Not(HasSubstr("Pci Express device capability structure")));
    }
    // Every extended capability lspci finds, in the same order.
    size_t From = 0;
    // The three-digit offset with a version, as in "[100 v2]", sets extended capabilities apart
    // from ordinary ones such as "[40]". The optional tail takes the digits after "Device Serial
    // Number" out of the name, which would otherwise not be found in the table.
    const std::regex Extended(R"(Capabilities: \[([0-9a-f]{3}) v\d\] ([^\n]+?)(?: [0-9a-f]{2}-[0-9a-f-]+)?\n)");
    for (auto It = std::sregex_iterator(Theirs.begin(), Theirs.end(), Extended); It != std::sregex_iterator(); ++It) {
      const std::string Label = ExtendedNames.at((*It)[2]);
      const size_t At = Ours.find(Label, From);
      EXPECT_NE(At, std::string::npos) << (*It)[0];
      From = At == std::string::npos ? From : At;
    }
    if (std::regex_search(Theirs, M, std::regex(R"(Device Serial Number ([0-9a-f-]+))"))) {
      // The dashes are dropped to get one run of digits: 00-11-22-33-44-55-66-77 becomes
      // 0011223344556677.
      std::string Serial = std::regex_replace(std::string(M[1]), std::regex("-"), "");
      EXPECT_THAT(Ours, HasSubstr("SerialNumber                   " + Upper(Serial)));
    }
  }
}

TEST_F(PciCommandTest, ArgumentErrorsAreRefusedWithTheirMessages) {
  // The three range cases use the first value past each limit, read as hexadecimal: bus 0x100
  // after 0xFF, device 0x20 after 0x1F and function 8 after 7. Segment 7 is well formed but has no
  // bridge in this fixture, hence the different status.
  const struct {
    const char16_t *Line;
    const char *Status;
    const char *Message;
  } Cases[] = {
      {u"pci 0", "0x2", "pci: Too few arguments."},
      {u"pci 0 0 0 0", "0x2", "pci: Too many arguments."},
      {u"pci 100 0", "0x2", "pci: Invalid argument - '100'"},
      {u"pci 0 20", "0x2", "pci: Invalid argument - '20'"},
      {u"pci 0 0 8", "0x2", "pci: Invalid argument - '8'"},
      {u"pci 0x1G 0", "0x2", "pci: Invalid parameter - '0x1G:'.  Must be hexadecimal."},
      {u"pci 0 0 -s", "0x2", "pci: Missing argument for flag - '-s'"},
      {u"pci -z", "0x2", "pci: Unknown flag - '-z'"},
      {u"pci 0 0 -s 7", "0xE", "pci: Cannot find protocol interface for segment 7, bus 0."},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), std::u16string(Case.Status, Case.Status + std::strlen(Case.Status)))
        << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

TEST_F(PciCommandTest, DumpShowsTheAddressMmAccepts) {
  ASSERT_EQ(RunStatus(u"pci 0 0 -s 1"), u"0x0");
  // The leading 01 of the EFI address is the segment; bus, device, function and register follow
  // and are all zero here.
  EXPECT_THAT(Output(), HasSubstr("  PCI Segment 01 Bus 00 Device 00 Func 00 [EFI 0100000000]"));
  // The bytes are in memory order, low byte first: vendor 0x1B36 and device 0x0008.
  EXPECT_THAT(Output(), HasSubstr("00000000: 36 1B 08 00"));
}

// A function built here: a capability list that loops, a 64-bit BAR in the
// last slot, and a PCI Express capability whose extended list holds an LTR
// capability (no captured model has one) and then loops back.
Host::PciFunction DamagedFunction() {
  Host::PciFunction F;
  // Vendor 0x5A45, device 0x0099. The 0x10 at offset 6 is the status bit that announces a
  // capability list; without it the pointer at 0x34 would have no meaning.
  const UINT8 Header[] = {0x45, 0x5A, 0x99, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01};
  F.Set(0, Header, sizeof(Header));
  // As a number this is 0xE0000004. A 64-bit BAR keeps its upper half in the next slot, but after
  // slot 5 comes the CardBus CIS pointer at 0x28.
  const UINT8 Bar5[] = {0x04, 0x00, 0x00, 0xE0};  // 64-bit memory BAR in slot 5
  F.Set(0x24, Bar5, sizeof(Bar5));
  const UINT8 CardBusCis[] = {0x11, 0x22, 0x33, 0x44};  // the register after BAR 5
  F.Set(0x28, CardBusCis, sizeof(CardBusCis));
  // The eight bytes cover BAR 5 and the register after it, so a sizing write that ran on into 0x28
  // and was not undone would show when the space is compared.
  F.Allow(0x24, 8, ~UINT64{0});
  const UINT8 Pointer = 0x40;
  F.Set(0x34, &Pointer, 1);
  // The entry at 0x40 points to 0x48 and the entry there points back to 0x40. The 0x0002 after the
  // second entry's header is the Express capability register: version 2, type 0.
  const UINT8 List[] = {0x05, 0x48, 0, 0, 0, 0, 0, 0, 0x10, 0x40, 0x02, 0x00};  // MSI -> PCIe -> MSI again
  F.Set(0x40, List, sizeof(List));
  // The first four bytes read as 0x10010018: ID 0x0018, version 1, next entry 0x100. The two
  // latencies follow as 0x1234 and 0x5678.
  const UINT8 Ltr[] = {0x18, 0x00, 0x01, 0x10, 0x34, 0x12, 0x78, 0x56};  // LTR, next 0x100: itself
  F.Set(0x100, Ltr, sizeof(Ltr));
  return F;
}

TEST_F(PciCommandTest, DamagedListsEndAndTheLastSlotIsNotSized) {
  Segment1->AddFunction(3, 0, 0, DamagedFunction());
  // A copy apart from the one on the bridge: it supplies the address for Space and the bytes for
  // lspci, and the command under test cannot change it.
  const Host::PciDumpedFunction Made{3, 0, 0, DamagedFunction()};
  const std::string Before = Space(*Segment1, Made);
  ASSERT_EQ(RunStatus(u"pci 3 0 -s 1 -i -_e"), u"0x0");
  const std::string Ours = Output();
  EXPECT_EQ(Space(*Segment1, Made), Before);
  EXPECT_THAT(Ours, HasSubstr("(invalid: 64-bit BAR in the last slot)"));
  EXPECT_THAT(Ours, HasSubstr("Pci Express device capability structure"));
  // The extended list names itself as its next entry: one LTR, once.
  const size_t First = Ours.find(
      "  Latency Tolerance Reporting\n    MaxSnoopLatency                1234\n"
      "    MaxNoSnoopLatency              5678");
  ASSERT_NE(First, std::string::npos) << Ours;
  // Starting 40 characters on skips the title already found, which ends within the first 30, so
  // any hit is a second print of the capability.
  EXPECT_EQ(Ours.find("Latency Tolerance Reporting", First + 40), std::string::npos);
  // lspci is a second opinion here and not a requirement; the checks above run without it.
  if (HaveLspci()) {
    EXPECT_THAT(Lspci(Made), HasSubstr("Latency Tolerance Reporting"));
  }
}

// A root bridge of segment 7 whose descriptors claim buses 0 to 0x1FF and
// whose function 00:01.0 answers its vendor id but fails the header read.
struct OddRootBridge {
  // Must stay the first member: From turns the protocol pointer handed to the callbacks back into
  // the whole object by a cast.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};
  // One 46-byte address space descriptor followed by the two-byte end tag.
  UINT8 Resources[46 + 2] = {};
  UINT64 HighestBus = 0;

  static OddRootBridge *From(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) { return reinterpret_cast<OddRootBridge *>(This); }
  static EFI_STATUS EFIAPI Read(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                UINT64 Address, UINTN Count, VOID *Buffer) {
    const UINT64 Bus = Address >> 24 & 0xFF, Device = Address >> 16 & 0xFF, Function = Address >> 8 & 0xFF;
    From(This)->HighestBus = std::max(From(This)->HighestBus, Bus);
    const bool Present = Bus == 0 && (Device == 1 || Device == 2) && Function == 0;
    // Device 1 fails by access width: a narrower read of the vendor id succeeds, while a read in
    // 32-bit units, as used for the header, returns an error.
    if (Present && Device == 1 && Width == EfiPciWidthUint32) {
      return EFI_DEVICE_ERROR;
    }
    // The low two bits of the width are the log2 of the unit size, so 16 units of 32 bits are 16
    // << 2 = 64 bytes. An absent function reads as all ones, as on a real bus.
    std::memset(Buffer, Present ? 0 : 0xFF, Count << (Width & 3));
    if (Present) {
      static_cast<UINT8 *>(Buffer)[0] = 0x45;  // vendor 0x5A45, class 0
      static_cast<UINT8 *>(Buffer)[1] = 0x5A;
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
    *Resources = From(This)->Resources;
    return EFI_SUCCESS;
  }
  OddRootBridge() {
    Protocol.Pci.Read = Read;
    Protocol.Configuration = Configuration;
    Protocol.SegmentNumber = 7;
    Resources[0] = 0x8A;
    Resources[3] = 2;  // bus numbers
    const UINT64 Max = 0x1FF;
    // Offset 22 is the highest address of the range. The lowest, at offset 14, stays 0, which
    // gives buses 0 to 0x1FF.
    std::memcpy(Resources + 22, &Max, sizeof(Max));
    // The end tag directly after the descriptor is what stops a walk over the list.
    Resources[46] = 0x79;
  }
};

TEST_F(PciCommandTest, BusRangesAreClampedAndFailedReadsDropTheFunction) {
  OddRootBridge Odd;
  EFI_HANDLE Handle = nullptr;
  // Odd lives on the stack, so the protocol has to be uninstalled before the test returns. The
  // checks in between are EXPECT and not ASSERT, so that a failure among them does not skip the
  // removal.
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle, &gEfiPciRootBridgeIoProtocolGuid, EFI_NATIVE_INTERFACE, &Odd.Protocol),
      EFI_SUCCESS);
  EXPECT_EQ(RunStatus(u"pci"), u"0x0");
  EXPECT_LE(Odd.HighestBus, 0xFFu);
  // Devices 1 and 2 give the same vendor id; device 2 is listed because its header can be read as
  // well.
  EXPECT_THAT(Output(), HasSubstr("    07   00   02    00 ==> "));
  EXPECT_THAT(Output(), Not(HasSubstr("    07   00   01    00 ==> ")));
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &gEfiPciRootBridgeIoProtocolGuid, &Odd.Protocol), EFI_SUCCESS);
}

TEST_F(PciCommandTest, BreakEndsTheListingAborted) {
  // The event is signalled before the command starts, so the listing has to notice it before it
  // prints its first function. 0x15 is the aborted status.
  ASSERT_EQ(gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(RunStatus(u"pci"), u"0x15");
  EXPECT_THAT(Output(), Not(HasSubstr("==>")));
}

TEST_F(PciCommandTest, HelpIsAManPage) {
  ASSERT_EQ(Run(u"say"), EFI_SUCCESS);  // a mark for Output()
  ASSERT_EQ(ShellPrintCommandHelp(u"pci", nullptr, FALSE), EFI_SUCCESS);
  // The three strings come from the description, the synopsis and the return values, so a page cut
  // down to one section would not pass.
  EXPECT_THAT(Output(), HasSubstr("Displays PCI device information."));
  EXPECT_THAT(Output(), HasSubstr("PCI [Bus Dev [Func] [-s Seg] [-i]]"));
  EXPECT_THAT(Output(), HasSubstr("SHELL_ACCESS_DENIED"));
}

}  // namespace
}  // namespace Debug1Test
