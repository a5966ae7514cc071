// Placeholder until the component is written.
#include <HostPkg/Misc.h>

namespace Host {

MiscServices::MiscServices(Machine &Owner) : Machine_(Owner) {}
MiscServices::~MiscServices() = default;
void MiscServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {}

}  // namespace Host

namespace Host {

UINT32 Crc32(const void *Data, std::size_t Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Crc = 0xFFFFFFFFu;
  for (std::size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return ~Crc;
}

}  // namespace Host
