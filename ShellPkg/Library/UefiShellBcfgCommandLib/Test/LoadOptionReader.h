// A reader of stored boot options written for the tests from the UEFI
// load-option layout alone, so that what bcfg writes is checked by code
// that shares nothing with it.
#pragma once

#include <Library/UefiRuntimeServicesTableLib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace BcfgTest {

inline EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

struct LoadOption {
  uint32_t Attributes;
  std::u16string Description;
  std::string Path;  // the device path's bytes
  std::string Optional;
};

inline uint16_t Le16(const std::string &Bytes, size_t At) {
  return uint16_t(uint8_t(Bytes[At]) | uint8_t(Bytes[At + 1]) << 8);
}

// The fields, or nullopt when the bytes are not a load option: header,
// a NUL-terminated description and a path list of the stated length whose
// nodes end with End-Entire.
inline std::optional<LoadOption> Decode(const std::string &Bytes) {
  if (Bytes.size() < 6) {
    return std::nullopt;
  }
  LoadOption Option{uint32_t(Le16(Bytes, 0)) | uint32_t(Le16(Bytes, 2)) << 16, {}, {}, {}};
  size_t At = 6;
  for (;; At += 2) {
    if (At + 2 > Bytes.size()) {
      return std::nullopt;
    }
    if (Le16(Bytes, At) == 0) {
      At += 2;
      break;
    }
    Option.Description.push_back(char16_t(Le16(Bytes, At)));
  }
  size_t PathLength = Le16(Bytes, 4);
  if (At + PathLength > Bytes.size()) {
    return std::nullopt;
  }
  Option.Path = Bytes.substr(At, PathLength);
  for (size_t Node = 0;;) {
    if (Node + 4 > Option.Path.size() || Le16(Option.Path, Node + 2) < 4) {
      return std::nullopt;
    }
    bool End = uint8_t(Option.Path[Node]) == 0x7F && uint8_t(Option.Path[Node + 1]) == 0xFF;
    Node += Le16(Option.Path, Node + 2);
    if (End) {
      if (Node != Option.Path.size()) {
        return std::nullopt;
      }
      break;
    }
  }
  Option.Optional = Bytes.substr(At + PathLength);
  return Option;
}

// The last node before End-Entire as a media file-path text.
inline std::u16string LastFileNode(const std::string &Path) {
  size_t Node = 0;
  size_t Last = std::string::npos;
  while (Node + 4 <= Path.size() && !(uint8_t(Path[Node]) == 0x7F && uint8_t(Path[Node + 1]) == 0xFF)) {
    Last = Node;
    Node += Le16(Path, Node + 2);
  }
  std::u16string Text;
  if (Last == std::string::npos || uint8_t(Path[Last]) != 0x04 || uint8_t(Path[Last + 1]) != 0x04) {
    return Text;
  }
  for (size_t At = Last + 4; At + 2 <= Last + Le16(Path, Last + 2) && Le16(Path, At) != 0; At += 2) {
    Text.push_back(char16_t(Le16(Path, At)));
  }
  return Text;
}

inline std::optional<std::string> Read(const std::u16string &Name, uint32_t *Attributes = nullptr) {
  char Buffer[4096];
  UINTN Size = sizeof(Buffer);
  UINT32 Stored = 0;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name.c_str())), &kGlobal,
                                 &Stored, &Size, Buffer))) {
    return std::nullopt;
  }
  if (Attributes != nullptr) {
    *Attributes = Stored;
  }
  return std::string(Buffer, Size);
}

// Stores Bytes; no bytes delete the variable, if there is one.
inline void Write(const std::u16string &Name, const std::string &Bytes) {
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name.c_str())), &kGlobal,
                                       7, Bytes.size(), const_cast<char *>(Bytes.data()));
  ASSERT_TRUE(Status == EFI_SUCCESS || (Bytes.empty() && Status == EFI_NOT_FOUND)) << Status;
}

inline std::string Order(std::initializer_list<uint16_t> Numbers) {
  std::string Bytes;
  for (uint16_t Number : Numbers) {
    Bytes.push_back(char(Number & 0xFF));
    Bytes.push_back(char(Number >> 8));
  }
  return Bytes;
}

inline std::string Ucs2(const std::u16string &Text) {
  std::string Bytes;
  for (char16_t C : Text) {
    Bytes.push_back(char(C & 0xFF));
    Bytes.push_back(char(C >> 8));
  }
  return Bytes + std::string(2, '\0');
}

// A well-formed option: a vendor node and End-Entire.
inline std::string Option(const std::u16string &Description, const std::string &Optional = "") {
  std::string Path = std::string("\x01\x04\x14\x00", 4) + std::string(16, '\x11') + std::string("\x7F\xFF\x04\x00", 4);
  return std::string("\x01\x00\x00\x00", 4) + char(Path.size()) + '\0' + Ucs2(Description) + Path + Optional;
}

class BcfgCommandTest : public ShellTest::ShellCoreTest {
 protected:
  // The command's own status (bcfg leaves lasterror alone).
  EFI_STATUS RunStatus(const std::u16string &Line) {
    EFI_STATUS Status = EFI_ABORTED;
    EXPECT_EQ(Run(Line, &Status), EFI_SUCCESS) << ShellTest::Narrow(Line);
    return Status;
  }
};

}  // namespace BcfgTest
