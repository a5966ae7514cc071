// Finding vendor tables in the machine's system table.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// Installs two vendor tables through boot services and checks that LookUpConfigurationTable hands
// back the pointer stored under each GUID, while a GUID that was not installed gives EFI_NOT_FOUND
// and a null pointer. Installing a null pointer under the first GUID then removes that table, and
// the same lookup has to fail.
EFI_GUID kFirstTable = {0x5d0f3a61, 0x2c47, 0x4b8e, {0x91, 0x3a, 0x0e, 0x62, 0x7c, 0x15, 0xd4, 0x28}};
EFI_GUID kSecondTable = {0x8a27e4c0, 0x6b13, 0x49d5, {0xa8, 0x4f, 0x33, 0x90, 0x1e, 0x6d, 0x5b, 0x07}};
EFI_GUID kAbsentTable = {0xc41b9e07, 0x3f58, 0x4a62, {0xb7, 0x0d, 0x5c, 0x21, 0x8e, 0x94, 0x3a, 0x16}};

}  // namespace

TEST(LookUpConfigurationTable, FindsEachInstalledTableAndNothingForAnAbsentOne) {
  FirmwareTestMachine Machine;
  UINT64 First = 1, Second = 2;
  ASSERT_EQ(gBS->InstallConfigurationTable(&kFirstTable, &First), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallConfigurationTable(&kSecondTable, &Second), EFI_SUCCESS);
  struct Case {
    EFI_GUID *Guid;
    EFI_STATUS Status;
    VOID *Table;
  };
  const Case Cases[] = {
      {&kFirstTable, EFI_SUCCESS, &First},
      {&kSecondTable, EFI_SUCCESS, &Second},
      {&kAbsentTable, EFI_NOT_FOUND, nullptr},
  };
  for (const Case &Lookup : Cases) {
    VOID *Table = &Machine;  // anything but the answer
    EXPECT_EQ(LookUpConfigurationTable(Lookup.Guid, &Table), Lookup.Status);
    EXPECT_EQ(Table, Lookup.Table);
  }
  // A table removed is no longer found.
  ASSERT_EQ(gBS->InstallConfigurationTable(&kFirstTable, nullptr), EFI_SUCCESS);
  // The second table is still installed, so the search has an entry to reject here. Starting from
  // a non-null value shows that a failed lookup clears the output itself.
  VOID *Table = &Machine;
  EXPECT_EQ(LookUpConfigurationTable(&kFirstTable, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
}
