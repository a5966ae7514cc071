// Whole variables read into pool buffers, against the machine's variable
// store.
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <HostPkg/Memory.h>
#include <gtest/gtest.h>

#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// Checks that GetVariableAllocated returns a whole variable in a pool buffer of exactly its size,
// and a null pointer with size zero when it fails. The fixture's Set writes test variables to the
// machine's store, and LibraryPool lists the library's outstanding buffers, so comparing it before
// and after a call exposes anything left allocated. Further tests cover the global-variable GUID
// and a pool that refuses to allocate.
EFI_GUID kVendor = {0x3c1a4e52, 0x0d7b, 0x4f0e, {0x9a, 0x61, 0x22, 0x5e, 0x8b, 0x13, 0x70, 0xc4}};
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class VariableAllocated : public ::testing::Test {
 protected:
  // ASSERT_EQ returns from the function it is in, so a failed write ends Set but not the calling
  // test.
  void Set(const CHAR16 *Name, EFI_GUID &Guid, const std::vector<UINT8> &Data) {
    ASSERT_EQ(
        gRT->SetVariable(const_cast<CHAR16 *>(Name), &Guid, kVolatile, Data.size(), const_cast<UINT8 *>(Data.data())),
        EFI_SUCCESS);
  }
  // The pool buffers charged to the library's code.
  std::vector<UINTN> LibraryPool() {
    // The owner is looked up from the address of a library function, which keeps the test's own
    // allocations out of the list.
    Host::MemoryServices &Memory = Machine.Machine().Memory();
    return Memory.PoolSizesOwnedBy(Memory.OwnerOf(reinterpret_cast<const VOID *>(&GetVariableAllocated)));
  }

  FirmwareTestMachine Machine;
};

std::vector<UINT8> Pattern(UINTN Size) {
  std::vector<UINT8> Data(Size);
  for (UINTN Index = 0; Index < Size; Index++) {
    // The bytes run 1, 8, 15 and so on, wrapping at 256: index 37 gives 260, stored as 4. Since 7
    // is odd, the pattern repeats only after 256 bytes, so misplaced data is likely to show.
    Data[Index] = static_cast<UINT8>(Index * 7 + 1);
  }
  return Data;
}

TEST_F(VariableAllocated, AMissingVariableIsNotFoundWithNothingAllocated) {
  std::vector<UINTN> Before = LibraryPool();
  // The variable's own address serves as a non-null start value, so the null check below proves
  // that the call cleared it.
  VOID *Value = &Value;
  UINTN Size = 99;
  EXPECT_EQ(GetVariableAllocated(u"Absent", &kVendor, &Value, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Value, nullptr);
  EXPECT_EQ(Size, 0u);
  // Same name, other GUID: still missing.
  Set(u"Absent", gEfiGlobalVariableGuid, {1});
  Value = &Value;
  EXPECT_EQ(GetVariableAllocated(u"Absent", &kVendor, &Value, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Value, nullptr);
  EXPECT_EQ(LibraryPool(), Before);
}

TEST_F(VariableAllocated, TheWholeVariableArrivesInAPoolBufferOfItsSize) {
  for (UINTN DataSize : {1u, 2u, 7u, 4096u, 100000u}) {
    SCOPED_TRACE(DataSize);
    std::vector<UINT8> Data = Pattern(DataSize);
    // Each pass replaces the value from the pass before under the same name.
    Set(u"Sized", kVendor, Data);
    std::vector<UINTN> Before = LibraryPool();

    VOID *Value = nullptr;
    UINTN Size = 0;
    ASSERT_EQ(GetVariableAllocated(u"Sized", &kVendor, &Value, &Size), EFI_SUCCESS);
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(Size, DataSize);
    EXPECT_TRUE(Machine.Machine().Memory().IsPoolBuffer(Value));
    std::vector<UINTN> After = LibraryPool();
    // Exactly one buffer more, of exactly the data's size, means that no scratch buffer was left
    // behind and the size was not rounded up.
    ASSERT_EQ(After.size(), Before.size() + 1);
    EXPECT_EQ(After.back(), DataSize);
    EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Value), static_cast<UINT8 *>(Value) + Size), Data);
    // The buffer belongs to the caller, and the pool comparison at the end of the pass holds only
    // if both are freed.
    FreePool(Value);

    // Without a size the data is the same.
    Value = nullptr;
    ASSERT_EQ(GetVariableAllocated(u"Sized", &kVendor, &Value, nullptr), EFI_SUCCESS);
    EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(Value), static_cast<UINT8 *>(Value) + DataSize), Data);
    FreePool(Value);
    EXPECT_EQ(LibraryPool(), Before);
  }
}

TEST_F(VariableAllocated, GlobalVariablesUseTheGlobalGuid) {
  Set(u"PlatformLang", gEfiGlobalVariableGuid, {'f', 'r', '-', 'F', 'R', 0});
  // A variable of the same name under another GUID acts as a decoy: it is 2 bytes long, so the
  // size of 6 below can come only from the global one.
  Set(u"PlatformLang", kVendor, {'x', 0});
  CHAR8 *Value = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(GetGlobalVariableAllocated(u"PlatformLang", (VOID **)&Value, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 6u);
  EXPECT_STREQ(Value, "fr-FR");
  FreePool(Value);
}

// A pool that refuses every request: the one way to see the allocation fail.
EFI_STATUS EFIAPI RefusePool(EFI_MEMORY_TYPE, UINTN, VOID **) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(VariableAllocated, AFailedAllocationIsOutOfResources) {
  Set(u"Big", kVendor, Pattern(64));
  EFI_ALLOCATE_POOL Saved = gBS->AllocatePool;
  gBS->AllocatePool = RefusePool;
  VOID *Value = &Value;
  UINTN Size = 5;
  EFI_STATUS Status = GetVariableAllocated(u"Big", &kVendor, &Value, &Size);
  // The real service is put back before any check, so nothing after the call, including the
  // machine's teardown, meets the refusing pool.
  gBS->AllocatePool = Saved;
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Value, nullptr);
  EXPECT_EQ(Size, 0u);
}

}  // namespace
