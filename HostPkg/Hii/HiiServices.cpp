// The five HII protocols on one handle. Database and string members are thin
// fronts over Host::HiiDatabase; configuration routing, font and image
// members answer EFI_UNSUPPORTED.
#include <HostPkg/Hii.h>

#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiString.h>

#include <cstddef>
#include <new>

namespace Host {

// A caller holds only the address of one embedded protocol struct, and From steps back from it to
// the start of this record. The record is filled in declaration order by the braces in Start, so a
// member added or moved here must be moved there too. The protocols have to stay embedded by
// value; as pointers they would break the offset arithmetic.
struct HiiServices::Protocols {
  EFI_HII_DATABASE_PROTOCOL DatabaseProtocol;
  EFI_HII_STRING_PROTOCOL StringProtocol;
  EFI_HII_CONFIG_ROUTING_PROTOCOL ConfigRoutingProtocol;
  EFI_HII_FONT_PROTOCOL FontProtocol;
  EFI_HII_IMAGE_PROTOCOL ImageProtocol;
  // Borrowed from the HiiServices object that made the record, so the protocols are usable only
  // while that object lives.
  HiiDatabase *Database;
};

namespace {

using Protocols = HiiServices::Protocols;

// The record behind a protocol pointer, or nullptr for no pointer.
template <std::size_t Offset>
HiiDatabase *From(const void *This) {
  // The test comes before the subtraction because a null pointer less a nonzero offset is no
  // longer null. The nullptr returned here is what Guarded later turns into EFI_INVALID_PARAMETER.
  if (This == nullptr) {
    return nullptr;
  }
  // Offset must be that of the very member This points to. On a 64-bit build the database protocol
  // holds 11 function pointers, so a string protocol pointer lies 88 bytes into the record and 88
  // is taken off to reach its start. A pointer to a copied protocol struct would lead to unrelated
  // memory.
  return reinterpret_cast<const Protocols *>(reinterpret_cast<const UINT8 *>(This) - Offset)->Database;
}

// Host code may throw on memory exhaustion; firmware sees a status.
template <typename Function>
EFI_STATUS Guarded(HiiDatabase *Database, Function &&Call) {
  // Checked before Call runs, because each lambda receives the database by reference and could not
  // tell that there is none.
  if (Database == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only std::bad_alloc becomes a status. Another exception type would pass through the EFIAPI
  // member into its caller, so database code should report its other failures as return values.
  try {
    return Call(*Database);
  } catch (const std::bad_alloc &) {
    return EFI_OUT_OF_RESOURCES;
  }
}

// Taking the typed protocol pointer, rather than a void pointer, lets the compiler tie each
// protocol to its own offset. Db serves the database members and Str the string members, and
// swapping them does not compile.
HiiDatabase *Db(const EFI_HII_DATABASE_PROTOCOL *This) {
  return From<offsetof(Protocols, DatabaseProtocol)>(This);
}
HiiDatabase *Str(const EFI_HII_STRING_PROTOCOL *This) {
  return From<offsetof(Protocols, StringProtocol)>(This);
}

EFI_STATUS EFIAPI NewPackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                 EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  // UEFI has the database add the device path of a driver handle that has
  // one, so that configuration can find the list by the device's path.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  // The order of the tests matters: Machine::Current is reached only once Machine::Exists has said
  // yes, and a null driver handle skips the lookup altogether. A handle without a device path is
  // no error, since the list is then added with a null Path.
  if (DriverHandle != nullptr && Machine::Exists() &&
      Machine::Current().BootServices()->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid,
                                                        reinterpret_cast<VOID **>(&Path)) != EFI_SUCCESS) {
    // Cleared again so that nothing a failed lookup may have stored reaches the database.
    Path = nullptr;
  }
  // The lambda captures by reference, which works because Guarded calls it before returning and
  // does not keep it. The path lookup above has already run by the time a null This is refused.
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.NewPackageList(PackageList, DriverHandle, Handle, Path); });
}

EFI_STATUS EFIAPI RemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  // The database's own status goes back unchanged, as in the other forwarding members; only a null
  // This or an exhausted heap is answered by Guarded itself.
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.RemovePackageList(Handle); });
}

EFI_STATUS EFIAPI UpdatePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                    CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.UpdatePackageList(Handle, PackageList); });
}

EFI_STATUS EFIAPI ListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                   CONST EFI_GUID *PackageGuid, UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  return Guarded(Db(This), [&](HiiDatabase &D) {
    return D.ListPackageLists(PackageType, PackageGuid, HandleBufferLength, Handle);
  });
}

EFI_STATUS EFIAPI ExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.ExportPackageLists(Handle, BufferSize, Buffer); });
}

EFI_STATUS EFIAPI RegisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                        CONST EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle) {
  return Guarded(Db(This), [&](HiiDatabase &D) {
    return D.RegisterPackageNotify(PackageType, PackageGuid, PackageNotifyFn, NotifyType, NotifyHandle);
  });
}

EFI_STATUS EFIAPI UnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle) {
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.UnregisterPackageNotify(NotificationHandle); });
}

// Keyboard layouts are not kept: there is none to find or select.
EFI_STATUS EFIAPI FindKeyboardLayouts(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength, EFI_GUID *) {
  // The database is not used, but going through Guarded keeps the answer for a null This the same
  // as in the other members. The checks run in order: This, then the length pointer, then
  // EFI_NOT_FOUND. The length is left unwritten, so a caller must not read a size from it.
  return Guarded(Db(This), [&](HiiDatabase &) -> EFI_STATUS {
    return KeyGuidBufferLength == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  });
}

EFI_STATUS EFIAPI GetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_GUID *,
                                    UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *) {
  return Guarded(Db(This), [&](HiiDatabase &) -> EFI_STATUS {
    // As in FindKeyboardLayouts, neither the length nor the layout buffer is written. The unnamed
    // key GUID is not examined, so a null one also ends in EFI_NOT_FOUND.
    return KeyboardLayoutLength == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  });
}

EFI_STATUS EFIAPI SetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_GUID *KeyGuid) {
  return Guarded(Db(This), [&](HiiDatabase &) -> EFI_STATUS {
    // A GUID that is given is not looked up anywhere; its value makes no difference to the answer.
    return KeyGuid == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  });
}

EFI_STATUS EFIAPI GetPackageListHandle(CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                       EFI_HANDLE *DriverHandle) {
  return Guarded(Db(This), [&](HiiDatabase &D) { return D.GetPackageListHandle(PackageListHandle, DriverHandle); });
}

EFI_STATUS EFIAPI NewString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId,
                            CONST CHAR8 *Language, CONST CHAR16 *LanguageName, CONST EFI_STRING String,
                            CONST EFI_FONT_INFO *StringFontInfo) {
  // Str, not Db, must recover the record here, because This points at the string protocol further
  // into it.
  return Guarded(Str(This), [&](HiiDatabase &D) {
    return D.NewString(PackageList, StringId, Language, LanguageName, String, StringFontInfo);
  });
}

// Language comes before the package list and string id here, while NewString and SetString take it
// after them. Both the protocol and the HiiDatabase member use this order, so the arguments are
// passed straight across.
EFI_STATUS EFIAPI GetString(CONST EFI_HII_STRING_PROTOCOL *This, CONST CHAR8 *Language, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize,
                            EFI_FONT_INFO **StringFontInfo) {
  return Guarded(Str(This), [&](HiiDatabase &D) {
    return D.GetString(Language, PackageList, StringId, String, StringSize, StringFontInfo);
  });
}

EFI_STATUS EFIAPI SetString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                            CONST CHAR8 *Language, CONST EFI_STRING String, CONST EFI_FONT_INFO *StringFontInfo) {
  return Guarded(Str(This),
                 [&](HiiDatabase &D) { return D.SetString(PackageList, StringId, Language, String, StringFontInfo); });
}

EFI_STATUS EFIAPI GetLanguages(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                               UINTN *LanguagesSize) {
  return Guarded(Str(This), [&](HiiDatabase &D) { return D.GetLanguages(PackageList, Languages, LanguagesSize); });
}

EFI_STATUS EFIAPI GetSecondaryLanguages(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                        CONST CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                        UINTN *SecondaryLanguagesSize) {
  return Guarded(Str(This), [&](HiiDatabase &D) {
    return D.GetSecondaryLanguages(PackageList, PrimaryLanguage, SecondaryLanguages, SecondaryLanguagesSize);
  });
}

// Configuration routing, fonts and images: installed so that the HII
// services library finds them; every member answers EFI_UNSUPPORTED. The
// routing stand-in can be left out for firmware that brings its own.
EFI_STATUS EFIAPI ExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, EFI_STRING *, EFI_STRING *) {
  // Unlike the database and string members, these do not look at This, so a null protocol pointer
  // also gets EFI_UNSUPPORTED. Output pointers are left as they were; callers must test the status
  // before using them.
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, CONST UINT8 *, CONST UINTN,
                                EFI_STRING *, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, UINT8 *, UINTN *,
                                EFI_STRING *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, CONST EFI_GUID *,
                               CONST EFI_STRING, CONST EFI_DEVICE_PATH_PROTOCOL *, CONST UINT16 *, EFI_STRING *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI StringToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, CONST EFI_STRING,
                                CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN, UINTN, EFI_HII_ROW_INFO **,
                                UINTN *, UINTN *) {
  // No image buffer or row array is allocated, so the caller has nothing to free after this
  // answer.
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StringIdToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE, EFI_STRING_ID,
                                  CONST CHAR8 *, CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **, UINTN, UINTN,
                                  EFI_HII_ROW_INFO **, UINTN *, UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetGlyph(CONST EFI_HII_FONT_PROTOCOL *, CHAR16, CONST EFI_FONT_DISPLAY_INFO *, EFI_IMAGE_OUTPUT **,
                           UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetFontInfo(CONST EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *, CONST EFI_FONT_DISPLAY_INFO *,
                              EFI_FONT_DISPLAY_INFO **, CONST EFI_STRING) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NewImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID *, CONST EFI_IMAGE_INPUT *) {
  // The image id is left unset, so a caller has no id to pass on to GetImage or DrawImageId.
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID, EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_HANDLE, EFI_IMAGE_ID, CONST EFI_IMAGE_INPUT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DrawImage(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS, CONST EFI_IMAGE_INPUT *,
                            EFI_IMAGE_OUTPUT **, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DrawImageId(CONST EFI_HII_IMAGE_PROTOCOL *, EFI_HII_DRAW_FLAGS, EFI_HII_HANDLE, EFI_IMAGE_ID,
                              EFI_IMAGE_OUTPUT **, UINTN, UINTN) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// Only keeps the reference, so Owner must outlive this object. Boot services are not touched until
// Start.
HiiServices::HiiServices(Machine &Owner) : Machine_(Owner) {}
// Defined in this source file because Protocols is complete only here, and destroying the record
// through a smart pointer needs the full type.
HiiServices::~HiiServices() = default;

// Builds the record first and then publishes addresses inside it, so the record must stay where it
// is while the protocols are installed. Call it once: a second call would free the record that the
// installed interfaces still point into.
void HiiServices::Start() {
  // The inner braces are positional. Each group must follow the field order of its UEFI protocol
  // struct, and the groups must follow the order of Protocols, with the database pointer last.
  Protocols_ = std::make_unique<Protocols>(Protocols{
      {NewPackageList, RemovePackageList, UpdatePackageList, ListPackageLists, ExportPackageLists,
       RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts, GetKeyboardLayout, SetKeyboardLayout,
       GetPackageListHandle},
      {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages},
      {ExtractConfig, ExportConfig, RouteConfig, BlockToConfig, ConfigToBlock, GetAltConfig},
      {StringToImage, StringIdToImage, GetGlyph, GetFontInfo},
      {NewImage, GetImage, SetImage, DrawImage, DrawImageId},
      &Database_,
  });
  // Boot services must already be set up on the machine when Start is called.
  EFI_BOOT_SERVICES *Bs = Machine_.BootServices();
  // The arguments are pairs of GUID and interface, ended by nullptr; without that end the call
  // would read on past its arguments. When Handle_ is null, boot services create a handle and
  // store it there.
  EFI_STATUS Status = Bs->InstallMultipleProtocolInterfaces(
      &Handle_, &gEfiHiiDatabaseProtocolGuid, &Protocols_->DatabaseProtocol, &gEfiHiiStringProtocolGuid,
      &Protocols_->StringProtocol, &gEfiHiiFontProtocolGuid, &Protocols_->FontProtocol, &gEfiHiiImageProtocolGuid,
      &Protocols_->ImageProtocol, nullptr);
  // The first status is tested here so that a failed install is not hidden by the result of the
  // second. Handle_ is passed again, which puts configuration routing on the same handle as the
  // other four.
  if (!EFI_ERROR(Status) && Machine_.Config().StandInConfigRouting) {
    Status = Bs->InstallMultipleProtocolInterfaces(&Handle_, &gEfiHiiConfigRoutingProtocolGuid,
                                                   &Protocols_->ConfigRoutingProtocol, nullptr);
  }
  // Start returns nothing, so a failure of either install goes to the machine instead of to the
  // caller.
  if (EFI_ERROR(Status)) {
    Machine_.Terminate(1, "HII protocols could not be installed");
  }
}

}  // namespace Host
