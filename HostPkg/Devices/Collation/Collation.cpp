// The collation handle: both protocol forms over one set of members.
#include <HostPkg/Collation.h>

#include <stdexcept>

namespace Host {

namespace {
// Protocol tables point at non-const text; these are never written.
CHAR8 kCurrentLanguages[] = "en";
CHAR8 kOlderLanguages[] = "eng";
}  // namespace

CollationDevice::CollationDevice(Machine &Owner) : Machine_(Owner) {}

CollationDevice::~CollationDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiUnicodeCollation2ProtocolGuid, &Current_,
                                                                 &gEfiUnicodeCollationProtocolGuid, &Older_, nullptr);
  }
}

void CollationDevice::Start() {
  Current_ = {Collation::StriColl, Collation::MetaiMatch, Collation::StrLwr, Collation::StrUpr,
              Collation::FatToStr, Collation::StrToFat,   kCurrentLanguages};
  Older_ = Current_;
  Older_.SupportedLanguages = kOlderLanguages;
  EFI_STATUS Status = Machine_.BootServices()->InstallMultipleProtocolInterfaces(
      &Handle_, &gEfiUnicodeCollation2ProtocolGuid, &Current_, &gEfiUnicodeCollationProtocolGuid, &Older_, nullptr);
  if (EFI_ERROR(Status)) {
    Handle_ = nullptr;
    throw std::runtime_error("collation: cannot create its handle");
  }
}

}  // namespace Host
