// The machine's string-package reader on arbitrary bytes, as a package array
// and as a single package, and the HII database on the same bytes as a
// package list: malformed input must be refused without reading past it,
// and whatever is accepted must survive every string operation and export.
#include <HostPkg/HiiDatabase.h>
#include <HostPkg/HiiStringPackage.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void ThroughTheDatabase(const std::vector<UINT8> &Input) {
  // The list's own length says how far it goes: make it the input's.
  if (Input.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return;
  }
  std::vector<UINT8> List = Input;
  UINT32 Length = (UINT32)List.size();
  std::memcpy(&List[16], &Length, 4);
  Host::HiiDatabase Database;
  EFI_HII_HANDLE Handle = nullptr;
  if (EFI_ERROR(Database.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr,
                                        &Handle))) {
    return;
  }
  std::vector<std::string> Languages;
  for (const Host::HiiPackage &Package : Database.Find(Handle)->Packages) {
    if (Package.Type == EFI_HII_PACKAGE_STRINGS) {
      Languages.push_back(Package.Strings.Language.substr(0, Package.Strings.Language.find(';')));
    }
  }
  for (const std::string &Language : Languages) {
    EFI_STRING_ID Id = 0;
    Database.NewString(Handle, &Id, (const CHAR8 *)Language.c_str(), u"name", (const CHAR16 *)u"new", nullptr);
    for (UINT32 Each = 1; Each <= 64; Each++) {
      CHAR16 Text[64];
      UINTN Size = sizeof(Text);
      Database.GetString((const CHAR8 *)Language.c_str(), Handle, (EFI_STRING_ID)Each, Text, &Size, nullptr);
    }
  }
  UINTN Size = 0;
  if (Database.ExportPackageLists(Handle, &Size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<UINT8> Exported(Size);
    Database.ExportPackageLists(Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()));
    // What the database writes it must read back.
    EFI_HII_HANDLE Again = nullptr;
    if (EFI_ERROR(Database.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()),
                                          nullptr, &Again))) {
      __builtin_trap();
    }
  }
  Database.RemovePackageList(Handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // An exact-size copy, so any read past the input is a sanitizer report.
  std::vector<UINT8> Input(Data, Data + Size);
  Host::ParseHiiPackageArray(Input.data(), Input.size());
  Host::ParseHiiStringPackage(Input.data(), Input.size());
  ThroughTheDatabase(Input);
  return 0;
}
