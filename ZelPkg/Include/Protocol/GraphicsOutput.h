// Graphics output protocol (UEFI specification, section 12.9).
#pragma once

#include <Uefi.h>

// Lets a caller pick a display mode and draw on it, either through Blt or by writing to the frame
// buffer. QueryMode describes a mode by number, SetMode switches to it, and the Mode structure
// then tells the current state. Read FrameBufferBase, the resolution and the scan line length
// again after SetMode, as they belong to the mode that was set.
inline EFI_GUID gEfiGraphicsOutputProtocolGuid = {
    0x9042a9de, 0x23dc, 0x4a38, {0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a}};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "blt pixel");

enum EFI_GRAPHICS_PIXEL_FORMAT : UINT32 {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  // No frame buffer can be written directly in this format, so drawing has to go through Blt.
  PixelBltOnly,
  PixelFormatMax
};

struct EFI_PIXEL_BITMASK {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
};
static_assert(sizeof(EFI_PIXEL_BITMASK) == 16, "EFI_PIXEL_BITMASK layout");

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  // Meaningful only when PixelFormat is PixelBitMask.
  EFI_PIXEL_BITMASK PixelInformation;
  // May exceed HorizontalResolution, so rows are found with this: at 1376 pixels per line and 4
  // bytes per pixel, pixel (10, 2) starts at (2 * 1376 + 10) * 4 = 11048.
  UINT32 PixelsPerScanLine;
};
static_assert(OFFSET_OF(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat) == 12, "mode information layout");
static_assert(OFFSET_OF(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelsPerScanLine) == 32, "mode information layout");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36, "mode information layout");

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  // Valid mode numbers run from 0 to MaxMode - 1.
  UINT32 MaxMode;
  UINT32 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};
static_assert(OFFSET_OF(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, Info) == 8, "protocol mode layout");
static_assert(OFFSET_OF(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase) == 24, "protocol mode layout");
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40, "protocol mode layout");

enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION : UINT32 {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
  EfiGraphicsOutputBltOperationMax
};

typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                    IN UINT32 ModeNumber, OUT UINTN *SizeOfInfo,
                                                                    OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                  IN UINT32 ModeNumber);
// Delta is the length of a BltBuffer row in bytes, 3200 for rows of 800 pixels; 0 is for a buffer
// whose rows are exactly Width wide. EfiBltVideoFill reads only the first pixel of BltBuffer.
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                             IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer OPTIONAL,
                                                             IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                                             IN UINTN SourceX, IN UINTN SourceY, IN UINTN DestinationX,
                                                             IN UINTN DestinationY, IN UINTN Width, IN UINTN Height,
                                                             IN UINTN Delta OPTIONAL);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL) == 4 * sizeof(VOID *), "EFI_GRAPHICS_OUTPUT_PROTOCOL layout");
