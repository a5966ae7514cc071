// The RNG protocol over getrandom(2).
#include <HostPkg/Rng.h>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Serves random bytes from the host kernel through a protocol that offers the raw algorithm alone.
// Start installs the protocol on a handle the caller supplies, and Stop takes it off again.
// GetInfo can be called first with a small size to learn how much room the list needs.
EFI_STATUS EFIAPI GetInfo(EFI_RNG_PROTOCOL *This, UINTN *RNGAlgorithmListSize, EFI_RNG_ALGORITHM *RNGAlgorithmList) {
  if (This == nullptr || RNGAlgorithmListSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*RNGAlgorithmListSize < sizeof(EFI_RNG_ALGORITHM)) {
    *RNGAlgorithmListSize = sizeof(EFI_RNG_ALGORITHM);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (RNGAlgorithmList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *RNGAlgorithmListSize = sizeof(EFI_RNG_ALGORITHM);
  std::memcpy(RNGAlgorithmList, &gEfiRngAlgorithmRaw, sizeof(EFI_RNG_ALGORITHM));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetRNG(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *RNGAlgorithm, UINTN RNGValueLength,
                         UINT8 *RNGValue) {
  if (This == nullptr || RNGValue == nullptr || RNGValueLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A null algorithm selects the default, which is the raw one.
  if (RNGAlgorithm != nullptr && std::memcmp(RNGAlgorithm, &gEfiRngAlgorithmRaw, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  for (UINTN Filled = 0; Filled < RNGValueLength;) {
    // The kernel may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled. On another error the buffer may be partly written.
    ssize_t Got = getrandom(RNGValue + Filled, RNGValueLength - Filled, 0);
    if (Got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return EFI_DEVICE_ERROR;
    }
    Filled += static_cast<UINTN>(Got);
  }
  return EFI_SUCCESS;
}

}  // namespace

RngDevice::RngDevice(Machine &Owner) : Machine_(Owner) {}

RngDevice::~RngDevice() {
  Stop();
}

void RngDevice::Start(EFI_HANDLE Handle) {
  Protocol_ = {GetInfo, GetRNG};
  if (EFI_ERROR(Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiRngProtocolGuid, &Protocol_,
                                                                           nullptr))) {
    throw std::runtime_error("rng: cannot install its protocol");
  }
  // Set only after a successful install, so Stop does nothing for a device that never started, or
  // on a second call.
  Handle_ = Handle;
}

void RngDevice::Stop() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiRngProtocolGuid, &Protocol_, nullptr);
    Handle_ = nullptr;
  }
}

}  // namespace Host
