// The simple network protocol members of the machine's interface.
//
// The state machine and parameter checks are the UEFI ones; with nothing on
// the wire a transmit cannot go out and no packet ever arrives.
#include <HostPkg/Network.h>

#include <cstring>

namespace Host {

NetworkDevice *NetworkDevice::From(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  return reinterpret_cast<Interface *>(This)->Self;
}

EFI_STATUS NetworkDevice::CheckInitialized(EFI_SIMPLE_NETWORK_PROTOCOL *This, NetworkDevice **Device) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device = From(This);
  switch ((*Device)->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkInitialized:
      return EFI_SUCCESS;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpStart(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      Device->Mode_.State = EfiSimpleNetworkStarted;
      return EFI_SUCCESS;
    case EfiSimpleNetworkStarted:
    case EfiSimpleNetworkInitialized:
      return EFI_ALREADY_STARTED;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpStop(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkStarted:
      Device->Mode_.State = EfiSimpleNetworkStopped;
      return EFI_SUCCESS;
    default:
      // An initialized interface is shut down first.
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpInitialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN, UINTN) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkStarted:
    case EfiSimpleNetworkInitialized:
      Device->ClearFilters();
      Device->Mode_.MediaPresent = Device->Link_;
      Device->Mode_.State = EfiSimpleNetworkInitialized;
      return EFI_SUCCESS;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpReset(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN) {
  NetworkDevice *Device = nullptr;
  return CheckInitialized(This, &Device);
}

EFI_STATUS EFIAPI NetworkDevice::SnpShutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status == EFI_SUCCESS) {
    Device->ClearFilters();
    Device->Mode_.State = EfiSimpleNetworkStarted;
  }
  return Status;
}

EFI_STATUS EFIAPI NetworkDevice::SnpReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                                   BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt,
                                                   EFI_MAC_ADDRESS *MCastFilter) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  EFI_SIMPLE_NETWORK_MODE &Mode = Device->Mode_;
  if (((Enable | Disable) & ~Mode.ReceiveFilterMask) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ResetMCastFilter && MCastFilterCnt != 0) {
    if (MCastFilter == nullptr || MCastFilterCnt > Mode.MaxMCastFilterCount) {
      return EFI_INVALID_PARAMETER;
    }
    // Only group addresses (IEEE 802 I/G bit set) belong in the list.
    for (UINTN Index = 0; Index < MCastFilterCnt; Index++) {
      if ((MCastFilter[Index].Addr[0] & 0x01) == 0) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  Mode.ReceiveFilterSetting = (Mode.ReceiveFilterSetting | Enable) & ~Disable;
  if (ResetMCastFilter) {
    Mode.MCastFilterCount = 0;
    std::memset(Mode.MCastFilter, 0, sizeof(Mode.MCastFilter));
  } else if (MCastFilterCnt != 0) {
    std::memset(Mode.MCastFilter, 0, sizeof(Mode.MCastFilter));
    std::memcpy(Mode.MCastFilter, MCastFilter, MCastFilterCnt * sizeof(EFI_MAC_ADDRESS));
    Mode.MCastFilterCount = static_cast<UINT32>(MCastFilterCnt);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpStationAddress(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset,
                                                   EFI_MAC_ADDRESS *New) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (Reset) {
    Device->Mode_.CurrentAddress = Device->Mode_.PermanentAddress;
    return EFI_SUCCESS;
  }
  if (New == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_MAC_ADDRESS Address{};
  std::memcpy(Address.Addr, New->Addr, Device->Mode_.HwAddressSize);
  Device->Mode_.CurrentAddress = Address;
  return EFI_SUCCESS;
}

// No counters are kept and there is no NVRAM (NvRamSize 0); UEFI lets an
// interface refuse both, and MCastIpToMac too.
EFI_STATUS EFIAPI NetworkDevice::SnpStatistics(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN *,
                                               EFI_NETWORK_STATISTICS *) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  return Status != EFI_SUCCESS ? Status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NetworkDevice::SnpMCastIpToMac(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, EFI_IP_ADDRESS *,
                                                 EFI_MAC_ADDRESS *) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  return Status != EFI_SUCCESS ? Status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NetworkDevice::SnpNvData(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN, UINTN, VOID *) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  return Status != EFI_SUCCESS ? Status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NetworkDevice::SnpGetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus,
                                              VOID **TxBuf) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Device->Mode_.MediaPresent = Device->Link_;
  if (InterruptStatus != nullptr) {
    *InterruptStatus = 0;
  }
  if (TxBuf != nullptr) {
    *TxBuf = nullptr;  // nothing was ever sent, so nothing is recycled
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpTransmit(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN HeaderSize, UINTN BufferSize,
                                             VOID *Buffer, EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *DestAddr,
                                             UINT16 *Protocol) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  const EFI_SIMPLE_NETWORK_MODE &Mode = Device->Mode_;
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (HeaderSize != 0 && (HeaderSize != Mode.MediaHeaderSize || DestAddr == nullptr || Protocol == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize < Mode.MediaHeaderSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (BufferSize > Mode.MediaHeaderSize + Mode.MaxPacketSize) {
    return EFI_INVALID_PARAMETER;
  }
  // No link: the packet cannot be taken now.
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI NetworkDevice::SnpReceive(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *, UINTN *BufferSize, VOID *Buffer,
                                            EFI_MAC_ADDRESS *, EFI_MAC_ADDRESS *, UINT16 *) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_READY;  // no packet has arrived
}

VOID EFIAPI NetworkDevice::WaitForPacketNotify(EFI_EVENT, VOID *) {
  // Signalled only when a packet arrives, which nothing makes happen yet.
}

}  // namespace Host
