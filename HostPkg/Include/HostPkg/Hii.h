// The HII database, string, configuration-routing, font and image protocols.
#pragma once

#include <HostPkg/HiiDatabase.h>
#include <HostPkg/Machine.h>

#include <memory>

namespace Host {

class HiiServices {
 public:
  explicit HiiServices(Machine &Owner);
  ~HiiServices();
  HiiServices(const HiiServices &) = delete;
  HiiServices &operator=(const HiiServices &) = delete;

  // Creates the handles once the core services and the other devices exist:
  // one handle carries all five protocols.
  void Start();

  // The database behind the protocols.
  HiiDatabase &Database() { return Database_; }

  struct Protocols;

 private:
  Machine &Machine_;
  HiiDatabase Database_;
  std::unique_ptr<Protocols> Protocols_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
