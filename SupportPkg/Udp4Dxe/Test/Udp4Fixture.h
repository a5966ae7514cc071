// A machine with the IPv4 double and the UDP4 driver image bound to it,
// and the few steps the UDP-based tests share.
#pragma once

#include "Ip4Double.h"
#include "UdpDatagrams.h"

#include <HostPkg/DriverImageTest.h>

#include <Protocol/Udp4.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace UdpTest {

// Sets up the layers the UDP tests stand on: a simulated machine, the IPv4 double on its boot
// services, then the driver images started over that double. Boot must run before ChildOf, Event
// or Signalled, since all three work through the boot services it fetches. ChildOf finds a
// driver's service binding on the double's handle and returns the protocol of a fresh child.
inline constexpr Address kStation = {192, 168, 7, 10};
inline constexpr Address kMask = {255, 255, 255, 0};
inline constexpr Address kPeer = {192, 168, 7, 1};

inline EFI_IPv4_ADDRESS Ip(const Address &A) {
  EFI_IPv4_ADDRESS Out;
  std::memcpy(Out.Addr, A.data(), 4);
  return Out;
}

class DriverFixture : public ::testing::Test {
 protected:
  // The drivers to start over the double, in order.
  void Boot(const std::vector<std::string> &Drivers, bool WithDefaultAddress = true) {
    Machine_ = std::make_unique<Host::TestMachine>();
    Bs = Machine_->BootServices();
    Ip4 = std::make_unique<Ip4Double::Service>(Bs);
    if (WithDefaultAddress) {
      Ip4->SetDefaultAddress(kStation, kMask);
    }
    Host::StartDrivers(*Machine_, Drivers);
  }

  // The double goes first because it holds a pointer to the machine's boot services.
  void TearDown() override {
    Ip4.reset();
    Machine_.reset();
  }

  // Lookup failures are recorded with EXPECT, so a missing binding gives nullptr instead of ending
  // the test; Made receives the handle a test needs to destroy the child.
  template <typename T>
  T *ChildOf(EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid, EFI_HANDLE *Made = nullptr) {
    EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Ip4->Handle(), BindingGuid, reinterpret_cast<VOID **>(&Binding)), EFI_SUCCESS);
    if (Binding == nullptr) {
      return nullptr;
    }
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Binding->CreateChild(Binding, &Handle), EFI_SUCCESS);
    T *Protocol = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, ProtocolGuid, reinterpret_cast<VOID **>(&Protocol)), EFI_SUCCESS);
    if (Made != nullptr) {
      *Made = Handle;
    }
    return Protocol;
  }

  EFI_EVENT Event() {
    EFI_EVENT Made = nullptr;
    EXPECT_EQ(Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Made), EFI_SUCCESS);
    Events.push_back(Made);
    return Made;
  }

  bool Signalled(EFI_EVENT Event) { return Bs->CheckEvent(Event) == EFI_SUCCESS; }

  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  std::unique_ptr<Ip4Double::Service> Ip4;
  std::vector<EFI_EVENT> Events;
};

}  // namespace UdpTest
