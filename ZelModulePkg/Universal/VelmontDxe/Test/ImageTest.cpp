// The Velmont image itself, loaded and started on the machine: the form
// display protocol it installs shows a form the test builds, and unloading
// the image takes the protocol away with it.
#include "DisplayFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<UINT8> ImageBytes() {
  std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "images" / "Velmont.efi", std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

TEST_F(DisplayTest, TheImageInstallsTheProtocolThatShowsFormsAndUnloadsCleanly) {
  // The test program's own engine steps aside for the image's.
  ASSERT_EQ(UnloadFormDisplay(Machine_->ImageHandle()), EFI_SUCCESS);
  std::vector<UINT8> Image = ImageBytes();
  ASSERT_FALSE(Image.empty()) << "build the Velmont image before VelmontTests";
  EFI_HANDLE Loaded = nullptr;
  ASSERT_EQ(gBS->LoadImage(FALSE, Machine_->ImageHandle(), nullptr, Image.data(), Image.size(), &Loaded), EFI_SUCCESS);
  ASSERT_EQ(gBS->StartImage(Loaded, nullptr, nullptr), EFI_SUCCESS);
  FORM_DISPLAY_PROTOCOL *Display = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Display)), EFI_SUCCESS);
  EXPECT_NE(Display->ShowForm, FormDisplay) << "the image's member, not the test program's";

  FormBuilder Form(Strings, STR_T_TITLE);
  Form.CheckBox(1, STR_T_CHECK, STR_T_CHECK_HELP, false);
  Form.CheckBox(2, STR_T_GRAYED, 0, true);
  Type(SCAN_DOWN);
  Type(SCAN_NULL, u' ');
  FORM_DISPLAY_USER_INPUT Answer{};
  ASSERT_EQ(Display->ShowForm(Form.Form(), &Answer), EFI_SUCCESS);
  EXPECT_EQ(QuestionOf(Answer.SelectedStatement), 2);
  EXPECT_EQ(Answer.InputValue.Value.b, FALSE);
  EXPECT_NE(ScreenText().find("Fixture Setup"), std::string::npos);

  ASSERT_EQ(gBS->UnloadImage(Loaded), EFI_SUCCESS);
  EXPECT_EQ(gBS->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Display)),
            EFI_NOT_FOUND);
}

}  // namespace
