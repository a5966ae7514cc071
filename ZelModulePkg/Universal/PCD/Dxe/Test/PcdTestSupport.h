// What the driver's tests share: the generated test databases, a machine
// with the driver's state built from chosen databases, and small readers.
#pragma once

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/TestFolder.h>

#include <gPcdDxeDatabaseTokens.h>
#include <gAfterPeiDbTokens.h>
#include <gDuplicateAfterPeiDbTokens.h>
#include <gExOnlyAfterPeiDbTokens.h>
#include <gPeiDbTokens.h>
#include <gServicesDbTokens.h>
#include <gSizeRunsDbTokens.h>
#include <gThreePlainDbTokens.h>

#include <Library/MemoryAllocationLib.h>

#include "PcdDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#define PCD_TEST_DATABASE(Name) \
  extern const UINT8 Name[];    \
  extern const UINTN Name##Size;
PCD_TEST_DATABASE(gPcdDxeDatabase)
PCD_TEST_DATABASE(gServicesDb)
PCD_TEST_DATABASE(gPeiDb)
PCD_TEST_DATABASE(gThreePlainDb)
PCD_TEST_DATABASE(gSizeRunsDb)
PCD_TEST_DATABASE(gAfterPeiDb)
PCD_TEST_DATABASE(gExOnlyAfterPeiDb)
PCD_TEST_DATABASE(gDuplicateAfterPeiDb)
#undef PCD_TEST_DATABASE

namespace PcdTest {

struct Image {
  const UINT8 *Bytes = nullptr;
  UINTN Size = 0;
};
#define PCD_IMAGE(Name) (::PcdTest::Image{Name, Name##Size})

// Builds the driver's state as its entry does: the driver's database from a
// section buffer it takes over, the earlier phase's used in place (a pool
// copy stands in for the hand-off block).
inline void Install(Image Dxe, Image Pei = {}) {
  VOID *Section = AllocateCopyPool(Dxe.Size, Dxe.Bytes);
  VOID *PeiCopy = Pei.Bytes != nullptr ? AllocateCopyPool(Pei.Size, Pei.Bytes) : nullptr;
  EXPECT_EQ(PcdInstallDatabases(Section, Dxe.Size, PeiCopy, Pei.Size), EFI_SUCCESS);
}

inline std::vector<UINT8> Bytes(const VOID *Data, UINTN Size) {
  const auto *First = static_cast<const UINT8 *>(Data);
  return std::vector<UINT8>(First, First + Size);
}

// A new firmware volume holding the driver's file with Sections.
inline EFI_HANDLE AddDriverVolume(Host::Machine &Machine,
                                  std::vector<std::pair<EFI_SECTION_TYPE, std::vector<UINT8>>> Sections) {
  return Machine.Volumes().AddVolume({{gCorvaneFileGuid, EFI_FV_FILETYPE_DRIVER, std::move(Sections)}});
}

// Makes Device the device the test program's image was loaded from, as
// when the platform loads the driver from a firmware volume.
inline void SetImageDevice(FirmwareTestMachine &Machine, EFI_HANDLE Device) {
  Machine.Machine().Volumes().SetImageDevice(Machine.ImageHandle(), Device);
}

inline std::vector<UINT8> Ascii(const char *Text) {
  return Bytes(Text, std::char_traits<char>::length(Text) + 1);
}

// The value of a pointer token as bytes, GetSize of them.
inline std::vector<UINT8> PtrValue(UINTN TokenNumber) {
  return Bytes(DxePcdGetPtr(TokenNumber), DxePcdGetSize(TokenNumber));
}

// A machine with the constructors run and one database set installed.
class PcdMachineTest : public ::testing::Test {
 protected:
  void InstallServices() { Install(PCD_IMAGE(gServicesDb)); }
  std::unique_ptr<FirmwareTestMachine> Machine_ = std::make_unique<FirmwareTestMachine>();
};

// The services database on a fresh machine.
class PcdServicesTest : public PcdMachineTest {
 protected:
  void SetUp() override { InstallServices(); }
};

// A record of every callback call, for the callback tests.
struct CallbackCall {
  const EFI_GUID *Guid;
  UINTN Token;
  std::vector<UINT8> Data;
};
inline std::vector<CallbackCall> gCalls;
inline void EFIAPI RecordCall(IN CONST EFI_GUID *Guid, IN UINTN Token, IN OUT VOID *Data, IN UINTN Size) {
  gCalls.push_back({Guid, Token, Bytes(Data, Size)});
}
inline void EFIAPI OtherRecordCall(IN CONST EFI_GUID *Guid, IN UINTN Token, IN OUT VOID *Data, IN UINTN Size) {
  gCalls.push_back({Guid, Token + 1000, Bytes(Data, Size)});
}

}  // namespace PcdTest

namespace Tokens = gServicesDbTokens;

// Runs a call that must fail an assertion (the machine stops) on Machine.
#define EXPECT_ASSERTS_ON(Machine, Call)                               \
  do {                                                                 \
    std::string Report_ = (Machine).ExpectStop([&] { (void)(Call); }); \
    EXPECT_NE(Report_.find("ASSERT"), std::string::npos) << Report_;   \
  } while (0)
