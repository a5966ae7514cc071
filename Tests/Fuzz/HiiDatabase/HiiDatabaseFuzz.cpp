// The firmware HII database on arbitrary package lists: a list it takes is
// exported with its packages as given (up to the end package) and taken back
// unchanged; after a string is set and one added in every language the
// rebuilt list is still one it takes, and every string it gives is
// terminated inside the size it reports.
#include <HostPkg/FuzzMachine.h>
#include <Library/HiiDatabaseLib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
EFI_HII_DATABASE_PROTOCOL *const Db = &gZelHiiDatabase;
EFI_HII_STRING_PROTOCOL *const Str = &gZelHiiString;

std::vector<UINT8> Export(EFI_HII_HANDLE Handle) {
  UINTN Size = 0;
  Host::FuzzCheck(Db->ExportPackageLists(Db, Handle, &Size, nullptr) == EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Out(Size);
  Host::FuzzCheck(Db->ExportPackageLists(Db, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()) ==
                  EFI_SUCCESS);
  Host::FuzzCheck(Size == Out.size());
  return Out;
}

// Takes Exported back and checks that it exports the same bytes.
void TakesBack(const std::vector<UINT8> &Exported) {
  EFI_HII_HANDLE Again = nullptr;
  Host::FuzzCheck(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)Exported.data(), nullptr, &Again) ==
                  EFI_SUCCESS);
  Host::FuzzCheck(Export(Again) == Exported);
  Host::FuzzCheck(Db->RemovePackageList(Db, Again) == EFI_SUCCESS);
}

std::vector<std::string> Languages(EFI_HII_HANDLE Handle) {
  UINTN Size = 0;
  if (Str->GetLanguages(Str, Handle, nullptr, &Size) != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  std::string Joined(Size, '\0');
  Host::FuzzCheck(Str->GetLanguages(Str, Handle, (CHAR8 *)Joined.data(), &Size) == EFI_SUCCESS);
  Host::FuzzCheck(Joined.back() == '\0');
  std::vector<std::string> Tags;
  size_t Start = 0;
  for (size_t At = 0; At < Size; At++) {
    if (Joined[At] == ';' || Joined[At] == '\0') {
      Tags.push_back(Joined.substr(Start, At - Start));
      Start = At + 1;
    }
  }
  return Tags;
}

void ReadStrings(EFI_HII_HANDLE Handle, const std::string &Language) {
  for (EFI_STRING_ID Id = 1; Id <= 16; Id++) {
    UINTN Size = 0;
    if (Str->GetString(Str, (const CHAR8 *)Language.c_str(), Handle, Id, nullptr, &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      continue;
    }
    std::vector<CHAR16> Text(Size / sizeof(CHAR16) + 1, 0xFFFF);
    Host::FuzzCheck(Str->GetString(Str, (const CHAR8 *)Language.c_str(), Handle, Id, Text.data(), &Size, nullptr) ==
                    EFI_SUCCESS);
    Host::FuzzCheck(Size % sizeof(CHAR16) == 0 && Text[Size / sizeof(CHAR16) - 1] == 0);
    Host::FuzzCheck(Text[Size / sizeof(CHAR16)] == 0xFFFF);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  if (Size < kListHeaderSize) {
    return 0;
  }
  // The list's own length, kept within the bytes there are: a caller's list
  // is as long as it says.
  std::vector<UINT8> Input(Data, Data + Size);
  UINT32 Length = 0;
  std::memcpy(&Length, &Input[16], sizeof(Length));
  Length = (UINT32)std::min<size_t>(Length, Size);
  std::memcpy(&Input[16], &Length, sizeof(Length));

  EFI_HII_HANDLE Handle = nullptr;
  if (Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)Input.data(), nullptr, &Handle) != EFI_SUCCESS) {
    return 0;
  }
  const std::vector<UINT8> Exported = Export(Handle);
  // The packages as given, up to the end package or the list's end.
  const size_t Stored = Exported.size() - kListHeaderSize - sizeof(EFI_HII_PACKAGE_HEADER);
  Host::FuzzCheck(Stored <= Length - kListHeaderSize);
  Host::FuzzCheck(std::memcmp(Exported.data() + kListHeaderSize, Input.data() + kListHeaderSize, Stored) == 0);
  TakesBack(Exported);

  for (const std::string &Language : Languages(Handle)) {
    ReadStrings(Handle, Language);
    Str->SetString(Str, Handle, 1, (const CHAR8 *)Language.c_str(), (EFI_STRING)u"Set", nullptr);
    EFI_STRING_ID Id = 0;
    if (Str->NewString(Str, Handle, &Id, (const CHAR8 *)Language.c_str(), u"Name", (EFI_STRING)u"New", nullptr) ==
        EFI_SUCCESS) {
      ReadStrings(Handle, Language);
    }
  }
  TakesBack(Export(Handle));
  Host::FuzzCheck(Db->RemovePackageList(Db, Handle) == EFI_SUCCESS);
  return 0;
}
