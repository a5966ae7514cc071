// The machine's display: a graphics output controller at
// PciRoot(0x0)/Pci(0x2,0x0) with three modes over a frame buffer in pool,
// and the EDID of a monitor of our own making (discovered and active alike).
// The frame buffer is memory only: nothing shows it on the host.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/EdidActive.h>
#include <Protocol/EdidDiscovered.h>
#include <Protocol/GraphicsOutput.h>

#include <array>
#include <vector>

namespace Host {

class GraphicsDevice {
 public:
  static constexpr UINT8 kPciDevice = 0x2;
  static constexpr UINT8 kPciFunction = 0x0;
  static constexpr UINTN kEdidSize = 128;
  struct Resolution {
    UINT32 Width, Height;
  };
  static constexpr std::array<Resolution, 3> kModes = {{{640, 480}, {800, 600}, {1024, 768}}};

  explicit GraphicsDevice(Machine &Owner);
  ~GraphicsDevice();
  GraphicsDevice(const GraphicsDevice &) = delete;
  GraphicsDevice &operator=(const GraphicsDevice &) = delete;

  // Creates the controller handle in mode 0.
  void Start();

  EFI_HANDLE Handle() const { return Handle_; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &Interface_.Protocol; }
  const UINT8 *Edid() const { return Edid_.data(); }

 private:
  struct Interface {
    EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;
    GraphicsDevice *Self;
  };
  static GraphicsDevice *From(EFI_GRAPHICS_OUTPUT_PROTOCOL *This);

  static EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  static EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                  EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                  UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

  EFI_STATUS ChangeMode(UINT32 ModeNumber);
  void FreeFrameBuffer();

  Machine &Machine_;
  Interface Interface_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info_{};
  std::array<UINT8, kEdidSize> Edid_{};
  EFI_EDID_DISCOVERED_PROTOCOL Discovered_{};
  EFI_EDID_ACTIVE_PROTOCOL Active_{};
  std::vector<UINT8> Path_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
