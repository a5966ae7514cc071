// Walks over packages and opcodes that trust no length they read.
#include <Library/BaseLib.h>
#include <Library/HiiWalkLib.h>

namespace {

VOID Start(CONST UINT8 *Begin, UINTN Size, HII_WALK *Walk) {
  Walk->Cursor = Begin;
  Walk->End = Begin + Size;
  Walk->Status = EFI_SUCCESS;
}

// The next item of at least HeaderSize bytes whose length LengthOf reads;
// a length below the header or past the end stops the walk for good.
template <typename LengthOf>
CONST UINT8 *Next(HII_WALK *Walk, UINTN HeaderSize, LengthOf Length) {
  if (EFI_ERROR(Walk->Status) || Walk->Cursor == Walk->End) {
    return NULL;
  }
  UINTN Left = (UINTN)(Walk->End - Walk->Cursor);
  UINTN ItemLength = Left < HeaderSize ? 0 : Length(Walk->Cursor);
  if (ItemLength < HeaderSize || ItemLength > Left) {
    Walk->Status = EFI_NOT_FOUND;
    Walk->Cursor = Walk->End;
    return NULL;
  }
  CONST UINT8 *Item = Walk->Cursor;
  Walk->Cursor += ItemLength;
  return Item;
}

}  // namespace

EFI_STATUS EFIAPI HiiWalkPackageList(IN CONST VOID *List, IN UINTN Size, OUT HII_WALK *Walk) {
  CONST UINT8 *Bytes = (CONST UINT8 *)List;
  Start(Bytes, 0, Walk);
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Walk->Status = EFI_NOT_FOUND;
    return EFI_NOT_FOUND;
  }
  UINT32 Length = ReadUnaligned32((CONST UINT32 *)(Bytes + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)));
  if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || Length > Size) {
    Walk->Status = EFI_NOT_FOUND;
    return EFI_NOT_FOUND;
  }
  Start(Bytes + sizeof(EFI_HII_PACKAGE_LIST_HEADER), Length - sizeof(EFI_HII_PACKAGE_LIST_HEADER), Walk);
  return EFI_SUCCESS;
}

VOID EFIAPI HiiWalkFormPackage(IN CONST EFI_HII_PACKAGE_HEADER *Package, OUT HII_WALK *Walk) {
  Start((CONST UINT8 *)Package + sizeof(EFI_HII_PACKAGE_HEADER), Package->Length - sizeof(EFI_HII_PACKAGE_HEADER),
        Walk);
}

VOID EFIAPI HiiWalkOpCodes(IN CONST VOID *Buffer, IN UINTN Size, OUT HII_WALK *Walk) {
  Start((CONST UINT8 *)Buffer, Size, Walk);
}

CONST EFI_HII_PACKAGE_HEADER *EFIAPI HiiNextPackage(IN OUT HII_WALK *Walk) {
  // The 24-bit length of the package header, read bytewise: packages sit at
  // any alignment.
  return (CONST EFI_HII_PACKAGE_HEADER *)Next(Walk, sizeof(EFI_HII_PACKAGE_HEADER), [](CONST UINT8 *Item) {
    return (UINTN)Item[0] | ((UINTN)Item[1] << 8) | ((UINTN)Item[2] << 16);
  });
}

CONST EFI_IFR_OP_HEADER *EFIAPI HiiNextOpCode(IN OUT HII_WALK *Walk) {
  return (CONST EFI_IFR_OP_HEADER *)Next(Walk, sizeof(EFI_IFR_OP_HEADER),
                                         [](CONST UINT8 *Item) { return (UINTN)(Item[1] & 0x7F); });
}
