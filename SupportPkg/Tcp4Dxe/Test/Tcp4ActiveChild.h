// The card set to a manual station address, and a TCP child over it
// configured to connect actively to one remote endpoint: where the cases
// against a real peer start.
#pragma once

#include <Protocol/Ip4Config2.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Tcp4.h>

#include <gtest/gtest.h>

struct Tcp4ActiveChild {
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  EFI_HANDLE Handle = nullptr;
  EFI_TCP4_PROTOCOL *Tcp = nullptr;
};

// Call under ASSERT_NO_FATAL_FAILURE.
inline void OpenActiveTcp4Child(EFI_BOOT_SERVICES *Bs, EFI_HANDLE Card, EFI_IPv4_ADDRESS Station,
                                EFI_IPv4_ADDRESS Remote, UINT16 RemotePort, Tcp4ActiveChild &Child) {
  EFI_IP4_CONFIG2_PROTOCOL *Config = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config)), EFI_SUCCESS);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{Station, {{255, 255, 255, 0}}};
  ASSERT_EQ(Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(Manual), &Manual), EFI_SUCCESS);

  ASSERT_EQ(Bs->HandleProtocol(Card, &gEfiTcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Child.Binding)),
            EFI_SUCCESS);
  ASSERT_EQ(Child.Binding->CreateChild(Child.Binding, &Child.Handle), EFI_SUCCESS);
  ASSERT_EQ(Bs->HandleProtocol(Child.Handle, &gEfiTcp4ProtocolGuid, reinterpret_cast<VOID **>(&Child.Tcp)),
            EFI_SUCCESS);
  EFI_TCP4_CONFIG_DATA Data{};
  Data.TimeToLive = 64;
  Data.AccessPoint.UseDefaultAddress = TRUE;
  Data.AccessPoint.RemoteAddress = Remote;
  Data.AccessPoint.RemotePort = RemotePort;
  Data.AccessPoint.ActiveFlag = TRUE;
  ASSERT_EQ(Child.Tcp->Configure(Child.Tcp, &Data), EFI_SUCCESS);
}
