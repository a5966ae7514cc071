// Handle numbers across installs and uninstalls on the test machine.
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

EFI_GUID kMarkGuid = {0x3a61c0de, 0x52b1, 0x4b7e, {0x9d, 0x02, 0x6f, 0x11, 0xa8, 0x3c, 0x44, 0x90}};
int kMark;

EFI_HANDLE NewHandle() {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &kMarkGuid, EFI_NATIVE_INTERFACE, &kMark), EFI_SUCCESS);
  return Handle;
}

std::vector<EFI_HANDLE> AllHandlesNow() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EXPECT_EQ(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Result(Handles, Handles + Count);
  FreePool(Handles);
  return Result;
}

TEST(HandleIndex, NumbersFollowTheDatabaseThenNewHandlesAndAreNeverReused) {
  FirmwareTestMachine Machine;
  EFI_HANDLE A = NewHandle();
  EFI_HANDLE B = NewHandle();
  EFI_HANDLE C = NewHandle();
  std::vector<EFI_HANDLE> Before = AllHandlesNow();

  // First use numbers every handle from 1 in database order.
  for (size_t Index = 0; Index < Before.size(); Index++) {
    EXPECT_EQ(HandleParsingHandleToIndex(Before[Index]), Index + 1);
    EXPECT_EQ(HandleParsingIndexToHandle(Index + 1), Before[Index]);
  }
  UINTN N = Before.size();
  UINTN NumberOfB = HandleParsingHandleToIndex(B);
  EXPECT_EQ(HandleParsingHandleToIndex(C), NumberOfB + 1);
  EXPECT_LT(HandleParsingHandleToIndex(A), NumberOfB);

  // A handle made later gets the next number when first asked for.
  EFI_HANDLE D = NewHandle();
  EXPECT_EQ(HandleParsingIndexToHandle(N + 1), nullptr) << "not numbered before it is asked for";
  EXPECT_EQ(HandleParsingHandleToIndex(D), N + 1);
  EXPECT_EQ(HandleParsingHandleToIndex(D), N + 1);
  EXPECT_EQ(HandleParsingIndexToHandle(N + 1), D);

  // A gone handle has no number, and its number is not given again.
  ASSERT_EQ(gBS->UninstallProtocolInterface(B, &kMarkGuid, &kMark), EFI_SUCCESS);
  EXPECT_EQ(HandleParsingIndexToHandle(NumberOfB), nullptr);
  EXPECT_EQ(HandleParsingHandleToIndex(B), 0u);
  EFI_HANDLE E = NewHandle();
  EXPECT_EQ(HandleParsingHandleToIndex(E), N + 2);
  EXPECT_EQ(HandleParsingIndexToHandle(NumberOfB), nullptr);
  EXPECT_EQ(HandleParsingHandleToIndex(C), NumberOfB + 1);
}

TEST(HandleIndex, ZeroNullAndUnknownNumbersGiveNothing) {
  FirmwareTestMachine Machine;
  EFI_HANDLE A = NewHandle();
  UINTN Next = AllHandlesNow().size() + 1;
  EXPECT_EQ(HandleParsingHandleToIndex(nullptr), 0u);
  EXPECT_EQ(HandleParsingIndexToHandle(0), nullptr);
  EXPECT_EQ(HandleParsingIndexToHandle(Next), nullptr);
  EXPECT_EQ(HandleParsingIndexToHandle(Next + 100), nullptr);
  EXPECT_EQ(HandleParsingIndexToHandle(Next - 1), A);
  // A value that never was a handle gets no number.
  int NotAHandle;
  EXPECT_EQ(HandleParsingHandleToIndex(&NotAHandle), 0u);
}

}  // namespace
