// The machine's HII database: package lists by handle, their string packages
// kept as editable models, and package notifications. The HII protocols of
// Host::HiiServices are thin fronts over it; it talks to firmware only
// through its callers' buffers and the notify functions it is given.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiDatabase.h>

#include <HostPkg/HiiStringPackage.h>

#include <memory>
#include <string>
#include <vector>

namespace Host {

struct HiiPackage {
  UINT8 Type = 0;
  std::vector<UINT8> Bytes;      // the package as given; string packages are rebuilt from Strings
  HiiStringPackageInfo Strings;  // string packages only
  std::size_t StringsSize = 0;   // the length Strings builds to, kept with every edit
};

struct HiiPackageList {
  EFI_GUID Guid{};
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<HiiPackage> Packages;  // in list order, without the end package
};

class HiiDatabase {
 public:
  // Package lists. Every package length is checked against the list length
  // before anything is stored; a malformed list is refused as a whole. A
  // driver handle with a device path (DriverPath) gets the device-path
  // package UEFI asks the database to add, unless the list brings one.
  EFI_STATUS NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle,
                            const EFI_DEVICE_PATH_PROTOCOL *DriverPath = nullptr);
  EFI_STATUS RemovePackageList(EFI_HII_HANDLE Handle);
  EFI_STATUS UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List);
  EFI_STATUS ListPackageLists(UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                              EFI_HII_HANDLE *Handles);
  EFI_STATUS ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS RegisterPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY Function,
                                   EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS UnregisterPackageNotify(EFI_HANDLE NotifyHandle);
  EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle);

  // Strings. Ids belong to the package list: a new id is reserved in every
  // language of it.
  EFI_STATUS NewString(EFI_HII_HANDLE Handle, EFI_STRING_ID *StringId, const CHAR8 *Language,
                       const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *FontInfo);
  EFI_STATUS GetString(const CHAR8 *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, CHAR16 *String,
                       UINTN *StringSize, EFI_FONT_INFO **FontInfo);
  EFI_STATUS SetString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language, const CHAR16 *String,
                       const EFI_FONT_INFO *FontInfo);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS GetSecondaryLanguages(EFI_HII_HANDLE Handle, const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                   UINTN *SecondaryLanguagesSize);

  // The list behind an HII handle, or nullptr for a handle that is not one.
  HiiPackageList *Find(EFI_HII_HANDLE Handle);

 private:
  struct Notify {
    UINT8 PackageType;
    EFI_GUID PackageGuid;
    EFI_HII_DATABASE_NOTIFY Function;
    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
  };

  void Signal(HiiPackageList &List, const HiiPackage &Package, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);
  std::vector<UINT8> Export(const HiiPackageList &List) const;
  HiiPackage *Language(HiiPackageList &List, const CHAR8 *Tag);

  std::vector<std::unique_ptr<HiiPackageList>> Lists_;
  std::vector<std::unique_ptr<Notify>> Notifies_;
};

// The bytes of a package as it is exported: string packages rebuilt from
// their model, others as they were given.
std::vector<UINT8> HiiPackageBytes(const HiiPackage &Package);

}  // namespace Host
