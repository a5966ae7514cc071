// SendForm called from inside a SendForm: the outer call's session and
// screen are put aside and given back level by level, calls deeper than
// the bound are refused with nothing changed, and so is one made while the
// engine is inside ShowForm; afterwards the outer formset takes what the
// inner forms stored, keeping its own unsaved answers.
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <vector>

#include "FormBrowser.h"
#include "IfrBuilder.h"

EFI_STATUS EFIAPI FormBrowserEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI FormBrowserUnload(IN EFI_HANDLE ImageHandle);

namespace {

class SendFormNestingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FormBrowserEntry(Machine_.ImageHandle(), Machine_.SystemTable()), EFI_SUCCESS); }
  void TearDown() override {
    gBrowserSession = nullptr;
    EXPECT_EQ(FormBrowserUnload(Machine_.ImageHandle()), EFI_SUCCESS);
  }

  FirmwareTestMachine Machine_;
};

// What a level sees while it runs: its own session and screen.
struct Level {
  BROWSER_SESSION Session;
  EFI_SCREEN_DESCRIPTOR Screen;
  BOOLEAN WholeScreen;
  BROWSER_OUTER_STATE Outer;
};

void ExpectLevel(const Level &Shown) {
  EXPECT_EQ(gBrowserSession, &Shown.Session);
  if (Shown.WholeScreen) {
    EXPECT_EQ(mDisplayForm.ScreenDimensions, nullptr);
    return;
  }
  ASSERT_NE(mDisplayForm.ScreenDimensions, nullptr);
  EXPECT_EQ(mDisplayForm.ScreenDimensions->LeftColumn, Shown.Screen.LeftColumn);
  EXPECT_EQ(mDisplayForm.ScreenDimensions->RightColumn, Shown.Screen.RightColumn);
  EXPECT_EQ(mDisplayForm.ScreenDimensions->TopRow, Shown.Screen.TopRow);
  EXPECT_EQ(mDisplayForm.ScreenDimensions->BottomRow, Shown.Screen.BottomRow);
}

TEST_F(SendFormNestingTest, EachLevelGetsItsSessionAndScreenBackAndDeeperCallsAreRefused) {
  // Screens alternate between an area and the whole screen, so that a
  // level given the wrong one shows it.
  std::vector<Level> Levels(BROWSER_MAX_SENDFORM_DEPTH);
  for (UINTN Index = 0; Index < Levels.size(); ++Index) {
    Levels[Index].Screen = {static_cast<UINTN>(Index), 70 + Index, 1 + Index, 20 + Index};
    Levels[Index].WholeScreen = Index % 2 == 1;
    ASSERT_EQ(EnterSendForm(Levels[Index].WholeScreen ? nullptr : &Levels[Index].Screen, &Levels[Index].Outer),
              EFI_SUCCESS)
        << "level " << Index;
    EXPECT_EQ(gBrowserSession, nullptr) << "a new call starts without a session";
    gBrowserSession = &Levels[Index].Session;  // as RunSession sets it
    ExpectLevel(Levels[Index]);
  }

  BROWSER_OUTER_STATE Refused = {};
  EFI_SCREEN_DESCRIPTOR Other = {5, 50, 5, 15};
  EXPECT_EQ(EnterSendForm(&Other, &Refused), EFI_ACCESS_DENIED);
  ExpectLevel(Levels.back());

  for (UINTN Index = Levels.size() - 1; Index > 0; --Index) {
    LeaveSendForm(&Levels[Index].Outer);
    ExpectLevel(Levels[Index - 1]);
  }
  LeaveSendForm(&Levels[0].Outer);
  EXPECT_EQ(gBrowserSession, nullptr);
  EXPECT_EQ(mDisplayForm.ScreenDimensions, nullptr);

  // All levels left: the whole depth is there again.
  BROWSER_OUTER_STATE Again = {};
  ASSERT_EQ(EnterSendForm(nullptr, &Again), EFI_SUCCESS);
  LeaveSendForm(&Again);
}

EFI_STATUS gNestedStatus = EFI_SUCCESS;

// An engine that, while it shows a form, is asked to show another.
EFI_STATUS EFIAPI NestingShowForm(IN FORM_DISPLAY_FORM *FormData, OUT FORM_DISPLAY_USER_INPUT *UserInputData) {
  BROWSER_OUTER_STATE Outer = {};
  gNestedStatus = EnterSendForm(nullptr, &Outer);
  if (!EFI_ERROR(gNestedStatus)) {
    LeaveSendForm(&Outer);
  }
  return EFI_SUCCESS;
}

TEST_F(SendFormNestingTest, ACallWhileTheEngineShowsAFormIsRefused) {
  FORM_DISPLAY_PROTOCOL Engine = {NestingShowForm, nullptr, nullptr};
  FORM_DISPLAY_USER_INPUT Input = {};
  gNestedStatus = EFI_SUCCESS;
  ASSERT_EQ(ShowDisplayForm(&Engine, &Input), EFI_SUCCESS);
  EXPECT_EQ(gNestedStatus, EFI_ACCESS_DENIED);
  // Once ShowForm has returned, a callback may show a form again.
  BROWSER_OUTER_STATE Outer = {};
  ASSERT_EQ(EnterSendForm(nullptr, &Outer), EFI_SUCCESS);
  LeaveSendForm(&Outer);
}

TEST_F(SendFormNestingTest, TheOuterFormsetTakesStoredValuesAndKeepsItsUnsavedAnswers) {
  // One byte per case: the value first read, the operator's answer, what
  // the variable holds once the inner forms are done, and what the browser
  // must then show and count as stored.
  struct Case {
    UINT8 Original, Edited, Stored, Shown, Kept;
  };
  const Case Cases[] = {
      {1, 1, 1, 1, 1},  // nothing happened
      {2, 2, 9, 9, 9},  // saved by the inner forms: followed
      {3, 4, 3, 4, 3},  // the operator's answer stays pending
      {5, 6, 6, 6, 5},  // still pending when a driver mirrors the answer as its own
  };
  const UINT16 Size = sizeof(Cases) / sizeof(Cases[0]);
  BROWSER_FORMSET FormSet = {};
  InitializeListHead(&FormSet.Storages);
  BROWSER_STORAGE Storage = {};
  Storage.Kind = StorageKind::Efi;
  Storage.Guid = kTestStore;
  Storage.Name = const_cast<CHAR16 *>(u"Nested");
  Storage.Size = Size;
  Storage.EditBuffer = static_cast<UINT8 *>(AllocateZeroPool(Size));
  Storage.Original = static_cast<UINT8 *>(AllocateZeroPool(Size));
  InsertNodeAtTail(&FormSet.Storages, &Storage.Link);
  std::vector<UINT8> Stored;
  for (UINTN Index = 0; Index < Size; ++Index) {
    Storage.Original[Index] = Cases[Index].Original;
    Storage.EditBuffer[Index] = Cases[Index].Edited;
    Stored.push_back(Cases[Index].Stored);
  }
  ASSERT_EQ(gRT->SetVariable(Storage.Name, &Storage.Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Size, Stored.data()),
            EFI_SUCCESS);

  RefreshStorages(&FormSet);
  for (UINTN Index = 0; Index < Size; ++Index) {
    EXPECT_EQ(Storage.EditBuffer[Index], Cases[Index].Shown) << "case " << Index;
    EXPECT_EQ(Storage.Original[Index], Cases[Index].Kept) << "case " << Index;
  }

  // A variable that cannot be read now leaves every value as it was.
  ASSERT_EQ(gRT->SetVariable(Storage.Name, &Storage.Guid, 0, 0, nullptr), EFI_SUCCESS);
  Storage.EditBuffer[0] = 8;
  RefreshStorages(&FormSet);
  EXPECT_EQ(Storage.EditBuffer[0], 8);
  for (UINTN Index = 0; Index < Size; ++Index) {
    EXPECT_EQ(Storage.Original[Index], Cases[Index].Kept) << "case " << Index;
  }
  FreePool(Storage.EditBuffer);
  FreePool(Storage.Original);
}

}  // namespace
