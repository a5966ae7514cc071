// Package lists for the HII tests: the build tool's sample strings wrapped
// the way the HII library wraps package arrays, and hand-made packages for
// what the build tool does not write (fonts, secondary languages, GUIDs).
#pragma once

#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HostPkgSampleStrDefs.h"

namespace HiiFixtures {

// The list GUID is the default of PackageList, so lists built without naming one share it. The two
// vendor GUIDs differ only in the low byte of their first field (0x11 against 0x12), so a
// comparison has to look at that byte to tell them apart.
inline constexpr EFI_GUID kListGuid = {0x1c6f3a52, 0x0b1e, 0x4d7a, {0x9e, 0x11, 0x52, 0x7d, 0x3a, 0x60, 0x14, 0x2b}};
inline constexpr EFI_GUID kVendorA = {0x7a0e4f11, 0x2c3d, 0x4b5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
inline constexpr EFI_GUID kVendorB = {0x7a0e4f12, 0x2c3d, 0x4b5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};

using Bytes = std::vector<UINT8>;

// Appends the low byte first, the order the packages store 16-bit values in: 0x1234 becomes 0x34,
// 0x12.
inline void Put16(Bytes &Out, UINT16 Value) {
  Out.push_back((UINT8)Value);
  Out.push_back((UINT8)(Value >> 8));
}

// Writes the closing NUL itself, so even an empty text adds two bytes. A NUL inside Text would be
// written too and end the string early for a reader.
inline void PutText(Bytes &Out, const std::u16string &Text) {
  for (char16_t Char : Text) {
    Put16(Out, Char);
  }
  Put16(Out, 0);
}

// Packs a 24-bit length and an 8-bit type into the first four bytes, so a string package of 52
// bytes gets 0x04000034. Call it last, when the package has its final size: bytes added later
// would not be counted. The package needs at least four bytes, and one of 0x1000000 bytes or more
// would spill its length into the type.
inline void SetHeader(Bytes &Package, UINT8 Type) {
  UINT32 Word = (UINT32)Package.size() | ((UINT32)Type << 24);
  std::memcpy(Package.data(), &Word, 4);
}

// The packages of the build tool's array (its bytes after the length).
inline Bytes SamplePackages() {
  return Bytes(HostPkgSampleStrings + 4, HostPkgSampleStrings + sizeof(HostPkgSampleStrings));
}

// A string package in the given language with the given blocks, END included.
inline Bytes StringPackage(const std::string &Language, const Bytes &Blocks) {
  // The fixed part before the language tag is 46 bytes, left zero apart from the fields filled in
  // below. A zero language window and language name are therefore what every package made here
  // carries.
  Bytes Package(46, 0);
  Package.insert(Package.end(), Language.begin(), Language.end());
  Package.push_back(0);
  UINT32 HeaderSize = (UINT32)Package.size();
  // Header size and string offset are the same number because the blocks start right after the
  // tag's NUL: 46 + 5 + 1 = 52 for "en-US". It has to be taken before the blocks are appended.
  std::memcpy(&Package[4], &HeaderSize, 4);
  std::memcpy(&Package[8], &HeaderSize, 4);
  Package.insert(Package.end(), Blocks.begin(), Blocks.end());
  SetHeader(Package, EFI_HII_PACKAGE_STRINGS);
  return Package;
}

inline Bytes GuidPackage(const EFI_GUID &Guid, const Bytes &Data = {}) {
  Bytes Package(4 + sizeof(EFI_GUID));
  std::memcpy(&Package[4], &Guid, sizeof(EFI_GUID));
  Package.insert(Package.end(), Data.begin(), Data.end());
  SetHeader(Package, EFI_HII_PACKAGE_TYPE_GUID);
  return Package;
}

// Header, the packages, the end package: what NewPackageList takes.
inline Bytes PackageList(const Bytes &Packages, const EFI_GUID &Guid = kListGuid) {
  Bytes List(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  std::memcpy(List.data(), &Guid, sizeof(EFI_GUID));
  List.insert(List.end(), Packages.begin(), Packages.end());
  const UINT8 End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  List.insert(List.end(), End, End + 4);
  UINT32 Length = (UINT32)List.size();
  // The length follows the 16-byte GUID and covers the whole list, its 20-byte header and the
  // 4-byte end package included.
  std::memcpy(&List[16], &Length, 4);
  return List;
}

// Only a view of the vector's bytes: it stays usable while List lives and is not resized.
inline const EFI_HII_PACKAGE_LIST_HEADER *AsList(const Bytes &List) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data());
}

// A machine with the HII protocols located.
class HiiTest : public ::testing::Test {
 protected:
  HiiTest() {
    EXPECT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Database_),
              EFI_SUCCESS);
    EXPECT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Strings_),
              EFI_SUCCESS);
  }

  EFI_HII_HANDLE Add(const Bytes &List) {
    // Stays null if the call fails, since EXPECT_EQ records the failure and lets the test go on.
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Database_->NewPackageList(Database_, AsList(List), nullptr, &Handle), EFI_SUCCESS);
    return Handle;
  }

  // GetString the way the HII library calls it: size first, then the text.
  EFI_STATUS Get(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, std::u16string &Text) {
    UINTN Size = 0;
    EFI_STATUS Status = Strings_->GetString(Strings_, (const CHAR8 *)Language, Handle, Id, nullptr, &Size, nullptr);
    // Any other status is handed to the caller with Text untouched. An empty string still takes
    // this path onwards, because its terminator needs two bytes.
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    std::u16string Buffer(Size / 2, u'\0');
    Status = Strings_->GetString(Strings_, (const CHAR8 *)Language, Handle, Id, Buffer.data(), &Size, nullptr);
    // Size counts bytes with the terminator, so u"First" gives 12 and a buffer of six units. Going
    // through c_str() drops the NUL, leaving five.
    Text = Buffer.c_str();
    return Status;
  }

  std::string Languages(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EFI_STATUS Status = Strings_->GetLanguages(Strings_, Handle, nullptr, &Size);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      // A failure comes back as text, so a test can compare either outcome with one string.
      return "status " + std::to_string(Status);
    }
    std::string Buffer(Size, '\0');
    EXPECT_EQ(Strings_->GetLanguages(Strings_, Handle, (CHAR8 *)Buffer.data(), &Size), EFI_SUCCESS);
    return Buffer.c_str();
  }

  Bytes Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(Database_->ExportPackageLists(Database_, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes Out(Size);
    EXPECT_EQ(Database_->ExportPackageLists(Database_, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()),
              EFI_SUCCESS);
    // The second call must report the size the first one asked for, or Out would hold bytes the
    // export did not write.
    EXPECT_EQ(Size, Out.size());
    return Out;
  }

  // Status is optional and receives the result of whichever call came last. Without a match the
  // size query does not ask for a buffer, so its status is passed on with an empty vector.
  std::vector<EFI_HII_HANDLE> List(UINT8 Type, const EFI_GUID *Guid, EFI_STATUS *Status = nullptr) {
    UINTN Size = 0;
    EFI_STATUS First = Database_->ListPackageLists(Database_, Type, Guid, &Size, nullptr);
    if (First != EFI_BUFFER_TOO_SMALL) {
      if (Status != nullptr) {
        *Status = First;
      }
      return {};
    }
    std::vector<EFI_HII_HANDLE> Handles(Size / sizeof(EFI_HII_HANDLE));
    EFI_STATUS Second = Database_->ListPackageLists(Database_, Type, Guid, &Size, Handles.data());
    if (Status != nullptr) {
      *Status = Second;
    }
    return Handles;
  }

  Host::TestMachine Machine_;
  EFI_HII_DATABASE_PROTOCOL *Database_ = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings_ = nullptr;
};

}  // namespace HiiFixtures
