// A network card of the machine: one simple network protocol handle at
// PciRoot(0x0)/Pci(0x3,N)/MAC(<address>,0x1) for card N (the machine's
// cards are the functions of one PCI device), an Ethernet interface with the
// locally administered address 02:5A:45:4C:00:<N+1>. Its frames go over the
// card's link (HostPkg/NetworkLink.h): the medium is present when the link
// has a cable, and SetMediaPresent can pull it out or plug it back in.
//
// The interface comes from a driver: the PCI function is a handle with its
// device path, the builtin driver "NetworkDriver" binds to it (the path
// opened BY_DRIVER) and makes the MAC handle as its child, which holds the
// function's path BY_CHILD_CONTROLLER.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/NetworkBootRom.h>
#include <HostPkg/NetworkLink.h>

#include <Protocol/SimpleNetwork.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace Host {

class NetworkDevice {
 public:
  static constexpr UINT8 kPciDevice = 0x3;
  static constexpr UINT8 kPciFunction = 0x0;
  static constexpr std::array<UINT8, 6> kPermanentAddress = {0x02, 0x5A, 0x45, 0x4C, 0x00, 0x01};
  static constexpr std::size_t kMaxCards = 8;  // the functions of one PCI device
  // Frames that came in and wait for Receive; more are dropped, as a real
  // card's ring overflows.
  static constexpr std::size_t kReceiveQueueFrames = 128;

  // Card Index (its PCI function and the last byte of its address) on Link.
  NetworkDevice(Machine &Owner, UINT8 Index, std::unique_ptr<NetworkLink> Link);
  explicit NetworkDevice(Machine &Owner) : NetworkDevice(Owner, 0, MakeNetworkLink("none")) {}
  ~NetworkDevice();
  NetworkDevice(const NetworkDevice &) = delete;
  NetworkDevice &operator=(const NetworkDevice &) = delete;

  // Creates the handles once the core services and the other devices exist.
  void Start();

  // The interface's (MAC) handle, the PCI function's and the driver's.
  EFI_HANDLE Handle() const { return Handle_; }
  EFI_HANDLE ControllerHandle() const { return ControllerHandle_; }
  EFI_HANDLE DriverHandle() const;
  EFI_SIMPLE_NETWORK_PROTOCOL *Protocol() { return &Interface_.Protocol; }

  // Plugs the cable in or pulls it out. The mode shows the change at the
  // interface's next GetStatus or Initialize, as a real one would.
  void SetMediaPresent(bool Present) { Link_ = Present; }

  // Takes what arrived on the link (waiting at most MaxWaitNanoseconds);
  // true when a frame was queued for Receive. The machine's poller calls it.
  bool PollLink(UINT64 MaxWaitNanoseconds);

  // True while a frame waits for Receive or the link may still bring one.
  bool InFlight() const;

 private:
  // The protocol first, so that a member's This finds the device.
  struct Interface {
    EFI_SIMPLE_NETWORK_PROTOCOL Protocol;
    NetworkDevice *Self;
  };
  static NetworkDevice *From(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  // The common state check of the members that need an initialized interface.
  static EFI_STATUS CheckInitialized(EFI_SIMPLE_NETWORK_PROTOCOL *This, NetworkDevice **Device);

  static EFI_STATUS EFIAPI SnpStart(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI SnpStop(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI SnpInitialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN ExtraRxBufferSize,
                                         UINTN ExtraTxBufferSize);
  static EFI_STATUS EFIAPI SnpReset(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI SnpShutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI SnpReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                             BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt,
                                             EFI_MAC_ADDRESS *MCastFilter);
  static EFI_STATUS EFIAPI SnpStationAddress(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, EFI_MAC_ADDRESS *New);
  static EFI_STATUS EFIAPI SnpStatistics(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, UINTN *StatisticsSize,
                                         EFI_NETWORK_STATISTICS *StatisticsTable);
  static EFI_STATUS EFIAPI SnpMCastIpToMac(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN IPv6, EFI_IP_ADDRESS *IP,
                                           EFI_MAC_ADDRESS *MAC);
  static EFI_STATUS EFIAPI SnpNvData(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ReadWrite, UINTN Offset,
                                     UINTN BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI SnpGetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus, VOID **TxBuf);
  static EFI_STATUS EFIAPI SnpTransmit(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN HeaderSize, UINTN BufferSize,
                                       VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                       UINT16 *Protocol);
  static EFI_STATUS EFIAPI SnpReceive(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *HeaderSize, UINTN *BufferSize,
                                      VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                      UINT16 *Protocol);
  static VOID EFIAPI WaitForPacketNotify(EFI_EVENT Event, VOID *Context);

  // A fresh interface: no filters, the link as it is now.
  void ClearFilters();
  // Whether the receive filters let a frame for Destination in.
  bool Accepts(const UINT8 *Destination) const;
  void Arrived(const UINT8 *Frame, std::size_t Length);
  void CountTransmit(const UINT8 *Destination, std::size_t Length);

  class Driver;
  EFI_STATUS CreateChild(EFI_HANDLE Agent);
  EFI_STATUS DestroyChild(EFI_HANDLE Agent);

  Machine &Machine_;
  Interface Interface_{};
  EFI_SIMPLE_NETWORK_MODE Mode_{};
  std::vector<UINT8> Path_;
  std::vector<UINT8> ControllerPath_;
  EFI_HANDLE Handle_ = nullptr;
  EFI_HANDLE ControllerHandle_ = nullptr;
  std::unique_ptr<Driver> Driver_;
  UINT8 Index_;
  std::unique_ptr<NetworkLink> Wire_;
  // The boot client, where the link names a boot file.
  std::unique_ptr<NetworkBootRom> BootRom_;
  bool Link_;
  std::deque<std::vector<UINT8>> Received_;
  // Buffers whose frames went out, for GetStatus to hand back.
  std::deque<VOID *> Recycled_;
  UINT32 InterruptStatus_ = 0;
  EFI_NETWORK_STATISTICS Statistics_{};
};

}  // namespace Host
