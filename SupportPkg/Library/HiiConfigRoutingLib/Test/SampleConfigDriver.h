// A small configuration-access driver for the routing tests: a handle with
// a vendor device path, a package list with one forms package declaring
// its buffer varstore, and that varstore kept in a UEFI variable. Its
// ExtractConfig and RouteConfig work as a page driver's do, through the
// HII library and the configuration routing.
#pragma once

#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct SampleVarStore {
  UINT8 Enabled;
  UINT16 Count;
  UINT32 Mask;
  CHAR16 Title[6];
};
#pragma pack(pop)

class SampleConfigDriver {
 public:
  // Registers the driver; GuidByte makes the vendor path and varstore GUID
  // differ between drivers of one test.
  explicit SampleConfigDriver(UINT8 GuidByte);
  ~SampleConfigDriver();

  EFI_HANDLE Handle() const { return Handle_; }
  const EFI_GUID &Guid() const { return Guid_; }
  static constexpr const CHAR16 *kName = u"SampleData";
  const EFI_DEVICE_PATH_PROTOCOL *Path() const { return &Path_.Vendor.Header; }

  SampleVarStore Stored() const;
  void Store(const SampleVarStore &Value) const;

  // What ExtractConfig answers instead of a response, when set: a driver
  // that returns malformed text.
  std::u16string ForcedAnswer;

 private:
  struct Record {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
    SampleConfigDriver *Owner;
  };
  static SampleConfigDriver *From(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This);
  static EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                         EFI_STRING *Progress, EFI_STRING *Results);
  static EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                       EFI_STRING *Progress);
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *);

#pragma pack(push, 1)
  struct VendorPath {
    VENDOR_DEVICE_PATH Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  };
#pragma pack(pop)

  EFI_GUID Guid_;
  VendorPath Path_;
  Record Record_;
  EFI_HANDLE Handle_ = nullptr;
  EFI_HII_HANDLE HiiHandle_ = nullptr;
};

// The forms package of a varstore: FORM_SET, VARSTORE, FORM, END, END.
std::vector<UINT8> VarStoreFormsArray(const EFI_GUID &Guid, const char *Name, UINT16 Size);
