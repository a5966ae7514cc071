// The SMBIOS protocol over the published fixture tables: GetNext gives the
// records dmidecode finds in the same dump, in its order, and the version
// of the entry point; Add, UpdateString and Remove change the records.
#include <HostPkg/HostCommand.h>
#include <HostPkg/SmbiosTables.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares the SMBIOS protocol's records with those the dmidecode tool prints for the same dump,
// then checks lookup, editing and damaged input. PeerRecords and ProtocolRecords reduce both sides
// to the same text form, so whole lists can be compared in order. In the fixture, Publish loads
// dumps into new tables, starts the protocol and locates it through boot services, as a client
// would. The last test skips the fixture's tables and loads hand-made bytes straight into a
// SmbiosProtocol.
const std::string kFixtures = std::string(ZEL_SOURCE_DIR) + "/HostPkg/Devices/PlatformTables/Fixtures/";

// "handle type length" of each structure, as dmidecode or GetNext sees it.
std::vector<std::string> PeerRecords(const std::string &Dump, const std::string &Options = "") {
  std::vector<std::string> Records;
  std::istringstream Lines(Host::HostCommandOutput("dmidecode --from-dump " + Dump + " " + Options + " 2>/dev/null"));
  std::smatch M;
  for (std::string Line; std::getline(Lines, Line);) {
    // The whole line must match, so the indented detail lines that dmidecode prints under a
    // structure are passed over.
    if (std::regex_match(Line, M, std::regex(R"(Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes)"))) {
      // The handle is turned from hex to decimal to match std::to_string on the protocol side:
      // "Handle 0x0100, DMI type 1, 27 bytes" becomes "256 1 27".
      Records.push_back(std::to_string(std::stoul(M[1], nullptr, 16)) + " " + M[2].str() + " " + M[3].str());
    }
  }
  return Records;
}

// Starts from the reserved handle, which asks GetNext for the first record; each call then moves
// Handle on to the record it returns. A null Type walks through all the records. The end of the
// walk must put the reserved handle back, so that the same variable can start a new walk.
std::vector<std::string> ProtocolRecords(EFI_SMBIOS_PROTOCOL *Smbios, EFI_SMBIOS_TYPE *Type = nullptr) {
  std::vector<std::string> Records;
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  while (Smbios->GetNext(Smbios, &Handle, Type, &Record, nullptr) == EFI_SUCCESS) {
    EXPECT_EQ(Handle, Record->Handle);
    Records.push_back(std::to_string(Record->Handle) + " " + std::to_string(Record->Type) + " " +
                      std::to_string(Record->Length));
  }
  EXPECT_EQ(Handle, SMBIOS_HANDLE_PI_RESERVED);
  return Records;
}

// The strings of a record, in order.
std::vector<std::string> Strings(const EFI_SMBIOS_TABLE_HEADER *Record) {
  std::vector<std::string> Found;
  // Length covers only the formatted area; the strings follow directly after it.
  const char *At = reinterpret_cast<const char *>(Record) + Record->Length;
  // A record without strings still closes with two NULs. The loop below would also stop at once
  // here.
  if (At[0] == 0 && At[1] == 0) {
    return Found;
  }
  // Each step skips a string and its NUL. The empty string after the last one, which is the second
  // closing NUL, ends the loop.
  for (; *At != 0; At += std::strlen(At) + 1) {
    Found.emplace_back(At);
  }
  return Found;
}

// The shell's "command -v" prints the tool's path if it is found and nothing otherwise.
bool HaveDmidecode() {
  return Host::HostCommandOutput("command -v dmidecode").find("dmidecode") != std::string::npos;
}

class SmbiosProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { Machine_ = Host::MakeTestMachine(); }
  // The tables were built on a reference to the machine, so they must go first.
  void TearDown() override {
    Tables_.reset();
    Machine_.reset();
  }
  // The dumps are published before StartProtocol, so the protocol starts with them in place.
  // Another call replaces Tables_ and destroys the earlier object, so tests that loop over dumps
  // fetch the protocol anew each time. A failed lookup is recorded and returns null, as ASSERT
  // cannot be used in a function with a result.
  EFI_SMBIOS_PROTOCOL *Publish(const std::vector<std::string> &Dumps) {
    Tables_ = std::make_unique<Host::SmbiosTables>(*Machine_);
    for (const std::string &Dump : Dumps) {
      Tables_->PublishFile(kFixtures + Dump);
    }
    Tables_->StartProtocol(nullptr);
    EFI_SMBIOS_PROTOCOL *Found = nullptr;
    EXPECT_EQ(
        Machine_->BootServices()->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Found)),
        EFI_SUCCESS);
    return Found;
  }
  std::unique_ptr<Host::Machine> Machine_;
  std::unique_ptr<Host::SmbiosTables> Tables_;
};

TEST_F(SmbiosProtocolTest, GetNextGivesTheRecordsDmidecodeFinds) {
  if (!HaveDmidecode()) {
    GTEST_SKIP() << "dmidecode is not installed";
  }
  struct Case {
    const char *Dump;
    UINT8 Major, Minor;
  };
  for (const Case &C : {Case{"Smbios28.bin", 2, 8}, Case{"Smbios32.bin", 3, 2}, Case{"UBootQemuVirt.bin", 3, 0}}) {
    EFI_SMBIOS_PROTOCOL *Smbios = Publish({C.Dump});
    ASSERT_NE(Smbios, nullptr);
    const std::vector<std::string> Peer = PeerRecords(kFixtures + C.Dump);
    ASSERT_FALSE(Peer.empty()) << C.Dump;
    EXPECT_EQ(ProtocolRecords(Smbios), Peer) << C.Dump;
    EXPECT_EQ(Smbios->MajorVersion, C.Major) << C.Dump;
    EXPECT_EQ(Smbios->MinorVersion, C.Minor) << C.Dump;
    // The front page's types, one at a time.
    for (EFI_SMBIOS_TYPE Type : {0, 1, 4, 19}) {
      EXPECT_EQ(ProtocolRecords(Smbios, &Type), PeerRecords(kFixtures + C.Dump, "-t " + std::to_string(Type)))
          << C.Dump << " type " << int(Type);
    }
  }
}

// Both entry points: the protocol is the 64-bit table's, whatever the order.
TEST_F(SmbiosProtocolTest, TheNewerEntryPointDescribesThePlatform) {
  // The 64-bit dump goes in first, so a protocol that simply took the last one published would
  // report the wrong version.
  EFI_SMBIOS_PROTOCOL *Smbios = Publish({"Smbios32.bin", "Smbios28.bin"});
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  ASSERT_EQ(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x0100);
  EXPECT_EQ(Smbios->MajorVersion, 3);
  // The 32-bit entry point must still be published, even though the protocol does not describe its
  // table.
  EXPECT_NE(Tables_->EntryPoint32(), 0u);
}

// Both fixtures carry what a front page reads: their memory ranges give
// 2 GiB below 4 GiB in the KiB fields and 2 GiB above in the extended ones.
TEST_F(SmbiosProtocolTest, TheMemoryRangesHaveBothForms) {
  for (const char *Dump : {"Smbios28.bin", "Smbios32.bin"}) {
    EFI_SMBIOS_PROTOCOL *Smbios = Publish({Dump});
    EFI_SMBIOS_TYPE Type = 19;
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    UINT64 Bytes = 0;
    int Extended = 0;
    while (Smbios->GetNext(Smbios, &Handle, &Type, &Record, nullptr) == EFI_SUCCESS) {
      // The extended end address starts at 0x17 and is 8 bytes long, so it ends at 0x1F; a shorter
      // record would be read past its formatted area.
      ASSERT_GE(Record->Length, 0x1F) << Dump;
      const UINT8 *Fields = reinterpret_cast<const UINT8 *>(Record);
      UINT32 Start, End;
      // Copied with memcpy because the record is only a run of bytes, and the extended fields at
      // 0x0F and 0x17 are not aligned for a 64-bit read.
      std::memcpy(&Start, Fields + 4, 4);
      std::memcpy(&End, Fields + 8, 4);
      // A start of 0xFFFFFFFF marks a range that does not fit the 32-bit KiB fields and is given
      // in the extended ones.
      if (Start != 0xFFFFFFFF) {
        // The end is inclusive and both fields count KiB: 0 to 0x1FFFFF gives 0x200000 KiB, and
        // shifting by 10 makes that 2 GiB. Widening to 64 bits first keeps the shift from
        // overflowing.
        Bytes += (UINT64{End} - Start + 1) << 10;
      } else {
        UINT64 Start64, End64;
        std::memcpy(&Start64, Fields + 0x0F, 8);
        std::memcpy(&End64, Fields + 0x17, 8);
        Bytes += End64 - Start64 + 1;
        Extended++;
      }
    }
    EXPECT_EQ(Bytes, UINT64{4} << 30) << Dump;
    EXPECT_EQ(Extended, 1) << Dump;
    for (EFI_SMBIOS_TYPE Wanted : {0, 1, 4}) {
      Handle = SMBIOS_HANDLE_PI_RESERVED;
      EXPECT_EQ(Smbios->GetNext(Smbios, &Handle, &Wanted, &Record, nullptr), EFI_SUCCESS)
          << Dump << " type " << int(Wanted);
    }
  }
}

TEST_F(SmbiosProtocolTest, AddUpdateStringAndRemoveChangeTheRecords) {
  EFI_SMBIOS_PROTOCOL *Smbios = Publish({"Smbios28.bin"});
  const size_t Before = ProtocolRecords(Smbios).size();
  // An OEM-strings record with two strings.
  const UINT8 Oem[] = {11, 5, 0, 0, 2, 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0};
  // Add takes a non-const header, so the constant bytes are copied into writable storage. They are
  // type 11, length 5, handle 0, a count of 2, then the strings "one" and "two" with the closing
  // NUL.
  std::vector<UINT8> Record(Oem, Oem + sizeof(Oem));
  // The reserved value asks Add to choose a handle and write it back. The second Add passes the
  // chosen handle, which is now taken, and is refused.
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  auto *Header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Record.data());
  ASSERT_EQ(Smbios->Add(Smbios, nullptr, &Handle, Header), EFI_SUCCESS);
  EXPECT_EQ(Handle, 2);  // the lowest handle the table leaves free
  EXPECT_EQ(Smbios->Add(Smbios, nullptr, &Handle, Header), EFI_ALREADY_STARTED);
  EXPECT_EQ(ProtocolRecords(Smbios).size(), Before + 1);

  // String numbers count from 1, so 2 names "two". The new text is longer, so the record has to
  // grow without disturbing "one". Numbers 3 and 0 below name no string.
  EFI_SMBIOS_STRING_NUMBER Number = 2;
  CHAR8 Longer[] = "a longer second string";
  ASSERT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Longer), EFI_SUCCESS);
  EFI_SMBIOS_TYPE Type = 11;
  EFI_SMBIOS_HANDLE Walk = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Found = nullptr;
  ASSERT_EQ(Smbios->GetNext(Smbios, &Walk, &Type, &Found, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Strings(Found), (std::vector<std::string>{"one", "a longer second string"}));
  Number = 3;
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Longer), EFI_NOT_FOUND);
  Number = 0;
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Longer), EFI_NOT_FOUND);
  Number = 1;
  // One character over the limit; the string number is valid again, so only the length can cause
  // the refusal.
  std::string TooLong(SMBIOS_STRING_MAX_LENGTH + 1, 'x');
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, TooLong.data()), EFI_UNSUPPORTED);
  EFI_SMBIOS_HANDLE Missing = 0x0200;
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Missing, &Number, Longer), EFI_NOT_FOUND);

  ASSERT_EQ(Smbios->Remove(Smbios, Handle), EFI_SUCCESS);
  EXPECT_EQ(Smbios->Remove(Smbios, Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ProtocolRecords(Smbios).size(), Before);
  Walk = SMBIOS_HANDLE_PI_RESERVED;
  // No type 11 record is left, which also shows that the walk above found the added record and not
  // one from the dump.
  EXPECT_EQ(Smbios->GetNext(Smbios, &Walk, &Type, &Found, nullptr), EFI_NOT_FOUND);
}

// A record without its closing NULs, a short one, and one past the table's
// end each end the walk after the records before them.
TEST(SmbiosProtocolLoad, ADamagedStructureEndsTheRecords) {
  auto Machine = Host::MakeTestMachine();
  // An intact record of type 1 with handle 7: a 4-byte header with no further fields, and the two
  // NULs of an empty string set.
  const std::vector<UINT8> Good = {1, 4, 7, 0, 0, 0};
  struct Case {
    const char *Name;
    std::vector<UINT8> Tail;
  };
  // The first tail has one NUL after 'a' but not the second; the next claims length 3, less than
  // the 4-byte header; the last claims 40 bytes where 6 remain.
  const Case Cases[] = {
      {"no closing NULs", {2, 4, 8, 0, 'a', 0}},
      {"shorter than its header", {2, 3, 8, 0, 0, 0}},
      {"formatted area past the end", {2, 40, 8, 0, 0, 0}},
  };
  for (const Case &C : Cases) {
    std::vector<UINT8> Table = Good;
    Table.insert(Table.end(), C.Tail.begin(), C.Tail.end());
    Host::SmbiosProtocol Records(*Machine);
    Records.Load(Table.data(), Table.size(), 3, 0);
    EFI_SMBIOS_PROTOCOL *Smbios = Records.Protocol();
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    // The intact record must survive the damage behind it, and the next call must report the end
    // instead of returning the damaged one.
    ASSERT_EQ(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(Handle, 7) << C.Name;
    EXPECT_EQ(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr), EFI_NOT_FOUND) << C.Name;
  }
}

}  // namespace
