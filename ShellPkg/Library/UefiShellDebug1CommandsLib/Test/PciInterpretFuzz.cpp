// pci -i's interpretation on arbitrary 4 KiB configuration spaces behind a
// root bridge that answers from them (with the BAR sizes the input's last
// bytes give): the capability walks end, nothing outside the space is
// asked for, and the space is as it was afterwards.
#include <HostPkg/PciFunction.h>

#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C++" {
#include "../Pci.h"
}

namespace {

struct FuzzBridge {
  // Must stay first, since SpaceOf casts the protocol pointer back to the bridge.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol;
  Host::PciFunction *Space;
};

Host::PciFunction *SpaceOf(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  return reinterpret_cast<FuzzBridge *>(This)->Space;
}

EFI_STATUS Access(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                  UINTN Count, VOID *Buffer, bool Write) {
  // Every access has to name bus 1, device 2, function 3, the address the interpretation is
  // started with; the register byte is masked out.
  Host::FuzzCheck(Width <= EfiPciWidthUint64 && (Address & 0xFFFFFF00) == 0x01020300);
  const UINTN Size = UINTN{1} << Width;
  // The upper half holds the register when it is not zero, otherwise the low byte does. The bound
  // below is on the end of the access: four bytes at 0xFFC pass, four at 0xFFD do not.
  UINT64 Register = Address >> 32;
  if (Register == 0) {
    Register = Address & 0xFF;
  }
  Host::FuzzCheck(Register + Count * Size <= Host::PciFunction::kSize);
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Count * Size; I++) {
    if (Write) {
      SpaceOf(This)->Write(Register + I, Bytes[I]);
    } else {
      Bytes[I] = SpaceOf(This)->Read(Register + I);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Read(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                       UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Width, Address, Count, Buffer, false);
}

EFI_STATUS EFIAPI Write(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                        UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Width, Address, Count, Buffer, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  Host::PciFunction Space;
  const size_t Used = std::min(Size, Host::PciFunction::kSize);
  Space.Set(0, Data, Used);
  std::map<UINTN, UINT64> Sizes;
  // Up to seven bytes after the first 4096 choose region sizes; a shorter input leaves the map
  // empty.
  for (size_t Index = 0; Index < 7 && Used + Index < Size; Index++) {
    // Sizes run from 16 bytes to 2 GiB: a byte of 0 or 28 gives 1 << 4, a byte of 27 gives 1 <<
    // 31.
    Sizes[Index] = UINT64{1} << (4 + Data[Used + Index] % 28);
  }
  Space.AllowHeader(Sizes);
  const auto Before = Space.Bytes();
  FuzzBridge Bridge{};
  Bridge.Protocol.Pci = {Read, Write};
  Bridge.Space = &Space;
  UINT8 Config[kPciConfigSize];
  std::memcpy(Config, Space.Bytes().data(), sizeof(Config));
  const UINT64 Address = PciAddress(1, 2, 3);
  for (UINT16 Selection : {UINT16{0}, UINT16{0xFFFF}}) {
    PciInterpretHeader(Config, Address, &Bridge.Protocol, Selection);
    // Compared after each selection, so a change made by the first pass cannot be hidden by the
    // second.
    Host::FuzzCheck(Space.Bytes() == Before);
  }
  return 0;
}
