// The Tessary service on a TAP card, in a namespace that
// Tests/Network/RunTapCase.py made, with Linux's side on 10.9.0.1: the
// test and Linux's side take turns through marks (empty files) in the
// folder ZEL_TAP_MARKS names, and the machine keeps answering in real time
// while it waits for the next one.
#pragma once

#include "Ip4ServiceFixture.h"

#include <HostPkg/TapMarks.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Ip4Test {

inline constexpr Ip4 kTapLinux = {10, 9, 0, 1};
inline constexpr Ip4 kTapGuest = {10, 9, 0, 2};

class Ip4TapTest : public Ip4ServiceTest {
 protected:
  void SetUp() override {}

  // False (and the test skipped) outside the runner's namespace.
  bool BootOnTap() {
    const char *Tap = std::getenv("ZEL_TAP");
    const char *Marks = std::getenv("ZEL_TAP_MARKS");
    if (Tap == nullptr || Marks == nullptr) {
      return false;
    }
    Marks_ = Marks;
    Boot(std::string("tap:") + Tap);
    SetStaticAddress(Bs, Card(), kTapGuest, kMask24, &kTapLinux);
    return IpSb != nullptr;
  }

  void Mark(const std::string &Name) { Host::WriteTapMark(Marks_ / Name, Name + "\n"); }

  // Polls the card as an application would, so that answers do not wait
  // for the managed network's own polling tick, until Linux's side marks
  // Name (at most Seconds of real time). The stall between polls moves the
  // machine's clock, so that the service's timers (IGMP, ageing) run. Each
  // poll may call Watch.
  template <typename WatchFn>
  bool ServeUntil(const std::string &Name, WatchFn Watch, int Seconds = 50) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!std::filesystem::exists(Marks_ / Name) && std::chrono::steady_clock::now() < Deadline) {
      IpSb->Mnp->Poll(IpSb->Mnp);
      Bs->Stall(20);
      Watch();
    }
    return std::filesystem::exists(Marks_ / Name);
  }

  bool ServeUntil(const std::string &Name) {
    return ServeUntil(Name, [] {});
  }

 private:
  std::filesystem::path Marks_;
};

}  // namespace Ip4Test
