// The boot performance record in the machine's reserved memory, read back
// by the test from its documented layout; image names from PE debug data.
#include "../InternalBm.h"

#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/PerformanceRecord.h>
#include <Library/PeCoffGetEntryPointLib.h>
#include <Library/PerformanceLib.h>
#include <Protocol/Performance.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace BootManagerTest;

namespace {

// A performance protocol over a list of finished gauges.
std::vector<GAUGE_DATA_ENTRY> mGauges;

// Fills both the start and the end slot of mProtocol: the gauges come ready-made from mGauges, so
// there is nothing to record.
EFI_STATUS EFIAPI Start(CONST VOID *, CONST CHAR8 *, CONST CHAR8 *, UINT64) {
  return EFI_SUCCESS;
}
// Keys are indexes from 0, and EFI_NOT_FOUND tells the caller that the list is over. The entry
// points into mGauges, so it is valid only until that vector changes.
EFI_STATUS EFIAPI GetGauge(UINTN Key, GAUGE_DATA_ENTRY **Entry) {
  if (Key >= mGauges.size()) {
    return EFI_NOT_FOUND;
  }
  *Entry = &mGauges[Key];
  return EFI_SUCCESS;
}
PERFORMANCE_PROTOCOL mProtocol = {Start, Start, GetGauge};

// The entry starts zeroed and strncpy leaves the last byte alone, so a token that is too long is
// cut but still terminated.
GAUGE_DATA_ENTRY Gauge(const char *Token, UINT64 StartTicks, UINT64 EndTicks) {
  GAUGE_DATA_ENTRY Entry{};
  std::strncpy(Entry.Token, Token, sizeof(Entry.Token) - 1);
  Entry.StartTimeStamp = StartTicks;
  Entry.EndTimeStamp = EndTicks;
  return Entry;
}

struct Record {
  UINT64 FrequencyKhz = 0;
  UINT32 Count = 0;
  UINT32 Signature = 0;
  std::vector<std::pair<std::string, UINT32>> Entries;
};

// The record at Address: header fields at 1624, 1640, 1644; entries of a
// 28-byte name and a UINT32 duration from 1648.
Record ReadRecord(EFI_PHYSICAL_ADDRESS Address) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Address));
  Record Result;
  std::memcpy(&Result.FrequencyKhz, Bytes + 1624, 8);
  std::memcpy(&Result.Count, Bytes + 1640, 4);
  std::memcpy(&Result.Signature, Bytes + 1644, 4);
  // Count is kept as read, but at most 460 entries are followed, so a wrong count cannot lead the
  // reader far past the record.
  for (UINT32 Index = 0; Index < Result.Count && Index < 460; Index++) {
    const UINT8 *Entry = Bytes + 1648 + Index * 32;
    UINT32 Duration = 0;
    std::memcpy(&Duration, Entry + 28, 4);
    Result.Entries.emplace_back(std::string(reinterpret_cast<const char *>(Entry), strnlen((const char *)Entry, 28)),
                                Duration);
  }
  return Result;
}

}  // namespace

TEST(BootPerformance, WithoutAProtocolTheRecordHoldsTheHeaderOnly) {
  FirmwareTestMachine Machine;
  // With no performance protocol installed, a gauge can be neither started nor found.
  EXPECT_EQ(PerfStartGauge(nullptr, "x", nullptr, 0), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(PerfEndGauge(nullptr, "x", nullptr, 0), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Address = Host::ReservePerformanceRecord(Machine.Machine());
  // Filled with 0xAA so that the zero count below must have been written and cannot be left over
  // from fresh memory.
  std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(Address)), 0xAA, Host::kPerformanceRecordSize);
  BmRecordBootPerformance(nullptr, nullptr);
  Record Read = ReadRecord(Address);
  EXPECT_EQ(Read.Signature, 0x66726550u);
  EXPECT_EQ(Read.Count, 0u);
  EXPECT_EQ(Read.FrequencyKhz, 1000000u) << "the machine counts at 1 GHz";
}

TEST(BootPerformance, EntriesAreCutDroppedAndCappedAsTheLayoutSays) {
  FirmwareTestMachine Machine;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gPerformanceProtocolGuid, &mProtocol, nullptr),
            EFI_SUCCESS);
  constexpr UINT64 kMs = 1000000;  // ticks of the 1 GHz counter
  // ConOutReady lasts 13 - 10 = 3 ms. Short, at 0.4 ms, comes to no whole millisecond, and
  // Unfinished has no end time; both are dropped. The long token is kept but cut.
  mGauges = {Gauge("ConOutReady", 10 * kMs, 13 * kMs), Gauge("Short", 0, kMs * 4 / 10), Gauge("Unfinished", 5, 0),
             Gauge("AVeryLongTokenNameThatGoesOnAndOn", 0, 7 * kMs)};
  // Of the 470 gauges two are dropped, which leaves 468 for 460 places.
  while (mGauges.size() < 470) {
    mGauges.push_back(Gauge("Many", 0, 2 * kMs));
  }
  EFI_PHYSICAL_ADDRESS Address = Host::ReservePerformanceRecord(Machine.Machine());
  BmRecordBootPerformance(nullptr, nullptr);
  Record Read = ReadRecord(Address);
  ASSERT_EQ(Read.Count, 460u) << "the 461st entry and later ones are dropped";
  EXPECT_EQ(Read.Entries[0], (std::pair<std::string, UINT32>{"ConOutReady", 3}));
  // 27 characters and a terminator fill the 28-byte name field.
  EXPECT_EQ(Read.Entries[1], (std::pair<std::string, UINT32>{"AVeryLongTokenNameThatGoesO", 7}));
  EXPECT_EQ(Read.Entries[2], (std::pair<std::string, UINT32>{"Many", 2}));
  // mGauges is shared by the whole file, so it is emptied for the tests that follow.
  mGauges.clear();
  gBS->UninstallMultipleProtocolInterfaces(Handle, &gPerformanceProtocolGuid, &mProtocol, nullptr);
}

TEST(BootPerformance, AnAddressOutsideTheReservedMemoryIsNotWritten) {
  FirmwareTestMachine Machine;
  EFI_PHYSICAL_ADDRESS Address = Host::ReservePerformanceRecord(Machine.Machine());
  std::vector<UINT8> Ordinary(Host::kPerformanceRecordSize, 0x5A);
  struct Case {
    const char *What;
    UINT64 Value;
  };
  // The second address has the same low 32 bits as the right one, so a comparison cut to 32 bits
  // would accept it. The third starts inside the range but its record would end outside, so
  // checking the start alone is not enough.
  const Case Cases[] = {
      {"ordinary memory", reinterpret_cast<uintptr_t>(Ordinary.data())},
      {"beyond 4 GiB above the range", Address + (UINT64(1) << 32)},
      {"running off the range's end", Address + 4096},
  };
  for (const Case &C : Cases) {
    // Zeroed so that a signature found later can only come from this pass.
    std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(Address)), 0, Host::kPerformanceRecordSize);
    Bytes Value(8);
    std::memcpy(Value.data(), &C.Value, 8);
    // Replaces the address the recording goes by, while the reserved range itself stays where it
    // is.
    ASSERT_EQ(WriteVariable(u"PerfDataMemAddr", Value, &gPerformanceProtocolGuid,
                            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS),
              EFI_SUCCESS);
    BmRecordBootPerformance(nullptr, nullptr);
    EXPECT_EQ(ReadRecord(Address).Signature, 0u) << C.What;
    // Offset 1644 is where the signature would begin, and its first byte, 0x50, differs from the
    // 0x5A filling.
    EXPECT_EQ(Ordinary[1644], 0x5A) << C.What;
  }
}

TEST(BootPerformance, ShortNamesDropFoldersAndTheExtension) {
  struct Case {
    const char *File;
    size_t Size;
    std::string Name;
  };
  // Only a backslash ends a folder, so the path with forward slashes keeps them. The name is cut
  // at its last dot, "a.b.c" giving "a.b", and at 27 characters to leave room for the terminator.
  // A null file name gives a single space.
  const Case Cases[] = {
      {"c:\\build\\out\\Shell.pdb", 28, "Shell"},
      {"/build/out/Shell.pdb", 28, "/build/out/Shell"},
      {"NoDotNoSlash", 28, "NoDotNoSlash"},
      {"a.b.c", 28, "a.b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", 28, "ABCDEFGHIJKLMNOPQRSTUVWXYZa"},
      {nullptr, 28, " "},
  };
  for (const Case &C : Cases) {
    CHAR8 Name[28];
    BmShortImageName(C.File, Name, C.Size);
    EXPECT_EQ(std::string(Name), C.Name) << (C.File != nullptr ? C.File : "(null)");
  }
}

TEST(PeDebugFileName, IsReadFromTheImageAndOnlyInsideIt) {
  std::ifstream File(std::string(ZEL_BUILD_DIR) + "/test-images/HostTestApp.efi", std::ios::binary);
  std::vector<UINT8> Image((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  // A file that could not be opened gives an empty vector, and the test stops here.
  ASSERT_GT(Image.size(), 512u);
  CHAR8 *Name = PeCoffGetDebugFileName(Image.data(), Image.size());
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(std::string(Name), "HostTestApp.pdb");
  // Cut within the name: no terminator inside, no name.
  size_t NameAt = size_t(reinterpret_cast<UINT8 *>(Name) - Image.data());
  // NameAt + 3 leaves "Hos" without a terminator, NameAt leaves none of the name, and the smaller
  // sizes cut into the headers or leave nothing.
  for (size_t Size : {NameAt + 3, NameAt, size_t(200), size_t(64), size_t(2), size_t(0)}) {
    // Each cut is a copy of its own, so the rest of the name does not lie just behind its end,
    // where an overrun would find it.
    std::vector<UINT8> Cut(Image.begin(), Image.begin() + Size);
    EXPECT_EQ(PeCoffGetDebugFileName(Cut.data(), Cut.size()), nullptr) << Size;
  }
}
