// Marks (small files in the folder ZEL_TAP_MARKS names) through which a test
// on a TAP card and Linux's side of Tests/Network/RunTapCase.py take turns.
#pragma once

#include <Uefi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace Host {

// Waits up to Seconds of real time for Linux's side to write Mark; the
// stall between looks keeps the machine's clock, and its timers, moving.
inline bool WaitForTapMark(const std::filesystem::path &Mark, EFI_BOOT_SERVICES *Bs, int Seconds = 60) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!std::filesystem::exists(Mark) && std::chrono::steady_clock::now() < Deadline) {
    Bs->Stall(1000);
  }
  return std::filesystem::exists(Mark);
}

// Writes Text as Mark beside it and renames it, so that Linux's side never
// reads it half written.
inline void WriteTapMark(const std::filesystem::path &Mark, const std::string &Text) {
  std::filesystem::path Part = Mark;
  Part += ".part";
  std::ofstream(Part) << Text;
  std::filesystem::rename(Part, Mark);
}

}  // namespace Host
