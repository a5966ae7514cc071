/*
 * Plays a driver whose settings live in a UEFI variable, so that the routing tests have something
 * to route to. Construction installs a device path and the access protocol on one handle,
 * registers forms that declare the varstore, and stores default values. Requests then arrive
 * through static protocol members, which recover their object, read the variable afresh and leave
 * the text conversion to gHiiConfigRouting. The boot and runtime services must be set before
 * construction, and the routing pointer before the first request.
 */
#include "SampleConfigDriver.h"

#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

void Put(std::vector<UINT8> &To, const void *Data, size_t Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  To.insert(To.end(), Bytes, Bytes + Size);
}

}  // namespace

// Builds the bytes of a package list with one forms package: a form set, its varstore and an empty
// form. Lengths are filled in last, once the parts they cover are complete.
std::vector<UINT8> VarStoreFormsArray(const EFI_GUID &Guid, const char *Name, UINT16 Size) {
  std::vector<UINT8> Package(4);
  EFI_IFR_FORM_SET FormSet{};
  FormSet.Header = {EFI_IFR_FORM_SET_OP, sizeof(FormSet), 1};
  FormSet.Guid = Guid;
  Put(Package, &FormSet, sizeof(FormSet));
  // The structure ends in a name of variable length, so the fixed part is sized up to Name and the
  // text with its terminator is appended.
  std::vector<UINT8> VarStore(OFFSET_OF(EFI_IFR_VARSTORE, Name));
  VarStore[0] = EFI_IFR_VARSTORE_OP;
  std::memcpy(&VarStore[2], &Guid, sizeof(Guid));
  VarStore[18] = 1;
  std::memcpy(&VarStore[20], &Size, 2);
  Put(VarStore, Name, std::strlen(Name) + 1);
  // An opcode's length has only seven bits beside the scope bit, so the whole opcode must stay
  // below 128 bytes. "SampleData" makes it 22 + 11 = 33.
  VarStore[1] = (UINT8)VarStore.size();
  Put(Package, VarStore.data(), VarStore.size());
  EFI_IFR_FORM Form{{EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM), 1}, 1, 2};
  Put(Package, &Form, sizeof(Form));
  // The form set and the form both open a scope, so two end opcodes are needed: the first closes
  // the form, the second the form set.
  const UINT8 End[] = {EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2};
  Put(Package, End, sizeof(End));
  // A package header keeps the length in its low 24 bits and the type in the top 8. It fills the
  // four bytes reserved at the start.
  UINT32 Header = (UINT32)Package.size() | ((UINT32)EFI_HII_PACKAGE_FORMS << 24);
  std::memcpy(Package.data(), &Header, 4);
  std::vector<UINT8> Array(4);
  // The leading length of the array counts its own four bytes too.
  UINT32 Total = (UINT32)Package.size() + 4;
  std::memcpy(Array.data(), &Total, 4);
  Put(Array, Package.data(), Package.size());
  return Array;
}

// GuidByte sets the drivers of one test apart: it ends the GUID, and the GUID is also in the
// device path, so both the headers and the paths differ.
SampleConfigDriver::SampleConfigDriver(UINT8 GuidByte)
    : Guid_{0x6c1f0e52, 0x2b7d, 0x4a39, {0x9e, 0x44, 0x1d, 0xa0, 0x5b, 0x8f, 0x37, GuidByte}} {
  Path_.Vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
  Path_.Vendor.Guid = Guid_;
  Path_.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};
  // The record holds a pointer back to this object, so the object must stay at its address while
  // the protocol is installed.
  Record_ = {{ExtractConfig, RouteConfig, Callback}, this};
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, &Path_,
                                                   &gEfiHiiConfigAccessProtocolGuid, &Record_.Access, nullptr),
            EFI_SUCCESS);
  std::vector<UINT8> Forms = VarStoreFormsArray(Guid_, "SampleData", sizeof(SampleVarStore));
  // The forms are registered on the handle the call above filled in, which is how a package list
  // leads back to this driver's path and access protocol.
  HiiHandle_ = HiiAddPackages(&Guid_, Handle_, Forms.data(), nullptr);
  EXPECT_NE(HiiHandle_, nullptr);
  Store(SampleVarStore{1, 0x1234, 0xA1B2C3D4, u"zel"});
}

SampleConfigDriver::~SampleConfigDriver() {
  if (HiiHandle_ != nullptr) {
    HiiRemovePackages(HiiHandle_);
  }
}

SampleVarStore SampleConfigDriver::Stored() const {
  SampleVarStore Value{};
  UINTN Size = sizeof(Value);
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(kName), const_cast<EFI_GUID *>(&Guid_), nullptr, &Size, &Value),
            EFI_SUCCESS);
  return Value;
}

void SampleConfigDriver::Store(const SampleVarStore &Value) const {
  EXPECT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(kName), const_cast<EFI_GUID *>(&Guid_),
                             EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), const_cast<SampleVarStore *>(&Value)),
            EFI_SUCCESS);
}

// The cast works because the protocol is the first member of Record; moving it would break every
// callback.
SampleConfigDriver *SampleConfigDriver::From(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<const Record *>(This)->Owner;
}

// As a page driver answers: only its own varstore; a bare header asks for
// all of it.
EFI_STATUS EFIAPI SampleConfigDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                    const EFI_STRING Request, EFI_STRING *Progress,
                                                    EFI_STRING *Results) {
  SampleConfigDriver *Driver = From(This);
  *Progress = Request;
  if (!HiiConfigHeaderMatches(Request, &Driver->Guid_, kName)) {
    return EFI_NOT_FOUND;
  }
  if (!Driver->ForcedAnswer.empty()) {
    *Results =
        (EFI_STRING)AllocateCopyPool((Driver->ForcedAnswer.size() + 1) * sizeof(CHAR16), Driver->ForcedAnswer.c_str());
    return EFI_SUCCESS;
  }
  SampleVarStore Value = Driver->Stored();
  std::u16string Full = Request;
  // A bare header gets one element for the whole structure, "&OFFSET=0&WIDTH=13" for its 19 bytes.
  if (Full.find(u"&OFFSET=") == std::u16string::npos) {
    CHAR16 Element[40];
    UnicodeSPrint(Element, sizeof(Element), u"&OFFSET=0&WIDTH=%x", (UINT32)sizeof(Value));
    Full += Element;
  }
  EFI_STRING RoutingProgress = nullptr;
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, (EFI_STRING)Full.c_str(),
                                                       (const UINT8 *)&Value, sizeof(Value), Results, &RoutingProgress);
  // Full begins with the text of Request, so an index into one is valid in the other. The caller
  // must get a pointer into its own string, since Full is gone after the return.
  if (EFI_ERROR(Status) && RoutingProgress != nullptr) {
    *Progress = Request + (RoutingProgress - Full.c_str());
  }
  return Status;
}

EFI_STATUS EFIAPI SampleConfigDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                  const EFI_STRING Configuration, EFI_STRING *Progress) {
  SampleConfigDriver *Driver = From(This);
  *Progress = Configuration;
  if (!HiiConfigHeaderMatches(Configuration, &Driver->Guid_, kName)) {
    return EFI_NOT_FOUND;
  }
  // Starting from the stored value keeps the bytes the configuration does not name. With zeros
  // here, a one-byte change would wipe the other fields.
  SampleVarStore Value = Driver->Stored();
  UINTN Size = sizeof(Value);
  EFI_STATUS Status =
      gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, (UINT8 *)&Value, &Size, Progress);
  // A failed conversion leaves the variable untouched, and Progress already points where
  // ConfigToBlock stopped.
  if (!EFI_ERROR(Status)) {
    Driver->Store(Value);
  }
  return Status;
}

EFI_STATUS EFIAPI SampleConfigDriver::Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION,
                                               EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                                               EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}
