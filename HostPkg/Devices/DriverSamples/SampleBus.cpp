// The sample bus controller: its handle, HII configuration access and the
// package list the HII database keeps for it.
#include <HostPkg/DevicePathBytes.h>
#include <HostPkg/DriverSamples.h>
#include <HostPkg/HiiStringPackage.h>

#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiDatabase.h>

#include <cstring>
#include <stdexcept>

#include "SampleBusDriver.h"

namespace Host {

namespace {

// Sets up a bus controller with a device path and configuration access, gives the HII database a
// package list for it, then installs the bus driver and connects it. Start keeps to that order
// because the package list and the driver both need the bus handle, and the destructor goes the
// other way. BusPath_ and Access_ are handed to the installed protocols by pointer, so they must
// not move or go while Bus_ has them.
constexpr EFI_GUID kSampleBusGuid = {0x5a454c53, 0x616d, 0x706c, {0x65, 0x42, 0x75, 0x73, 0x00, 0x00, 0x00, 0x01}};
constexpr EFI_GUID kSampleListGuid = {0x5a454c53, 0x616d, 0x706c, {0x65, 0x48, 0x69, 0x69, 0x00, 0x00, 0x00, 0x01}};

EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING, EFI_STRING *Progress,
                                EFI_STRING *) {
  // The sample keeps no configuration of its own: nothing is asked for.
  if (Progress != nullptr) {
    *Progress = nullptr;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING, EFI_STRING *Progress) {
  if (Progress != nullptr) {
    *Progress = nullptr;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// A package list with one English string package, as a driver would add.
std::vector<UINT8> SamplePackageList() {
  // String 1 is the language's own name, which LanguageName refers to by id. NextStringId is one
  // past the highest id used, so a new string 3 would need it raised to 4.
  HiiStringPackageInfo Strings;
  Strings.Language = "en-US";
  Strings.LanguageName = 1;
  Strings.Strings[1] = {u"English", 0, false};
  Strings.Strings[2] = {u"Zel Sample Bus settings", 0, false};
  Strings.NextStringId = 3;
  std::vector<UINT8> Package = BuildHiiStringPackage(Strings);
  // The header starts as zeros; its GUID goes in at once, its length only when the size is known.
  std::vector<UINT8> List(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  std::memcpy(List.data(), &kSampleListGuid, sizeof(EFI_GUID));
  List.insert(List.end(), Package.begin(), Package.end());
  // A package header holds a 24-bit little-endian length and then the type: 4, 0, 0 is length 4,
  // the header alone.
  const UINT8 End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  List.insert(List.end(), End, End + 4);
  // Taken after the last insert, since it covers the whole list: with a string package of 100
  // bytes, 20 + 100 + 4 = 124.
  UINT32 Length = static_cast<UINT32>(List.size());
  std::memcpy(List.data() + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Length, sizeof(Length));
  return List;
}

}  // namespace

// The type has to be complete where Access_ is created and destroyed, so it stands above the
// constructor and destructor.
struct DriverSamples::ConfigAccess {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol{ExtractConfig, RouteConfig, Callback};
};

DriverSamples::DriverSamples(Machine &Owner) : Machine_(Owner), Access_(std::make_unique<ConfigAccess>()) {}

// The driver goes first, while the bus it manages still exists, then the package list, and the
// bus's own protocols last. Each step is skipped when Start did not get that far.
DriverSamples::~DriverSamples() {
  if (Driver_) {
    Driver_->Remove();
  }
  Driver_.reset();
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (PackageList_ != nullptr && BootServices->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                                              reinterpret_cast<VOID **>(&Database)) == EFI_SUCCESS) {
    Database->RemovePackageList(Database, PackageList_);
  }
  if (Bus_ != nullptr) {
    BootServices->UninstallMultipleProtocolInterfaces(Bus_, &gEfiDevicePathProtocolGuid, BusPath_.data(),
                                                      &gEfiHiiConfigAccessProtocolGuid, &Access_->Protocol, nullptr);
  }
}

void DriverSamples::Start() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  VENDOR_DEVICE_PATH Vendor{};
  Vendor.Guid = kSampleBusGuid;
  AppendNode(BusPath_, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Vendor);
  // Copied before the end node is added, because each child puts its own node there. The vendor
  // node is 20 bytes, so the bus path comes to 24 and this base stays at 20.
  std::vector<UINT8> ChildBase = BusPath_;
  AppendEnd(BusPath_);
  if (BootServices->InstallMultipleProtocolInterfaces(&Bus_, &gEfiDevicePathProtocolGuid, BusPath_.data(),
                                                      &gEfiHiiConfigAccessProtocolGuid, &Access_->Protocol,
                                                      nullptr) != EFI_SUCCESS) {
    // Keeps the destructor from uninstalling protocols that were not installed.
    Bus_ = nullptr;
    throw std::runtime_error("driver samples: cannot create the bus controller");
  }
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  std::vector<UINT8> List = SamplePackageList();
  if (BootServices->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)) !=
          EFI_SUCCESS ||
      Database->NewPackageList(Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Bus_,
                               &PackageList_) != EFI_SUCCESS) {
    // What has been built up to a throw stays in the members, for the destructor to take down.
    throw std::runtime_error("driver samples: cannot add the bus's package list");
  }
  // The driver claims just the handle it is given, so Bus_ must already be set here.
  Driver_ = std::make_unique<Driver>(Machine_, Bus_, ChildBase);
  Driver_->Install();
  if (Driver_->Connect(Bus_) != EFI_SUCCESS) {
    throw std::runtime_error("driver samples: cannot start the bus driver");
  }
}

// Null until Start has made the driver.
EFI_HANDLE DriverSamples::DriverImage() const {
  return Driver_ ? Driver_->ImageHandle() : nullptr;
}

std::vector<EFI_HANDLE> DriverSamples::Children() const {
  return Driver_ ? Driver_->Children() : std::vector<EFI_HANDLE>{};
}

}  // namespace Host
