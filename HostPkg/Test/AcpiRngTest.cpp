// The machine's ACPI tables and RNG protocol: a root pointer and XSDT whose
// checksums hold, tables that the ACPI table protocol adds and removes, and
// random bytes from the host kernel.
#include <HostPkg/AcpiTables.h>
#include <HostPkg/TestMachine.h>

#include <Guid/Acpi.h>
#include <Protocol/Rng.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks a machine's ACPI tables and random number protocol through the interfaces a guest would
// use. The ACPI tests find the root pointer in the configuration table, follow it to the XSDT and
// compare its entries as tables are installed and removed. This helper adds bytes modulo 256; a
// structure whose checksum byte is right sums to 0. The random number test asks for the algorithm,
// draws two blocks and tries requests that must be refused.
UINT8 Sum(const UINT8 *Bytes, size_t Length) {
  UINT8 Total = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Total = static_cast<UINT8>(Total + Bytes[Index]);
  }
  return Total;
}

EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *FindRsdp(Host::TestMachine &Machine) {
  EFI_SYSTEM_TABLE *System = Machine.SystemTable();
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    if (std::memcmp(&System->ConfigurationTable[Index].VendorGuid, &gEfiAcpi20TableGuid, sizeof(EFI_GUID)) == 0) {
      return static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(System->ConfigurationTable[Index].VendorTable);
    }
  }
  return nullptr;
}

// The XSDT's entries, read through the root pointer as an operating system
// would.
std::vector<UINT64> XsdtEntries(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp) {
  const UINT8 *Xsdt = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Rsdp->XsdtAddress));
  // The table's length is a 32-bit field right after the four signature bytes.
  UINT32 Length;
  std::memcpy(&Length, Xsdt + 4, sizeof(Length));
  EXPECT_EQ(std::memcmp(Xsdt, "XSDT", 4), 0);
  EXPECT_EQ(Sum(Xsdt, Length), 0);
  // A 36-byte header comes before 8-byte addresses, so a length of 52 means (52 - 36) / 8 = 2
  // entries.
  std::vector<UINT64> Entries((Length - 36) / 8);
  for (size_t Index = 0; Index < Entries.size(); Index++) {
    // Entries start at offset 36, which is not a multiple of 8, so they are copied and not read
    // through a UINT64 pointer.
    std::memcpy(&Entries[Index], Xsdt + 36 + 8 * Index, 8);
  }
  return Entries;
}

// Builds a table with a valid signature and length. The filler is not zero, so a copy that lost
// its contents would show.
std::vector<UINT8> SampleTable(const char *Signature, UINT32 Length) {
  std::vector<UINT8> Table(Length, 0x11);
  std::memcpy(Table.data(), Signature, 4);
  std::memcpy(Table.data() + 4, &Length, sizeof(Length));
  Table[9] = 0x77;  // a wrong checksum that the protocol puts right
  return Table;
}

TEST(AcpiTables, OnlyAMachineThatAsksHasThem) {
  // The default configuration leaves ACPI off, so both the tables and the protocol must be
  // missing.
  Host::TestMachine Machine;
  EXPECT_EQ(FindRsdp(Machine), nullptr);
  VOID *Protocol = nullptr;
  EXPECT_EQ(Machine.BootServices()->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, &Protocol), EFI_NOT_FOUND);
}

TEST(AcpiTables, TablesJoinAndLeaveTheXsdt) {
  Host::MachineConfig Config;
  Config.Acpi = true;
  Host::TestMachine Machine(Config);
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = FindRsdp(Machine);
  ASSERT_NE(Rsdp, nullptr);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Rsdp);
  EXPECT_EQ(std::memcmp(Bytes, "RSD PTR ", 8), 0);
  // The first 20 bytes have a checksum of their own, and a second one covers the whole structure.
  EXPECT_EQ(Sum(Bytes, 20), 0);
  EXPECT_EQ(Sum(Bytes, sizeof(*Rsdp)), 0);
  EXPECT_EQ(Rsdp->Revision, 2);
  EXPECT_TRUE(XsdtEntries(Rsdp).empty());

  EFI_ACPI_TABLE_PROTOCOL *Acpi = nullptr;
  ASSERT_EQ(
      Machine.BootServices()->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Acpi)),
      EFI_SUCCESS);
  std::vector<UINT8> First = SampleTable("TST1", 100);
  // Larger than one 4096-byte page, so the copy has to span pages.
  std::vector<UINT8> Second = SampleTable("TST2", 5000);
  UINTN FirstKey = 0, SecondKey = 0;
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, First.data(), First.size(), &FirstKey), EFI_SUCCESS);
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Second.data(), Second.size(), &SecondKey), EFI_SUCCESS);
  EXPECT_NE(FirstKey, SecondKey);
  // Read again from the root pointer after each change, so the test does not assume that the XSDT
  // stays at one address.
  std::vector<UINT64> Entries = XsdtEntries(Rsdp);
  ASSERT_EQ(Entries.size(), 2u);
  const UINT8 *Installed = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Entries[1]));
  EXPECT_EQ(std::memcmp(Installed, "TST2", 4), 0);
  EXPECT_EQ(Sum(Installed, Second.size()), 0);
  // The comparison starts at byte 10, just after the checksum at byte 9, which the protocol
  // rewrites.
  EXPECT_EQ(std::memcmp(Installed + 10, Second.data() + 10, Second.size() - 10), 0);

  ASSERT_EQ(Acpi->UninstallAcpiTable(Acpi, FirstKey), EFI_SUCCESS);
  Entries = XsdtEntries(Rsdp);
  ASSERT_EQ(Entries.size(), 1u);
  // The table that remains must be the second one, which shows that the key removed the right
  // entry.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Entries[0])), "TST2", 4), 0);
  EXPECT_EQ(Acpi->UninstallAcpiTable(Acpi, FirstKey), EFI_NOT_FOUND);
  // A length field that disagrees with the size is refused.
  std::vector<UINT8> Short = SampleTable("TST3", 100);
  UINTN Key;
  EXPECT_EQ(Acpi->InstallAcpiTable(Acpi, Short.data(), 99, &Key), EFI_INVALID_PARAMETER);
  // 20 bytes is less than the 36-byte table header.
  EXPECT_EQ(Acpi->InstallAcpiTable(Acpi, Short.data(), 20, &Key), EFI_INVALID_PARAMETER);
}

TEST(Rng, GivesFreshRawBytes) {
  Host::TestMachine Machine;
  EFI_RNG_PROTOCOL *Rng = nullptr;
  ASSERT_EQ(Machine.BootServices()->LocateProtocol(&gEfiRngProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Rng)),
            EFI_SUCCESS);
  EFI_RNG_ALGORITHM Algorithm;
  UINTN Size = 0;
  // With a size of 0 the call fails but stores the size needed, which the next call then uses.
  EXPECT_EQ(Rng->GetInfo(Rng, &Size, &Algorithm), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Rng->GetInfo(Rng, &Size, &Algorithm), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&Algorithm, &gEfiRngAlgorithmRaw, sizeof(Algorithm)), 0);
  std::vector<UINT8> First(64), Second(64);
  // A null algorithm asks for the default; the second draw names the raw algorithm explicitly.
  ASSERT_EQ(Rng->GetRNG(Rng, nullptr, First.size(), First.data()), EFI_SUCCESS);
  ASSERT_EQ(Rng->GetRNG(Rng, &Algorithm, Second.size(), Second.data()), EFI_SUCCESS);
  // Two equal 64-byte blocks by chance have odds of 1 in 2^512, so equality would mean repeated
  // output.
  EXPECT_NE(First, Second);
  EFI_GUID Other = gEfiRngAlgorithmRaw;
  // One flipped bit gives a GUID that names no supported algorithm.
  Other.Data1 ^= 1;
  EXPECT_EQ(Rng->GetRNG(Rng, &Other, 8, First.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(Rng->GetRNG(Rng, nullptr, 0, First.data()), EFI_INVALID_PARAMETER);
}

}  // namespace
