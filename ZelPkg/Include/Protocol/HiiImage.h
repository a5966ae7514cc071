// HII image protocol (UEFI specification, HII protocols): images of the
// package lists and drawing them.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/GraphicsOutput.h>

inline EFI_GUID gEfiHiiImageProtocolGuid = {
    0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}};

struct EFI_HII_IMAGE_PROTOCOL;

#define EFI_IMAGE_TRANSPARENT 0x00000001

struct EFI_IMAGE_INPUT {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
};
static_assert(OFFSET_OF(EFI_IMAGE_INPUT, Width) == 4, "image input");
static_assert(OFFSET_OF(EFI_IMAGE_INPUT, Height) == 6, "image input");
static_assert(OFFSET_OF(EFI_IMAGE_INPUT, Bitmap) == 8, "image input");

// Where drawing goes: a bitmap in memory or a screen.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
};
static_assert(OFFSET_OF(EFI_IMAGE_OUTPUT, Height) == 2, "image output");
static_assert(OFFSET_OF(EFI_IMAGE_OUTPUT, Image) == sizeof(VOID *), "image output");

using EFI_HII_DRAW_FLAGS = UINT32;
#define EFI_HII_DRAW_FLAG_CLIP 0x00000001
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              OUT EFI_IMAGE_ID *ImageId, IN CONST EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              IN EFI_IMAGE_ID ImageId, OUT EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_HANDLE PackageList,
                                              IN EFI_IMAGE_ID ImageId, IN CONST EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
                                               IN CONST EFI_IMAGE_INPUT *Image, IN OUT EFI_IMAGE_OUTPUT **Blt,
                                               IN UINTN BltX, IN UINTN BltY);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(IN CONST EFI_HII_IMAGE_PROTOCOL *This, IN EFI_HII_DRAW_FLAGS Flags,
                                                  IN EFI_HII_HANDLE PackageList, IN EFI_IMAGE_ID ImageId,
                                                  IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
static_assert(sizeof(EFI_HII_IMAGE_PROTOCOL) == 5 * sizeof(VOID *), "image protocol");
