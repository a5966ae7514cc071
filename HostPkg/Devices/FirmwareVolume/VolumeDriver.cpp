// A driver and its raw section from host files, in a firmware volume of its own.
#include <HostPkg/FirmwareVolume.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace Host {

namespace {

// A GUID in its registry form, 8-4-4-4-12 hexadecimal digits.
std::optional<EFI_GUID> ParseGuid(const std::string &Text) {
  // 32 digits and 4 dashes.
  constexpr size_t kLength = 36;
  if (Text.size() != kLength) {
    return std::nullopt;
  }
  std::vector<UINT8> Digits;
  for (size_t Index = 0; Index < kLength; Index++) {
    const bool Dash = Index == 8 || Index == 13 || Index == 18 || Index == 23;
    const unsigned char Character = static_cast<unsigned char>(Text[Index]);
    // Refuses both a dash in the wrong place and another character where a dash belongs. Exactly
    // 32 digits are left once the loop ends, which the fixed offsets below depend on.
    if (Dash != (Character == '-') || (!Dash && !std::isxdigit(Character))) {
      return std::nullopt;
    }
    if (!Dash) {
      // Stores the value of the digit, not its character: 'c' gives 2 + 10 = 12, in either case.
      Digits.push_back(
          static_cast<UINT8>(std::isdigit(Character) ? Character - '0' : std::tolower(Character) - 'a' + 10));
    }
  }
  // Joins Count digits into one number, first digit highest: 1, 2, 3, 4 give 0x1234.
  auto Field = [&](size_t First, size_t Count) {
    UINT64 Value = 0;
    for (size_t Index = First; Index < First + Count; Index++) {
      Value = (Value << 4) | Digits[Index];
    }
    return Value;
  };
  EFI_GUID Guid{
      static_cast<UINT32>(Field(0, 8)), static_cast<UINT16>(Field(8, 4)), static_cast<UINT16>(Field(12, 4)), {}};
  for (size_t Byte = 0; Byte < 8; Byte++) {
    // The last two groups are plain bytes in text order, so digits 16 and 17 make Data4[0].
    Guid.Data4[Byte] = static_cast<UINT8>(Field(16 + 2 * Byte, 2));
  }
  return Guid;
}

// Gives nullopt only when the file cannot be opened; an empty file gives an empty vector.
std::optional<std::vector<UINT8>> ReadHostFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return std::nullopt;
  }
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

}  // namespace

// Puts the two host files into one firmware file, adds a volume for it and loads the driver from
// there. Problem must not be null; it is written only on failure.
EFI_STATUS LoadVolumeDriver(Machine &Owner, const std::string &Spec, EFI_HANDLE Parent, EFI_HANDLE *Image,
                            std::string *Problem) {
  // The GUID has no colon; the image path runs to the last one.
  const size_t First = Spec.find(':');
  // In "GUID:C:\a.efi:b.bin" the image path is "C:\a.efi". The raw path cannot contain a colon
  // itself.
  const size_t Last = Spec.rfind(':');
  std::optional<EFI_GUID> Name = First != std::string::npos ? ParseGuid(Spec.substr(0, First)) : std::nullopt;
  // Last equals First when there is a single colon, so the raw file is not named. Without a colon
  // Name is already empty.
  if (!Name || Last == First) {
    *Problem = "not GUID:IMAGE:RAW-FILE";
    return EFI_INVALID_PARAMETER;
  }
  const std::string ImagePath = Spec.substr(First + 1, Last - First - 1);
  const std::string RawPath = Spec.substr(Last + 1);
  std::optional<std::vector<UINT8>> ImageBytes = ReadHostFile(ImagePath);
  std::optional<std::vector<UINT8>> RawBytes = ReadHostFile(RawPath);
  if (!ImageBytes || !RawBytes) {
    *Problem = (ImageBytes ? RawPath : ImagePath) + ": no such file";
    return EFI_NOT_FOUND;
  }
  FirmwareFile File{*Name, EFI_FV_FILETYPE_DRIVER, {}};
  // LoadImage looks for the PE32 section. The raw one lies in the same file, so the driver can
  // read it under its own file name.
  File.Sections.emplace_back(EFI_SECTION_PE32, std::move(*ImageBytes));
  File.Sections.emplace_back(EFI_SECTION_RAW, std::move(*RawBytes));
  EFI_HANDLE Volume = nullptr;
  try {
    // Only the size refusal is caught below; a failed install leaves as std::runtime_error. The
    // volume stays in place even if the load after it fails.
    Volume = Owner.Volumes().AddVolume({std::move(File)});
  } catch (const std::invalid_argument &Refused) {
    *Problem = Refused.what();
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_STATUS Status = Owner.Volumes().LoadImage(Parent, Volume, *Name, Image);
  if (EFI_ERROR(Status)) {
    *Problem = "LoadImage failed";
  }
  return Status;
}

}  // namespace Host
