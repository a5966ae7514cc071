// The CPU I/O 2 protocol of the emulated machine. Memory cycles go through
// the machine's bus decoder, as the processor's own loads and stores do, so
// an address nothing answers stops the run as a bus fault. Port cycles go
// to the PCI root bridges, the only port decoders the machine has; a port
// none of them decodes reads as all ones and drops writes, as a PCI master
// abort does.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/CpuIo2.h>

namespace Host {

class CpuIoDevice {
 public:
  explicit CpuIoDevice(Machine &Owner) : Machine_(Owner) {}
  ~CpuIoDevice();
  CpuIoDevice(const CpuIoDevice &) = delete;
  CpuIoDevice &operator=(const CpuIoDevice &) = delete;

  // The highest port the processor's I/O space has.
  static constexpr UINT64 kIoLimit = 0xFFFF;

  // Installs the protocol on Handle, which outlives this.
  void Start(EFI_HANDLE Handle);
  EFI_CPU_IO2_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_CPU_IO2_PROTOCOL Protocol;
    CpuIoDevice *Self;
  };
  static CpuIoDevice *From(EFI_CPU_IO2_PROTOCOL *This);
  EFI_STATUS Transfer(bool Io, bool Write, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer);
  void PortCycle(bool Write, UINT64 Port, unsigned Size, UINT64 &Value);

  static EFI_STATUS EFIAPI MemRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                   UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI MemWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                    UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoRead(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                  UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI IoWrite(EFI_CPU_IO2_PROTOCOL *This, EFI_CPU_IO_PROTOCOL_WIDTH Width, UINT64 Address,
                                   UINTN Count, VOID *Buffer);

  Machine &Machine_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
