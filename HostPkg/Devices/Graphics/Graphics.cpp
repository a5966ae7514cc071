// The display controller: modes, Blt on the frame buffer and the EDID.
#include <HostPkg/Graphics.h>
#include <HostPkg/DevicePathBytes.h>

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// A 1.4 EDID of a digital monitor "ZEL" 0x0001, its preferred timing the
// largest mode (1024x768 at 60 Hz), 640x480 and 800x600 as established
// timings, and its name.
std::array<UINT8, GraphicsDevice::kEdidSize> MakeEdid() {
  // Starts zeroed, so bytes not set below, such as the count of extension blocks in byte 126, stay
  // 0.
  std::array<UINT8, GraphicsDevice::kEdidSize> E{};
  const UINT8 Header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(E.data(), Header, sizeof(Header));
  // "ZEL" in three 5-bit letters, big-endian.
  const UINT16 Maker = static_cast<UINT16>((('Z' - '@') << 10) | (('E' - '@') << 5) | ('L' - '@'));
  // Z, E and L are letters 26, 5 and 12, which gives 0x6800 + 0xA0 + 0x0C = 0x68AC: byte 8 is 0x68
  // and byte 9 is 0xAC.
  E[8] = static_cast<UINT8>(Maker >> 8);
  E[9] = static_cast<UINT8>(Maker & 0xFF);
  E[10] = 0x01;  // product code, little-endian
  E[16] = 1;     // week of manufacture
  E[17] = 36;    // year - 1990
  E[18] = 1;     // version 1.4
  E[19] = 4;
  E[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
  E[21] = 34;    // cm
  E[22] = 27;
  // The byte stores gamma * 100 - 100, and 0x78 is 120.
  E[23] = 0x78;  // gamma 2.2
  E[24] = 0x06;  // RGB colour, preferred timing is native
  E[35] = 0x21;  // 640x480@60, 800x600@60
  E[36] = 0x08;  // 1024x768@60
  // Eight two-byte entries; 01 01 marks one as unused, so zeros would not do here.
  for (UINTN I = 38; I < 54; ++I) {
    E[I] = 0x01;  // no standard timings
  }
  // Detailed timing: 65 MHz, 1024+320 x 768+38, syncs 24/136 and 3/6.
  const UINT8 Timing[18] = {0x64, 0x19, 0x00, 0x40, 0x41, 0x00, 0x26, 0x30, 0x18,
                            0x88, 0x36, 0x00, 0x54, 0x0E, 0x11, 0x00, 0x00, 0x18};
  // The four 18-byte descriptors start at 54, 72, 90 and 108. The preferred timing has to be in
  // the first one.
  std::memcpy(&E[54], Timing, sizeof(Timing));
  // Display name descriptor.
  const UINT8 NameHead[5] = {0x00, 0x00, 0x00, 0xFC, 0x00};
  std::memcpy(&E[72], NameHead, sizeof(NameHead));
  const char Name[13] = {'Z', 'e', 'l', ' ', 'D', 'i', 's', 'p', 'l', 'a', 'y', '\n', ' '};
  // The text field is exactly 13 bytes, 77 to 89: 11 characters, a newline to end the name and a
  // space to fill up.
  std::memcpy(&E[77], Name, sizeof(Name));
  // Two dummy descriptors.
  E[93] = 0x10;
  // The tag is byte 3 of a descriptor, and 108 + 3 = 111.
  E[111] = 0x10;
  UINT8 Sum = 0;
  for (UINTN I = 0; I + 1 < E.size(); ++I) {
    Sum = static_cast<UINT8>(Sum + E[I]);
  }
  // Makes the 128 bytes add up to 0 modulo 256. It must come last, since a later change to another
  // byte would break the sum.
  E[127] = static_cast<UINT8>(0x100 - Sum);
  return E;
}

// True when [Start, Start + Length) lies within [0, Limit).
bool Within(UINTN Start, UINTN Length, UINTN Limit) {
  // Written without Start + Length, which could wrap round: with Start 5, Limit 1024 and the
  // largest UINTN as Length the sum would be 4, but Length is compared with 1019 and fails.
  return Start <= Limit && Length <= Limit - Start;
}

}  // namespace

// Links the members to one another: Mode_ points to Info_, and both EDID protocols point to Edid_.
// These are addresses inside the object, so it must not be copied or moved. There is no frame
// buffer until Start.
GraphicsDevice::GraphicsDevice(Machine &Owner) : Machine_(Owner) {
  Interface_.Protocol.QueryMode = GopQueryMode;
  Interface_.Protocol.SetMode = GopSetMode;
  Interface_.Protocol.Blt = GopBlt;
  Interface_.Protocol.Mode = &Mode_;
  Interface_.Self = this;
  // The entry points check mode numbers against this before they index kModes.
  Mode_.MaxMode = static_cast<UINT32>(kModes.size());
  Mode_.Info = &Info_;
  Mode_.SizeOfInfo = sizeof(Info_);
  Edid_ = MakeEdid();
  Discovered_ = {static_cast<UINT32>(kEdidSize), Edid_.data()};
  Active_ = {static_cast<UINT32>(kEdidSize), Edid_.data()};
}

// The protocols go first, so nothing published still leads to the frame buffer when it is freed.
// If Start failed after setting the mode, Handle_ is null and only the buffer is released.
GraphicsDevice::~GraphicsDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(
        Handle_, &gEfiDevicePathProtocolGuid, Path_.data(), &gEfiGraphicsOutputProtocolGuid, &Interface_.Protocol,
        &gEfiEdidDiscoveredProtocolGuid, &Discovered_, &gEfiEdidActiveProtocolGuid, &Active_, nullptr);
  }
  FreeFrameBuffer();
}

// Sets mode 0 before publishing, so whoever finds the protocol finds a valid mode and frame
// buffer. Meant to run once, as it appends to Path_.
void GraphicsDevice::Start() {
  if (ChangeMode(0) != EFI_SUCCESS) {
    throw std::runtime_error("graphics: cannot allocate the frame buffer");
  }
  AppendPciFunction(Path_, kPciDevice, kPciFunction);
  AppendEnd(Path_);
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(
          &Handle_, &gEfiDevicePathProtocolGuid, Path_.data(), &gEfiGraphicsOutputProtocolGuid, &Interface_.Protocol,
          &gEfiEdidDiscoveredProtocolGuid, &Discovered_, &gEfiEdidActiveProtocolGuid, &Active_,
          nullptr) != EFI_SUCCESS) {
    // Keeps the destructor from uninstalling protocols that were not installed.
    Handle_ = nullptr;
    throw std::runtime_error("graphics: cannot create the controller handle");
  }
}

GraphicsDevice *GraphicsDevice::From(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

void GraphicsDevice::FreeFrameBuffer() {
  if (Mode_.FrameBufferBase != 0) {
    Machine_.BootServices()->FreePool(reinterpret_cast<VOID *>(static_cast<UINTN>(Mode_.FrameBufferBase)));
    // A base of 0 means no buffer, so a second call does nothing instead of freeing twice.
    Mode_.FrameBufferBase = 0;
    Mode_.FrameBufferSize = 0;
  }
}

// Switches to a mode from kModes. ModeNumber is not checked here, so callers must do it. Choosing
// the current mode again also gives a new, black frame buffer.
EFI_STATUS GraphicsDevice::ChangeMode(UINT32 ModeNumber) {
  const Resolution &R = kModes[ModeNumber];
  // Widened before multiplying, so the product is computed as UINTN. 1024 x 768 needs 3145728
  // bytes.
  const UINTN Size = static_cast<UINTN>(R.Width) * R.Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // Pool, not pages: the frame buffer is device memory, not part of the
  // memory map.
  VOID *Buffer = nullptr;
  if (Machine_.BootServices()->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    // The old mode stays as it was.
    return EFI_DEVICE_ERROR;
  }
  // Only now that the new buffer exists may the old one go, so for a moment both take up pool
  // memory.
  FreeFrameBuffer();
  // A new mode starts black.
  std::memset(Buffer, 0, Size);
  Mode_.Mode = ModeNumber;
  // The address can change with each mode set, so users of the frame buffer must read it again
  // afterwards.
  Mode_.FrameBufferBase = reinterpret_cast<UINTN>(Buffer);
  Mode_.FrameBufferSize = Size;
  Info_ = {};
  Info_.Version = 0;
  Info_.HorizontalResolution = R.Width;
  Info_.VerticalResolution = R.Height;
  Info_.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  // Rows follow each other without padding. GopBlt uses the width as its row step and depends on
  // this.
  Info_.PixelsPerScanLine = R.Width;
  return EFI_SUCCESS;
}

// Describes a mode from kModes without switching to it.
EFI_STATUS EFIAPI GraphicsDevice::GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  GraphicsDevice *Self = From(This);
  // Self is tested before its MaxMode is read, so the order of the conditions matters.
  if (Self == nullptr || SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= Self->Mode_.MaxMode) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller frees the copy.
  VOID *Buffer = nullptr;
  if (Self->Machine_.BootServices()->AllocatePool(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION),
                                                  &Buffer) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Made{};
  Made.HorizontalResolution = kModes[ModeNumber].Width;
  Made.VerticalResolution = kModes[ModeNumber].Height;
  Made.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  Made.PixelsPerScanLine = kModes[ModeNumber].Width;
  std::memcpy(Buffer, &Made, sizeof(Made));
  *Info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Buffer);
  *SizeOfInfo = sizeof(Made);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsDevice::GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  GraphicsDevice *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An unknown mode is EFI_UNSUPPORTED here but EFI_INVALID_PARAMETER in GopQueryMode.
  if (ModeNumber >= Self->Mode_.MaxMode) {
    return EFI_UNSUPPORTED;
  }
  return Self->ChangeMode(ModeNumber);
}

// Checks the arguments and both screen rectangles before touching a pixel, so a refused call
// changes nothing.
EFI_STATUS EFIAPI GraphicsDevice::GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                         UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                         UINTN Delta) {
  GraphicsDevice *Self = From(This);
  if (Self == nullptr || BltOperation >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Only a copy within the screen does without the caller's buffer; a fill takes its colour from
  // it.
  if (BltOperation != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINTN kPixel = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  const UINTN ScreenWidth = Self->Info_.HorizontalResolution;
  const UINTN ScreenHeight = Self->Info_.VerticalResolution;
  auto *Screen = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(static_cast<UINTN>(Self->Mode_.FrameBufferBase));
  auto ScreenAt = [&](UINTN X, UINTN Y) { return Screen + Y * ScreenWidth + X; };
  // Rows of the caller's buffer are Delta bytes apart; 0 means Width pixels.
  if (Delta == 0) {
    Delta = Width * kPixel;
  }
  // Rows step in bytes and columns in pixels, hence the two casts. With Delta 400, pixel (10, 2)
  // lies at byte 2 * 400 + 10 * 4 = 840.
  auto BufferAt = [&](UINTN X, UINTN Y) {
    return reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(reinterpret_cast<UINT8 *>(BltBuffer) + Y * Delta) + X;
  };
  const bool VideoSource = BltOperation == EfiBltVideoToBltBuffer || BltOperation == EfiBltVideoToVideo;
  // Just the screen side can be checked. The call passes no size for the buffer, so the caller
  // must make it large enough for the coordinates and Delta.
  if (VideoSource && !(Within(SourceX, Width, ScreenWidth) && Within(SourceY, Height, ScreenHeight))) {
    return EFI_INVALID_PARAMETER;
  }
  // The other three operations, the fill included, write to the screen.
  const bool VideoDestination = BltOperation != EfiBltVideoToBltBuffer;
  if (VideoDestination && !(Within(DestinationX, Width, ScreenWidth) && Within(DestinationY, Height, ScreenHeight))) {
    return EFI_INVALID_PARAMETER;
  }
  switch (BltOperation) {
    case EfiBltVideoFill: {
      // The first pixel of the buffer is the colour; SourceX, SourceY and Delta play no part.
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill = *BltBuffer;
      for (UINTN Y = 0; Y < Height; ++Y) {
        for (UINTN X = 0; X < Width; ++X) {
          *ScreenAt(DestinationX + X, DestinationY + Y) = Fill;
        }
      }
      break;
    }
    case EfiBltVideoToBltBuffer:
      for (UINTN Y = 0; Y < Height; ++Y) {
        std::memcpy(BufferAt(DestinationX, DestinationY + Y), ScreenAt(SourceX, SourceY + Y), Width * kPixel);
      }
      break;
    case EfiBltBufferToVideo:
      for (UINTN Y = 0; Y < Height; ++Y) {
        std::memcpy(ScreenAt(DestinationX, DestinationY + Y), BufferAt(SourceX, SourceY + Y), Width * kPixel);
      }
      break;
    // Only EfiBltVideoToVideo gets here, since values past the last operation were refused above.
    default:
      // Overlapping rectangles: copy rows in the order that reads each
      // source row before it is overwritten.
      for (UINTN I = 0; I < Height; ++I) {
        // Moving 3 rows from 0 to 1 copies row 2 to 3, then 1 to 2, then 0 to 1. From the top, row
        // 0 would end up in all of them.
        const UINTN Y = DestinationY > SourceY ? Height - 1 - I : I;
        // With equal SourceY and DestinationY the two parts of one row can overlap, which memcpy
        // does not allow.
        std::memmove(ScreenAt(DestinationX, DestinationY + Y), ScreenAt(SourceX, SourceY + Y), Width * kPixel);
      }
      break;
  }
  return EFI_SUCCESS;
}

}  // namespace Host
