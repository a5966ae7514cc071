// Helpers of the boot manager library's tests: variables read and written
// through the machine's runtime services, and EFI_LOAD_OPTION bytes built
// and taken apart by the test itself, from the UEFI layout rather than from
// the library.
#pragma once

#include <Library/UefiBootManagerLib.h>

#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <HostPkg/DevicePathTestBytes.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace BootManagerTest {

using DevicePathTest::Bytes;

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

inline std::optional<Bytes> ReadVariable(const std::u16string &Name, EFI_GUID *Guid = &gEfiGlobalVariableGuid,
                                         UINT32 *Attributes = nullptr) {
  UINTN Size = 0;
  if (gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name.c_str())), Guid, nullptr, &Size,
                       nullptr) != EFI_BUFFER_TOO_SMALL) {
    return std::nullopt;
  }
  Bytes Data(Size);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name.c_str())), Guid, Attributes,
                                 &Size, Data.data()))) {
    return std::nullopt;
  }
  return Data;
}

inline EFI_STATUS WriteVariable(const std::u16string &Name, const Bytes &Data, EFI_GUID *Guid = &gEfiGlobalVariableGuid,
                                UINT32 Attributes = kNvBsRt) {
  return gRT->SetVariable(const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Name.c_str())), Guid, Attributes,
                          Data.size(), const_cast<UINT8 *>(Data.data()));
}

inline Bytes Order(std::initializer_list<UINT16> Numbers) {
  Bytes Data;
  for (UINT16 Number : Numbers) {
    Data.push_back(UINT8(Number & 0xFF));
    Data.push_back(UINT8(Number >> 8));
  }
  return Data;
}

inline std::vector<UINT16> ReadOrder(const std::u16string &Name) {
  std::vector<UINT16> Numbers;
  if (auto Data = ReadVariable(Name)) {
    for (size_t At = 0; At + 1 < Data->size(); At += 2) {
      Numbers.push_back(UINT16((*Data)[At] | ((*Data)[At + 1] << 8)));
    }
  }
  return Numbers;
}

// EFI_LOAD_OPTION: Attributes, FilePathListLength, Description, FilePathList,
// OptionalData (UEFI specification, "Load Options").
inline Bytes LoadOptionBytes(UINT32 Attributes, const std::u16string &Description, const Bytes &PathList,
                             const Bytes &Optional = {}) {
  Bytes Data = {UINT8(Attributes),       UINT8(Attributes >> 8),        UINT8(Attributes >> 16),
                UINT8(Attributes >> 24), UINT8(PathList.size() & 0xFF), UINT8(PathList.size() >> 8)};
  for (char16_t C : Description) {
    Data.push_back(UINT8(C & 0xFF));
    Data.push_back(UINT8(C >> 8));
  }
  Data.push_back(0);
  Data.push_back(0);
  Data.insert(Data.end(), PathList.begin(), PathList.end());
  Data.insert(Data.end(), Optional.begin(), Optional.end());
  return Data;
}

// An EFI_LOAD_OPTION taken apart by the test's own reader.
struct ParsedOption {
  UINT32 Attributes = 0;
  std::u16string Description;
  Bytes PathList;
  Bytes Optional;
};

inline std::optional<ParsedOption> ParseLoadOption(const Bytes &Data) {
  if (Data.size() < 6) {
    return std::nullopt;
  }
  ParsedOption Parsed;
  Parsed.Attributes = Data[0] | (Data[1] << 8) | (Data[2] << 16) | (UINT32(Data[3]) << 24);
  size_t PathLength = Data[4] | (Data[5] << 8);
  size_t At = 6;
  for (;; At += 2) {
    if (At + 2 > Data.size()) {
      return std::nullopt;
    }
    char16_t C = char16_t(Data[At] | (Data[At + 1] << 8));
    if (C == 0) {
      At += 2;
      break;
    }
    Parsed.Description += C;
  }
  if (At + PathLength > Data.size()) {
    return std::nullopt;
  }
  Parsed.PathList.assign(Data.begin() + At, Data.begin() + At + PathLength);
  Parsed.Optional.assign(Data.begin() + At + PathLength, Data.end());
  return Parsed;
}

inline std::u16string Wide(const CHAR16 *Text) {
  return Text == nullptr ? u"" : std::u16string(reinterpret_cast<const char16_t *>(Text));
}

inline const CHAR16 *Ucs2(const std::u16string &Text) {
  return reinterpret_cast<const CHAR16 *>(Text.c_str());
}

inline UINT32 Crc32Of(const Bytes &Data) {
  UINT32 Crc = 0;
  gBS->CalculateCrc32(const_cast<UINT8 *>(Data.data()), Data.size(), &Crc);
  return Crc;
}

// EFI_KEY_OPTION (UEFI specification, "Key Options") for Boot#### Number,
// whose variable data is Option, typed as Keys {scan code, character}.
inline Bytes KeyOption(UINT16 Number, const Bytes &Option, std::initializer_list<std::pair<UINT16, char16_t>> Keys) {
  UINT32 KeyData = UINT32(Keys.size()) << 30;
  UINT32 Crc = Crc32Of(Option);
  Bytes Data = {UINT8(KeyData),  UINT8(KeyData >> 8), UINT8(KeyData >> 16), UINT8(KeyData >> 24), UINT8(Crc),
                UINT8(Crc >> 8), UINT8(Crc >> 16),    UINT8(Crc >> 24),     UINT8(Number),        UINT8(Number >> 8)};
  for (auto [Scan, Char] : Keys) {
    Data.insert(Data.end(), {UINT8(Scan), UINT8(Scan >> 8), UINT8(Char), UINT8(Char >> 8)});
  }
  return Data;
}

// Load options HostTestApp reads: its name, then what it is to do.
inline Bytes AppArguments(const std::u16string &Words) {
  Bytes Data;
  for (char16_t C : u"HostTestApp " + Words) {
    Data.push_back(UINT8(C & 0xFF));
    Data.push_back(UINT8(C >> 8));
  }
  Data.push_back(0);
  Data.push_back(0);
  return Data;
}

// Boots an option of Path with Optional as its data, as the library does
// for one that is not stored when Number is unassigned; the boot's status.
inline EFI_STATUS BootPath(const Bytes &Path, const Bytes &Optional = {}, UINTN Number = LoadOptionNumberUnassigned) {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  if (EfiBootManagerInitializeLoadOption(&Option, Number, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, u"Test",
                                         DevicePathTest::AsPath(Path), Optional.empty() ? nullptr : Optional.data(),
                                         UINT32(Optional.size())) != EFI_SUCCESS) {
    return EFI_PROTOCOL_ERROR;
  }
  EfiBootManagerBoot(&Option);
  EFI_STATUS Status = Option.Status;
  if (Option.ExitData != nullptr) {
    FreePool(Option.ExitData);
  }
  EfiBootManagerFreeLoadOption(&Option);
  return Status;
}

}  // namespace BootManagerTest
