// InstallConfigurationTable: adding, replacing and deleting vendor tables,
// the system table kept in step with its CRC, and the table's event group.
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>
#include <HostPkg/Misc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes one machine's configuration table through adds, a replacement, deletes and refused calls,
// and after each step compares the system table with the state that step should leave. The steps
// share the machine, so each row builds on the ones before it. Two events, each in the group named
// by one of the test GUIDs, count how often a change to that table is signalled. Entries the
// machine brought along are remembered at the start and must keep their places.
EFI_GUID gFirst = {0x9f1d0b77, 0x4e28, 0x4d6c, {0xb2, 0x3a, 0x50, 0x81, 0x6f, 0x0c, 0xe4, 0x01}};
EFI_GUID gSecond = {0x9f1d0b77, 0x4e28, 0x4d6c, {0xb2, 0x3a, 0x50, 0x81, 0x6f, 0x0c, 0xe4, 0x02}};

// Compares all 16 bytes, which matters here since gFirst and gSecond differ in the last byte
// alone.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

// Context is the counter handed over when the event was created, so one function serves both
// events.
VOID EFIAPI Count(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

TEST(ConfigTable, AddReplaceAndDeleteKeepTheSystemTableInStep) {
  std::unique_ptr<Host::Machine> Owned = Host::MakeTestMachine();
  Host::Machine &Machine = *Owned;
  EFI_BOOT_SERVICES *BS = Machine.BootServices();
  EFI_SYSTEM_TABLE *ST = Machine.SystemTable();

  // The tables the machine itself installed stay first and untouched.
  std::vector<EFI_CONFIGURATION_TABLE> Platform(ST->ConfigurationTable,
                                                ST->ConfigurationTable + ST->NumberOfTableEntries);

  int FirstSignals = 0, SecondSignals = 0;
  EFI_EVENT FirstEvent = nullptr, SecondEvent = nullptr;
  ASSERT_EQ(BS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &FirstSignals, &gFirst, &FirstEvent),
            EFI_SUCCESS);
  ASSERT_EQ(BS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &SecondSignals, &gSecond, &SecondEvent),
            EFI_SUCCESS);

  // The addresses alone serve as table pointers; the numbers stored there are not looked at.
  int TableA = 1, TableB = 2, TableC = 3;
  // After lists the entries expected behind the platform's own, in order, and the two counts are
  // running totals. Replacing the first table keeps it ahead of the second and raises FirstSignals
  // from 1 to 2; the two refused steps leave both totals at 3 and 1.
  struct Step {
    const char *Name;
    EFI_GUID *Guid;
    VOID *Table;
    EFI_STATUS Expected;
    std::vector<std::pair<EFI_GUID *, VOID *>> After;
    int FirstSignals, SecondSignals;
  };
  const Step Steps[] = {
      {"add the first", &gFirst, &TableA, EFI_SUCCESS, {{&gFirst, &TableA}}, 1, 0},
      {"add the second", &gSecond, &TableB, EFI_SUCCESS, {{&gFirst, &TableA}, {&gSecond, &TableB}}, 1, 1},
      {"replace keeps the place", &gFirst, &TableC, EFI_SUCCESS, {{&gFirst, &TableC}, {&gSecond, &TableB}}, 2, 1},
      {"delete with NULL", &gFirst, nullptr, EFI_SUCCESS, {{&gSecond, &TableB}}, 3, 1},
      {"delete of a missing table", &gFirst, nullptr, EFI_NOT_FOUND, {{&gSecond, &TableB}}, 3, 1},
      {"no GUID", nullptr, &TableA, EFI_INVALID_PARAMETER, {{&gSecond, &TableB}}, 3, 1},
      {"delete the last", &gSecond, nullptr, EFI_SUCCESS, {}, 3, 2},
  };
  for (const Step &Each : Steps) {
    SCOPED_TRACE(Each.Name);
    EXPECT_EQ(BS->InstallConfigurationTable(Each.Guid, Each.Table), Each.Expected);
    // Fatal on a mismatch, because the loops below index the table by these sizes.
    ASSERT_EQ(ST->NumberOfTableEntries, Platform.size() + Each.After.size());
    for (std::size_t Index = 0; Index < Platform.size(); Index++) {
      EXPECT_TRUE(SameGuid(ST->ConfigurationTable[Index].VendorGuid, Platform[Index].VendorGuid));
      EXPECT_EQ(ST->ConfigurationTable[Index].VendorTable, Platform[Index].VendorTable);
    }
    for (std::size_t Index = 0; Index < Each.After.size(); Index++) {
      const EFI_CONFIGURATION_TABLE &Entry = ST->ConfigurationTable[Platform.size() + Index];
      EXPECT_TRUE(SameGuid(Entry.VendorGuid, *Each.After[Index].first)) << "entry " << Index;
      EXPECT_EQ(Entry.VendorTable, Each.After[Index].second) << "entry " << Index;
    }
    EFI_TABLE_HEADER Header = ST->Hdr;
    UINT32 Stored = Header.CRC32;
    // The checksum is defined over the table with its own CRC32 field set to zero. That is done in
    // copies, leaving the live table as it was, and HeaderSize sets how many bytes are covered.
    Header.CRC32 = 0;
    std::vector<UINT8> Copy(reinterpret_cast<UINT8 *>(ST), reinterpret_cast<UINT8 *>(ST) + ST->Hdr.HeaderSize);
    std::memcpy(Copy.data(), &Header, sizeof(Header));
    EXPECT_EQ(Host::Crc32(Copy.data(), Copy.size()), Stored) << "the CRC covers the new fields";
    EXPECT_EQ(FirstSignals, Each.FirstSignals);
    EXPECT_EQ(SecondSignals, Each.SecondSignals);
  }
  // The events hold pointers to the local counters, and the machine, declared first, is destroyed
  // after them. Closing the events here ends that use while the counters still exist.
  EXPECT_EQ(BS->CloseEvent(FirstEvent), EFI_SUCCESS);
  EXPECT_EQ(BS->CloseEvent(SecondEvent), EFI_SUCCESS);
}

}  // namespace
