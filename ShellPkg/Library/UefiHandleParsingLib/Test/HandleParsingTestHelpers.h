// Small helpers the handle-parsing tests share: a pool string taken over,
// and a protocol installed on a new handle.
#pragma once

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace HandleParsingTest {

// The text of a pool string the caller owns, which is freed; nullopt for NULL.
inline std::optional<std::u16string> Take(CHAR16 *Text) {
  if (Text == nullptr) {
    return std::nullopt;
  }
  std::u16string Result(Text);
  FreePool(Text);
  return Result;
}

inline EFI_HANDLE Install(EFI_GUID *Guid, void *Interface) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
  return Handle;
}

}  // namespace HandleParsingTest
