// Stored settings are read only at their exact size: a variable one byte
// short or long is refused instead of being read in part or cut.
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <vector>

#include "../IScsiConfig.h"

namespace {

// Stores a record of a chosen length, reads it back through IScsiReadConfigVariable and compares
// the status: the exact size succeeds, one byte either way gives EFI_COMPROMISED_DATA, and no
// variable gives EFI_NOT_FOUND. The rows share one machine and one name, so each replaces or
// deletes what the row before it left.
TEST(IScsiConfig, AStoredRecordIsReadOnlyAtItsExactSize) {
  FirmwareTestMachine Machine;
  CHAR16 Name[] = u"02-5A-45-4C-00-01";
  struct Case {
    size_t Stored;
    EFI_STATUS Status;
  };
  const Case Cases[] = {{sizeof(ISCSI_SESSION_CONFIG_NVDATA), EFI_SUCCESS},
                        {sizeof(ISCSI_SESSION_CONFIG_NVDATA) - 1, EFI_COMPROMISED_DATA},
                        {sizeof(ISCSI_SESSION_CONFIG_NVDATA) + 1, EFI_COMPROMISED_DATA},
                        {0, EFI_NOT_FOUND}};
  for (const Case &Each : Cases) {
    std::vector<UINT8> Stored(Each.Stored, 0x11);
    if (Each.Stored != 0) {
      Stored[0] = 1;
      ASSERT_EQ(
          gRT->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid,
                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, Stored.size(), Stored.data()),
          EFI_SUCCESS);
    } else {
      // Size zero deletes the variable, which still holds the oversized record of the row before.
      gRT->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, 0, 0, nullptr);
    }
    // Eight bytes longer than the record, so a small overrun stays inside the vector.
    std::vector<UINT8> Read(sizeof(ISCSI_SESSION_CONFIG_NVDATA) + 8, 0xEE);
    EXPECT_EQ(IScsiReadConfigVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, sizeof(ISCSI_SESSION_CONFIG_NVDATA),
                                      Read.data()),
              Each.Status)
        << Each.Stored << " bytes stored";
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<UINT8>(Read.begin(), Read.begin() + Each.Stored), Stored);
    }
    EXPECT_EQ(Read.back(), 0xEE) << "a read went past the record";
  }
}

}  // namespace
