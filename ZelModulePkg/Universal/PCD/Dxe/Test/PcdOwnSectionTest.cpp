// Reading sections of the driver's own file: only from the volume the
// driver was loaded from, a TE request retried once as PE32, and a driver
// that came from no volume does not start.
#include "PcdTestSupport.h"

// Builds firmware volumes holding the driver's file with chosen sections and checks what the
// section readers and the driver's entry make of them. ReadFrom wraps the reader that takes a
// volume handle, so the lookup rules can be tested without starting the driver. The later tests
// set the device the image was loaded from, which decides the volume that ReadOwnFileSection and
// the entry use. An entry that finds no database section is expected to stop the machine.
EFI_STATUS EFIAPI InitializePcdDatabaseDriver(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

using namespace PcdTest;

namespace {

using Sections = std::vector<std::pair<EFI_SECTION_TYPE, std::vector<UINT8>>>;

struct Read {
  EFI_STATUS Status;
  std::vector<UINT8> Data;
};

// Copies the section into a vector and frees the pool buffer, which belongs to the caller after a
// successful read. After a failed read both outputs must still hold the null and 0 they started
// with.
Read ReadFrom(EFI_HANDLE Volume, UINT8 Type, UINTN Instance) {
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  Read Result{ReadSectionFromFv(Volume, &gCorvaneFileGuid, Type, Instance, &Buffer, &Size), {}};
  if (!EFI_ERROR(Result.Status)) {
    Result.Data = Bytes(Buffer, Size);
    FreePool(Buffer);
  } else {
    EXPECT_EQ(Buffer, nullptr);
    EXPECT_EQ(Size, 0u);
  }
  return Result;
}

TEST_F(PcdMachineTest, ASectionIsReadByTypeAndInstanceAndATeRequestFallsBackToPe32) {
  const std::vector<UINT8> Pe32 = {0x4d, 0x5a}, First = {1, 2, 3}, Second = {4};
  // The PE32 section sits between the two raw ones to show that instances are counted per type:
  // Second is the third section of the file but raw instance 1.
  EFI_HANDLE Volume = AddDriverVolume(Machine_->Machine(),
                                      {{EFI_SECTION_RAW, First}, {EFI_SECTION_PE32, Pe32}, {EFI_SECTION_RAW, Second}});
  // A TE request keeps its instance number when it is retried as PE32. Instance 0 finds the only
  // PE32 section, while instance 1 finds none and fails.
  const struct {
    UINT8 Type;
    UINTN Instance;
    EFI_STATUS Status;
    std::vector<UINT8> Data;
  } Cases[] = {
      {EFI_SECTION_RAW, 0, EFI_SUCCESS, First},
      {EFI_SECTION_RAW, 1, EFI_SUCCESS, Second},
      {EFI_SECTION_RAW, 2, EFI_NOT_FOUND, {}},
      {EFI_SECTION_PE32, 0, EFI_SUCCESS, Pe32},
      {EFI_SECTION_TE, 0, EFI_SUCCESS, Pe32},
      {EFI_SECTION_TE, 1, EFI_NOT_FOUND, {}},
      {0x13 /* a DXE dependency */, 0, EFI_NOT_FOUND, {}},
  };
  for (const auto &Case : Cases) {
    Read Result = ReadFrom(Volume, Case.Type, Case.Instance);
    EXPECT_EQ(Result.Status, Case.Status) << int(Case.Type) << " #" << Case.Instance;
    EXPECT_EQ(Result.Data, Case.Data) << int(Case.Type) << " #" << Case.Instance;
  }
}

TEST_F(PcdMachineTest, AHandleWithoutAVolumeHasNoSections) {
  EXPECT_EQ(ReadFrom(Machine_->ImageHandle(), EFI_SECTION_RAW, 0).Status, EFI_NOT_FOUND);
  EFI_HANDLE Empty = Machine_->Machine().Volumes().AddVolume({});
  EXPECT_EQ(ReadFrom(Empty, EFI_SECTION_RAW, 0).Status, EFI_NOT_FOUND) << "a volume without the driver's file";
}

TEST_F(PcdMachineTest, OnlyTheVolumeTheDriverCameFromIsRead) {
  AddDriverVolume(Machine_->Machine(), {{EFI_SECTION_RAW, Bytes(gThreePlainDb, gThreePlainDbSize)}});
  // The driver's own volume is added between two others that hold the same file name with a
  // different database, so picking the first or the last match would fail the test.
  EFI_HANDLE Own = AddDriverVolume(Machine_->Machine(), {{EFI_SECTION_RAW, Bytes(gServicesDb, gServicesDbSize)}});
  AddDriverVolume(Machine_->Machine(), {{EFI_SECTION_RAW, Bytes(gThreePlainDb, gThreePlainDbSize)}});
  SetImageDevice(*Machine_, Own);
  EXPECT_EQ(ImageHandleToFvHandle(Machine_->ImageHandle()), Own);

  VOID *Buffer = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadOwnFileSection(EFI_SECTION_RAW, 0, &Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Buffer, Size), Bytes(gServicesDb, gServicesDbSize));
  FreePool(Buffer);

  // The buffer read above was only for comparison. The entry reads the section again by itself and
  // builds its state from it.
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(DxePcdGet32(Tokens::PcdU32), 0xDEADBEEFu) << "the services database's value";
}

TEST_F(PcdMachineTest, ADriverFromNoVolumeDoesNotStart) {
  // No image device has been set at this point, so the entry has no volume to read its database
  // from.
  EXPECT_ASSERTS_ON(*Machine_, InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()));
  // A file without a raw section.
  SetImageDevice(*Machine_, AddDriverVolume(Machine_->Machine(), {{EFI_SECTION_PE32, {0x4d, 0x5a}}}));
  EXPECT_ASSERTS_ON(*Machine_, InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()));
}

}  // namespace
