// The debug file name of a loaded image (PE/COFF and TE formats, Microsoft
// PE/COFF specification and the PI specification's TE header), read within
// the image's bounds.
#include <Library/PeCoffGetEntryPointLib.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

namespace {

constexpr UINT16 kDosMagic = 0x5A4D;     // "MZ"
constexpr UINT16 kTeMagic = 0x5A56;      // "VZ"
constexpr UINT32 kPeMagic = 0x00004550;  // "PE\0\0"
constexpr UINTN kDosLfanewOffset = 0x3C;
// PE: the file header (20 bytes) after the signature, then the optional
// header, whose data directories start at 96 (PE32) or 112 (PE32+), with
// their count just before.
constexpr UINTN kFileHeaderOffset = 4;
constexpr UINTN kOptionalHeaderOffset = 24;
constexpr UINTN kPe32DirectoryCount = 92;
constexpr UINTN kPe32PlusDirectoryCount = 108;
constexpr UINTN kDebugDirectoryIndex = 6;
constexpr UINTN kDirectoryEntrySize = 8;
// TE: StrippedSize at 6, data directories at 24 (relocations, then debug).
constexpr UINTN kTeHeaderSize = 40;
constexpr UINTN kTeStrippedSizeOffset = 6;
constexpr UINTN kTeDebugDirectoryOffset = 32;
// A debug directory entry: Type at 12, SizeOfData at 16, RVA at 20.
constexpr UINTN kDebugEntrySize = 28;
constexpr UINT32 kCodeView = 2;

// Reads a little-endian field of Width bytes at Offset, when it lies inside.
BOOLEAN Read(CONST UINT8 *Image, UINTN Size, UINT64 Offset, UINTN Width, UINT64 *Value) {
  if (Offset > Size || Width > Size - Offset) {
    return FALSE;
  }
  UINT64 Result = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    Result = (Result << 8) | Image[Offset + Index - 1];
  }
  *Value = Result;
  return TRUE;
}

// The name right after a CodeView record's fixed part, when it ends in the image.
CHAR8 *CodeViewName(CONST UINT8 *Image, UINTN Size, UINT64 Data, UINT64 DataSize) {
  struct Signature {
    UINT32 Magic;
    UINTN Fixed;
  };
  constexpr Signature kKinds[] = {{SIGNATURE_32('N', 'B', '1', '0'), 16},
                                  {SIGNATURE_32('R', 'S', 'D', 'S'), 24},
                                  {SIGNATURE_32('M', 'T', 'O', 'C'), 20}};
  UINT64 Magic = 0;
  if (DataSize == 0 || !Read(Image, Size, Data, 4, &Magic)) {
    return NULL;
  }
  for (const Signature &Kind : kKinds) {
    if (Magic != Kind.Magic) {
      continue;
    }
    UINT64 Name = Data + Kind.Fixed;
    if (Name >= Size) {
      return NULL;
    }
    CONST CHAR8 *Text = reinterpret_cast<CONST CHAR8 *>(Image + Name);
    UINTN Room = static_cast<UINTN>(Size - Name);
    return AsciiStrnLenS(Text, Room) < Room ? const_cast<CHAR8 *>(Text) : NULL;
  }
  return NULL;
}

}  // namespace

CHAR8 *EFIAPI PeCoffGetDebugFileName(IN VOID *Pe32Data, IN UINTN ImageSize) {
  CONST UINT8 *Image = static_cast<CONST UINT8 *>(Pe32Data);
  if (Image == NULL) {
    return NULL;
  }
  UINT64 Value = 0;
  UINT64 Header = 0;
  if (Read(Image, ImageSize, 0, 2, &Value) && Value == kDosMagic) {
    // Only the low 16 bits of e_lfanew count.
    if (!Read(Image, ImageSize, kDosLfanewOffset, 2, &Header)) {
      return NULL;
    }
  }
  UINT64 Directory = 0;
  UINT64 DirectorySize = 0;
  UINT64 Adjust = 0;
  UINT64 Signature = 0;
  if (Read(Image, ImageSize, Header, 2, &Signature) && Signature == kTeMagic) {
    UINT64 Stripped = 0;
    if (!Read(Image, ImageSize, Header + kTeStrippedSizeOffset, 2, &Stripped) ||
        !Read(Image, ImageSize, Header + kTeDebugDirectoryOffset, 4, &Directory) ||
        !Read(Image, ImageSize, Header + kTeDebugDirectoryOffset + 4, 4, &DirectorySize) || Directory == 0) {
      return NULL;
    }
    // TE addresses count from before the stripped headers.
    Adjust = kTeHeaderSize - Stripped;
  } else if (Read(Image, ImageSize, Header, 4, &Signature) && Signature == kPeMagic) {
    UINT64 Machine = 0;
    UINT64 Magic = 0;
    if (!Read(Image, ImageSize, Header + kFileHeaderOffset, 2, &Machine) ||
        !Read(Image, ImageSize, Header + kOptionalHeaderOffset, 2, &Magic)) {
      return NULL;
    }
    BOOLEAN Plus = Machine == 0x8664 || Machine == 0x0200 || (Machine != 0x014C && Magic == 0x20B);
    UINT64 CountAt = Header + kOptionalHeaderOffset + (Plus ? kPe32PlusDirectoryCount : kPe32DirectoryCount);
    UINT64 Count = 0;
    if (!Read(Image, ImageSize, CountAt, 4, &Count) || Count <= kDebugDirectoryIndex) {
      return NULL;
    }
    UINT64 Entry = CountAt + 4 + kDebugDirectoryIndex * kDirectoryEntrySize;
    if (!Read(Image, ImageSize, Entry, 4, &Directory) || !Read(Image, ImageSize, Entry + 4, 4, &DirectorySize)) {
      return NULL;
    }
  } else {
    return NULL;
  }
  for (UINT64 At = Directory + Adjust; At + kDebugEntrySize <= Directory + Adjust + DirectorySize;
       At += kDebugEntrySize) {
    UINT64 Type = 0;
    UINT64 DataSize = 0;
    UINT64 Data = 0;
    if (!Read(Image, ImageSize, At + 12, 4, &Type) || !Read(Image, ImageSize, At + 16, 4, &DataSize) ||
        !Read(Image, ImageSize, At + 20, 4, &Data)) {
      return NULL;
    }
    if (Type == kCodeView) {
      CHAR8 *Name = CodeViewName(Image, ImageSize, Data + Adjust, DataSize);
      if (Name != NULL) {
        return Name;
      }
    }
  }
  return NULL;
}
