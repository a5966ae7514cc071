// The device list forgets interfaces that have gone, with their settings,
// and a stored list whose count disagrees with its size is not trusted.
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <cstring>
#include <vector>

#include "../IScsiConfig.h"
#include "../IScsiConfigPage.h"
#include "../IScsiDeviceList.h"
#include "DeviceListEntry.h"

namespace {

// Plays through a device list update: variables hold an old list and settings for three
// interfaces, IScsiReconcileDeviceList gets the interfaces present now, and the variables are read
// back. StoreList and StoreSettings write the earlier state directly through gRT, while
// HasSettings and StoredList fetch what is left. The shared state is the variable store, so a
// fresh FirmwareTestMachine starts each case and nothing carries over from the one before.
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The stored form is one count byte followed by the packed entries. CountByte is written as given,
// not derived from Entries, so a case can make it disagree with the size.
void StoreList(const std::vector<ISCSI_MAC_INFO> &Entries, int CountByte) {
  std::vector<UINT8> Data(1 + Entries.size() * sizeof(ISCSI_MAC_INFO));
  Data[0] = (UINT8)CountByte;
  std::memcpy(Data.data() + 1, Entries.data(), Entries.size() * sizeof(ISCSI_MAC_INFO));
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(ISCSI_DEVICE_LIST_NAME), &gIScsiConfigFormSetGuid, kAttributes,
                             Data.size(), Data.data()),
            EFI_SUCCESS);
}

// An interface's settings sit under the same name in two vendor GUIDs, so both get a byte.
void StoreSettings(CHAR16 *Name) {
  UINT8 Byte = 1;
  ASSERT_EQ(gRT->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, kAttributes, 1, &Byte), EFI_SUCCESS);
  ASSERT_EQ(gRT->SetVariable(Name, &gIScsiConfigVariableGuid, kAttributes, 1, &Byte), EFI_SUCCESS);
}

// True while either variable is left, so false means that both were deleted.
bool HasSettings(CHAR16 *Name) {
  UINT8 Byte;
  UINTN Size = 1;
  return gRT->GetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, NULL, &Size, &Byte) == EFI_SUCCESS ||
         gRT->GetVariable(Name, &gIScsiConfigVariableGuid, NULL, &Size, &Byte) == EFI_SUCCESS;
}

std::vector<UINT8> StoredList() {
  std::vector<UINT8> Data(1 + 8 * sizeof(ISCSI_MAC_INFO));
  UINTN Size = Data.size();
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(ISCSI_DEVICE_LIST_NAME), &gIScsiConfigFormSetGuid, NULL, &Size,
                             Data.data()),
            EFI_SUCCESS);
  // GetVariable put the real length in Size; trimming to it makes the later comparison check the
  // length as well as the bytes.
  Data.resize(Size);
  return Data;
}

TEST(IScsiDeviceList, AnInterfaceThatHasGoneLosesItsSettingsAndTheListFollowsHandleOrder) {
  struct Case {
    const char *What;
    int CountByte;  // the stored count, -1 for the true one
    bool GoneDeleted;
  };
  // Three entries are stored, so -1 becomes 3, while 4 and 0 contradict the size. In those two
  // cases the settings of the missing interface must survive.
  const Case Cases[] = {{"a sound list", -1, true}, {"a count one too high", 4, false}, {"a count of 0", 0, false}};
  for (const Case &Each : Cases) {
    FirmwareTestMachine Machine;
    CHAR16 Kept[] = u"02-5A-45-4C-00-01";
    CHAR16 Vlan[] = u"02-5A-45-4C-00-02\\0064";
    CHAR16 Gone[] = u"02-5A-45-4C-00-03";
    StoreSettings(Kept);
    StoreSettings(Vlan);
    StoreSettings(Gone);
    // Stored as 3, 2, 1, so a result of 1, 2 can only follow the order of Present.
    const std::vector<ISCSI_MAC_INFO> Listed = {DeviceListEntry(3), DeviceListEntry(2, 100), DeviceListEntry(1)};
    StoreList(Listed, Each.CountByte < 0 ? (int)Listed.size() : Each.CountByte);

    const ISCSI_MAC_INFO Present[] = {DeviceListEntry(1), DeviceListEntry(2, 100)};
    ASSERT_EQ(IScsiReconcileDeviceList(Present, 2), EFI_SUCCESS) << Each.What;
    EXPECT_TRUE(HasSettings(Kept)) << Each.What;
    EXPECT_TRUE(HasSettings(Vlan)) << Each.What;
    EXPECT_EQ(HasSettings(Gone), !Each.GoneDeleted) << Each.What;

    // The same list is expected in every case: a stored list that is not believed is still
    // replaced.
    std::vector<UINT8> Expected(1 + sizeof(Present));
    Expected[0] = 2;
    std::memcpy(Expected.data() + 1, Present, sizeof(Present));
    EXPECT_EQ(StoredList(), Expected) << Each.What;
  }
}

}  // namespace
