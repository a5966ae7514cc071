// Unicode collation, in its current and its older form.
//
// One handle carries both protocols. Case rules cover Latin-1 (and the
// capital of U+00FF, U+0178); every other character has no case. The OEM
// character set of the FAT conversions is Latin-1: byte N is U+00NN.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/UnicodeCollation.h>

namespace Host {

namespace Collation {
CHAR16 ToUpper(CHAR16 Char);
CHAR16 ToLower(CHAR16 Char);

// The protocol members; both protocol instances share them.
INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2);
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern);
VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String);
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat);
}  // namespace Collation

class CollationDevice {
 public:
  explicit CollationDevice(Machine &Owner);
  ~CollationDevice();
  CollationDevice(const CollationDevice &) = delete;
  CollationDevice &operator=(const CollationDevice &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

  // The handle of both protocols, once started.
  EFI_HANDLE Handle() const { return Handle_; }

 private:
  Machine &Machine_;
  EFI_UNICODE_COLLATION_PROTOCOL Current_{};
  EFI_UNICODE_COLLATION_PROTOCOL Older_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
