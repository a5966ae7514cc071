// The machine's network interface: one simple network protocol handle at
// PciRoot(0x0)/Pci(0x3,0x0)/MAC(<address>,0x1), an Ethernet interface with
// a fixed locally administered address. Its medium can be detected; the
// cable is out until something plugs it in (there is nothing on the wire
// yet, so transmit and receive have no traffic to carry).
//
// The interface comes from a driver: the PCI function PciRoot(0x0)/Pci(0x3,
// 0x0) is a handle with its device path, the builtin driver "NetworkDriver"
// binds to it (the path opened BY_DRIVER) and makes the MAC handle as its
// child, which holds the function's path BY_CHILD_CONTROLLER.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/SimpleNetwork.h>

#include <array>
#include <memory>
#include <vector>

namespace Host {

class NetworkDevice {
 public:
  static constexpr UINT8 kPciDevice = 0x3;
  static constexpr UINT8 kPciFunction = 0x0;
  static constexpr std::array<UINT8, 6> kPermanentAddress = {0x02, 0x5A, 0x45, 0x4C, 0x00, 0x01};

  explicit NetworkDevice(Machine &Owner);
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
  bool Link_ = false;
};

}  // namespace Host
