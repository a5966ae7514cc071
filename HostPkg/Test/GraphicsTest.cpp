// The display: modes, Blt on the frame buffer, and the EDID.
#include <HostPkg/Graphics.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// Gives each test a new machine with the display in its starting mode. Tests draw through Gop and
// check the result with At, which reads the frame buffer memory itself, so an error in Blt cannot
// hide behind a matching error in reading back.
class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    Gop = Machine_->Graphics().Protocol();
  }
  Pixel At(UINTN X, UINTN Y) {
    const Pixel *Screen = reinterpret_cast<const Pixel *>(static_cast<UINTN>(Gop->Mode->FrameBufferBase));
    // Rows are PixelsPerScanLine apart, which need not equal the visible width. Base and mode are
    // looked up on each call, so At still works after SetMode. It does not check X and Y.
    return Screen[Y * Gop->Mode->Info->PixelsPerScanLine + X];
  }
  std::unique_ptr<Host::Machine> Machine_;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
};

// Leaves out the reserved byte, which carries no colour.
bool Same(const Pixel &A, const Pixel &B) {
  return A.Blue == B.Blue && A.Green == B.Green && A.Red == B.Red;
}

TEST_F(GraphicsTest, EveryModeCanBeQueriedAndSet) {
  ASSERT_EQ(Gop->Mode->MaxMode, 3u);
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; ++Mode) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    ASSERT_EQ(Gop->QueryMode(Gop, Mode, &Size, &Info), EFI_SUCCESS);
    ASSERT_EQ(Size, sizeof(*Info));
    ASSERT_EQ(Gop->SetMode(Gop, Mode), EFI_SUCCESS);
    EXPECT_EQ(Gop->Mode->Mode, Mode);
    EXPECT_EQ(Gop->Mode->Info->HorizontalResolution, Info->HorizontalResolution);
    EXPECT_EQ(Gop->Mode->Info->VerticalResolution, Info->VerticalResolution);
    EXPECT_EQ(Gop->Mode->Info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    // Four bytes per pixel. The width is widened to UINTN first so that the product is not
    // computed in 32 bits.
    EXPECT_EQ(Gop->Mode->FrameBufferSize, UINTN{Info->HorizontalResolution} * Info->VerticalResolution * 4);
    EXPECT_NE(Gop->Mode->FrameBufferBase, 0u);
    // QueryMode allocates the description, and the caller frees it.
    Machine_->BootServices()->FreePool(Info);
  }
  UINTN Size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  EXPECT_EQ(Gop->QueryMode(Gop, 3, &Size, &Info), EFI_INVALID_PARAMETER);
  // The same bad mode number gives a different status here than from QueryMode.
  EXPECT_EQ(Gop->SetMode(Gop, 3), EFI_UNSUPPORTED);
  EXPECT_EQ(Gop->Mode->Mode, 2u);  // a refused mode changes nothing
}

TEST_F(GraphicsTest, BltMovesPixelsBetweenBufferAndScreen) {
  // The fields run blue, green, red, reserved, so 0xFF in third place is red.
  const Pixel Red{0, 0, 0xFF, 0}, Blue{0xFF, 0, 0, 0};
  Pixel Fill = Red;
  // A 4 by 3 fill at (10,20) covers columns 10 to 13 and rows 20 to 22. The checks take both
  // corners and then the nearest pixels outside, column 14 and row 23.
  ASSERT_EQ(Gop->Blt(Gop, &Fill, EfiBltVideoFill, 0, 0, 10, 20, 4, 3, 0), EFI_SUCCESS);
  EXPECT_TRUE(Same(At(10, 20), Red));
  EXPECT_TRUE(Same(At(13, 22), Red));
  EXPECT_FALSE(Same(At(14, 22), Red));
  EXPECT_FALSE(Same(At(13, 23), Red));

  // A 2x2 block out of a buffer 5 pixels wide (Delta in bytes), at (1,1).
  std::vector<Pixel> Buffer(5 * 3, Pixel{});
  // Buffer pixel (1,1) is index 6 and (2,2) is index 12. With the source starting at (1,1) they
  // land on (100,100) and (101,101).
  Buffer[1 * 5 + 1] = Blue;
  Buffer[2 * 5 + 2] = Blue;
  ASSERT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltBufferToVideo, 1, 1, 100, 100, 2, 2, 5 * sizeof(Pixel)), EFI_SUCCESS);
  EXPECT_TRUE(Same(At(100, 100), Blue));
  EXPECT_TRUE(Same(At(101, 101), Blue));
  EXPECT_FALSE(Same(At(101, 100), Blue));

  // Overlapping copy one row down keeps the source rows intact.
  ASSERT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 10, 20, 10, 21, 4, 3, 0), EFI_SUCCESS);
  // Row 23 lay outside the fill, so red here can only have come from row 22 through the copy.
  EXPECT_TRUE(Same(At(10, 23), Red));
  EXPECT_TRUE(Same(At(10, 21), Red));

  std::vector<Pixel> Back(2 * 2);
  // A Delta of 0 means the rows are packed at the copied width, so Back[1] is screen pixel
  // (101,100) and Back[3] is (101,101).
  ASSERT_EQ(Gop->Blt(Gop, Back.data(), EfiBltVideoToBltBuffer, 100, 100, 0, 0, 2, 2, 0), EFI_SUCCESS);
  EXPECT_TRUE(Same(Back[0], Blue));
  EXPECT_TRUE(Same(Back[3], Blue));
  EXPECT_FALSE(Same(Back[1], Blue));
}

TEST_F(GraphicsTest, BltRefusesRectanglesOffTheScreen) {
  Pixel P{};
  const UINTN W = Gop->Mode->Info->HorizontalResolution, H = Gop->Mode->Info->VerticalResolution;
  struct Case {
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION Op;
    Pixel *Buffer;
    UINTN SX, SY, DX, DY, Width, Height;
  };
  // The first case starts in the last column and is one pixel too wide. The ~0 width makes 1 +
  // width wrap to 0, so a check on the plain sum would let it through. A zero width, a null fill
  // pixel, source rectangles over the edge and an unknown operation are refused with the same
  // status.
  const Case Cases[] = {
      {EfiBltVideoFill, &P, 0, 0, W - 1, 0, 2, 1},         {EfiBltVideoFill, &P, 0, 0, 0, H, 1, 1},
      {EfiBltVideoFill, &P, 0, 0, 1, 1, ~UINTN{0}, 1},     {EfiBltVideoFill, &P, 0, 0, 0, 0, 0, 1},
      {EfiBltVideoFill, nullptr, 0, 0, 0, 0, 1, 1},        {EfiBltVideoToBltBuffer, &P, W, 0, 0, 0, 1, 1},
      {EfiBltVideoToVideo, nullptr, 0, H - 1, 0, 0, 1, 2}, {EfiGraphicsOutputBltOperationMax, &P, 0, 0, 0, 0, 1, 1},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Gop->Blt(Gop, C.Buffer, C.Op, C.SX, C.SY, C.DX, C.DY, C.Width, C.Height, 0), EFI_INVALID_PARAMETER);
  }
}

TEST_F(GraphicsTest, EdidIsAValidBlockOnTheController) {
  EFI_HANDLE Handle = Machine_->Graphics().Handle();
  // Both protocols sit on one handle, and each must give a complete block.
  for (EFI_GUID *Guid : {&gEfiEdidDiscoveredProtocolGuid, &gEfiEdidActiveProtocolGuid}) {
    EFI_EDID_ACTIVE_PROTOCOL *Edid = nullptr;
    ASSERT_EQ(Machine_->BootServices()->HandleProtocol(Handle, Guid, reinterpret_cast<VOID **>(&Edid)), EFI_SUCCESS);
    ASSERT_EQ(Edid->SizeOfEdid, 128u);
    const UINT8 Header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(std::vector<UINT8>(Edid->Edid, Edid->Edid + 8), std::vector<UINT8>(Header, Header + 8));
    UINT8 Sum = 0;
    for (UINT32 I = 0; I < Edid->SizeOfEdid; ++I) {
      // The last byte is chosen so that all 128 add up to 0 modulo 256.
      Sum = static_cast<UINT8>(Sum + Edid->Edid[I]);
    }
    EXPECT_EQ(Sum, 0);
    // The preferred timing is the largest mode.
    const UINT8 *T = Edid->Edid + 54;
    // The low eight bits are in T[2] and the upper four in the high half of T[4]. For 1024, or
    // 0x400, that is 0x00 and 0x40, and 0x40 << 4 gives 0x400. The height is packed the same way
    // in T[5] and T[7].
    EXPECT_EQ(T[2] | (T[4] & 0xF0) << 4, 1024);
    EXPECT_EQ(T[5] | (T[7] & 0xF0) << 4, 768);
  }
}

}  // namespace
