// A test driver that gives zelhost U-Boot's kind of HII database: it stands
// in front of the machine's database and refuses every package list that
// holds a forms package, passing everything else on. Images that register
// pages meet on zelhost, under the sanitizers, what they meet on U-Boot.
#include <Library/HiiWalkLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HiiDatabase.h>

namespace {

EFI_HII_DATABASE_PROTOCOL *mMachine = NULL;

// Every other service goes to the machine's database with the machine's
// instance, which its services find themselves by.
template <typename Service>
struct Forward;

template <typename... Arguments>
struct Forward<EFI_STATUS(EFIAPI *)(CONST EFI_HII_DATABASE_PROTOCOL *, Arguments...)> {
  template <auto Member>
  static EFI_STATUS EFIAPI To(CONST EFI_HII_DATABASE_PROTOCOL *, Arguments... Values) {
    return (mMachine->*Member)(mMachine, Values...);
  }
};

template <auto Member, typename Service>
constexpr Service Forwarded(Service EFI_HII_DATABASE_PROTOCOL::*) {
  return &Forward<Service>::template To<Member>;
}

#define FORWARDED(Name) Forwarded<&EFI_HII_DATABASE_PROTOCOL::Name>(&EFI_HII_DATABASE_PROTOCOL::Name)

BOOLEAN HoldsForms(CONST EFI_HII_PACKAGE_LIST_HEADER *List) {
  HII_WALK Walk;
  if (EFI_ERROR(HiiWalkPackageList(List, List->PackageLength, &Walk))) {
    return FALSE;
  }
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) {
    if (Package->Type == EFI_HII_PACKAGE_FORMS) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI NewPackageList(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_HII_PACKAGE_LIST_HEADER *List,
                                 IN EFI_HANDLE DriverHandle, OUT EFI_HII_HANDLE *Handle) {
  if (List != NULL && HoldsForms(List)) {
    return EFI_INVALID_PARAMETER;
  }
  return mMachine->NewPackageList(mMachine, List, DriverHandle, Handle);
}

EFI_HII_DATABASE_PROTOCOL mRefusing = {
    NewPackageList,
    FORWARDED(RemovePackageList),
    FORWARDED(UpdatePackageList),
    FORWARDED(ListPackageLists),
    FORWARDED(ExportPackageLists),
    FORWARDED(RegisterPackageNotify),
    FORWARDED(UnregisterPackageNotify),
    FORWARDED(FindKeyboardLayouts),
    FORWARDED(GetKeyboardLayout),
    FORWARDED(SetKeyboardLayout),
    FORWARDED(GetPackageListHandle),
};

}  // namespace

EFI_STATUS EFIAPI FormsRefusingDatabaseEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = NULL;
  UINTN Size = sizeof(Handle);
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiHiiDatabaseProtocolGuid, NULL, &Size, &Handle);
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Handle, &gEfiHiiDatabaseProtocolGuid, (VOID **)&mMachine);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->ReinstallProtocolInterface(Handle, &gEfiHiiDatabaseProtocolGuid, mMachine, &mRefusing);
}
