// What the format's reference library (Debian's libfdt) makes of a blob,
// and what FdtLib makes of it, in the same plain terms, so that a test or a
// fuzz target compares the two. The two sides live in separate sources
// because both headers define the format's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FdtDiff {

struct Item {
  uint32_t Token;
  std::string Name;
  std::vector<uint8_t> Value;
  bool operator==(const Item &) const = default;
};

struct Reading {
  int HeaderCheck = 0;
  // Only when the header check passed.
  int ReserveCount = 0;
  std::vector<std::pair<uint64_t, uint64_t>> Reserves;
  std::vector<Item> Items;
  int WalkStatus = 0;  // 0: ended at FDT_END or an unknown token
  bool operator==(const Reading &) const = default;
};

// Blob: 8-byte aligned, at least 40 bytes; its TotalSize must not exceed
// Size for the reads past the header.
Reading ReadWithLibfdt(const uint8_t *Blob, size_t Size);
Reading ReadWithFdtLib(const uint8_t *Blob, size_t Size);
// libfdt's full check of a blob of Size bytes (0 when sound).
int LibfdtFullCheck(const uint8_t *Blob, size_t Size);

std::string Describe(const Reading &R);

}  // namespace FdtDiff
