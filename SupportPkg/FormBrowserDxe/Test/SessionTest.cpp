// A formset shown for real: the browser in-process, the Velmont image
// loaded beside it, keys queued on the console. A question's
// inconsistent-if refuses an answer and its no-submit-if a save, each
// reported to the engine with the formset's own text.
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/Console.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FormBrowserTestStrDefs.h"
#include "IfrBuilder.h"

// Plays one whole visit to a form, from starting the browser to leaving the form with Esc, and
// judges it by the console transcript. The formset holds a single numeric with two checks on it,
// one that fires at 5 and one at 7. SendForm runs on the test's own thread, so every key has to be
// queued before the call, including the one that ends it. Afterwards the packages, the Velmont
// image and the browser are taken down in the reverse order of their setup.
EFI_STATUS EFIAPI FormBrowserEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI FormBrowserUnload(IN EFI_HANDLE ImageHandle);

namespace {

// Opens a scope: the expression must follow, and then an End. The error string is the text shown
// when that expression is true.
Bytes Check(UINT8 OpCode, EFI_STRING_ID Error) {
  return Op(OpCode, true, {U16(Error)});
}
// True while the question holds exactly this value; it has no scope and needs no End.
Bytes EqIdVal(UINT16 Question, UINT16 Value) {
  return Op(EFI_IFR_EQ_ID_VAL_OP, false, {U16(Question), U16(Value)});
}

// The package list's forms package alone, as HiiAddPackages takes it: a
// UINT32 length counting itself, then the package.
std::vector<UINT8> FormsArray(const std::vector<Bytes> &OpCodes) {
  UINTN Size = 0;
  UINT8 *List = PackageList(OpCodes, &Size);
  UINTN Start = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // Leaves out the list header in front and the end package behind, which is a bare package
  // header.
  UINTN Length = Size - Start - sizeof(EFI_HII_PACKAGE_HEADER);
  // The extra 4 bytes are the length field itself, which the count includes.
  std::vector<UINT8> Array = U32(static_cast<UINT32>(Length + 4));
  Array.insert(Array.end(), List + Start, List + Start + Length);
  // No ReadFormSet takes the list over here, so it is freed once its bytes are copied.
  FreePool(List);
  return Array;
}

TEST(SessionTest, ChecksOfAQuestionRefuseAnAnswerAndASaveWithTheFormsetsText) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(FormBrowserEntry(Machine.ImageHandle(), Machine.SystemTable()), EFI_SUCCESS);
  std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "images" / "Velmont.efi", std::ios::binary);
  std::vector<UINT8> Image((std::istreambuf_iterator<char>(File)), {});
  // A file that cannot be opened gives no exception, only an empty vector.
  ASSERT_FALSE(Image.empty()) << "build the Velmont image before FormBrowserTests";
  EFI_HANDLE Velmont = nullptr;
  ASSERT_EQ(gBS->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Image.data(), Image.size(), &Velmont), EFI_SUCCESS);
  ASSERT_EQ(gBS->StartImage(Velmont, nullptr, nullptr), EFI_SUCCESS);

  // Written out to give the question a prompt. It names varstore 0, so no varstore is declared,
  // and allows 0 to 99 in steps of 1.
  Bytes Number = Op(EFI_IFR_NUMERIC_OP, true,
                    {U16(STR_T_NUMBER), U16(2), U16(0x10), U16(0), U16(0), U8(0), U8(0), U8(0), U8(99), U8(1)});
  // The first two End opcodes each close a check; the last three close the numeric, the form and
  // the formset.
  std::vector<UINT8> Forms =
      FormsArray({FormSet(), Form(1), Number, Check(EFI_IFR_INCONSISTENT_IF_OP, STR_T_FIVE), EqIdVal(0x10, 5), End(),
                  Check(EFI_IFR_NO_SUBMIT_IF_OP, STR_T_SEVEN), EqIdVal(0x10, 7), End(), End(), End(), End()});
  EFI_HII_HANDLE Handle = HiiAddPackages(&kTestFormSet, nullptr, FormBrowserTestStrings, Forms.data(), nullptr);
  ASSERT_NE(Handle, nullptr);

  Host::ConsoleDevice &Console = Machine.Machine().Console();
  auto Key = [&](UINT16 Scan, CHAR16 Char = CHAR_NULL) { Console.PushKey({Scan, Char, 0}); };
  // Enter opens the field, 5 and Enter answer it, and the next Enter closes the popup. The field
  // is then opened again for 7 and Enter.
  for (CHAR16 Char : std::u16string(u"\r5\r\r\r7\r")) {
    Key(SCAN_NULL, Char);  // 5 is refused (Enter closes the popup), then 7 is taken
  }
  // F10 asks for the save and y confirms it, which brings the second check into play.
  Key(SCAN_F10);
  Key(SCAN_NULL, u'y');
  Key(SCAN_NULL, u'\r');  // the no-submit-if's popup
  Key(SCAN_ESC);

  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser)),
            EFI_SUCCESS);
  // Starts at a value the test does not expect, so NONE afterwards proves that SendForm wrote it.
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_RESET;
  ASSERT_EQ(Browser->SendForm(Browser, &Handle, 1, nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE) << "nothing was saved";
  const std::string Shown = Console.Transcript();
  EXPECT_NE(Shown.find("Five is not allowed"), std::string::npos);
  EXPECT_NE(Shown.find("Seven cannot be saved"), std::string::npos);
  EXPECT_NE(Shown.find("[7]"), std::string::npos);
  EXPECT_EQ(Shown.find("[5]"), std::string::npos) << "the refused answer is never shown as the value";

  HiiRemovePackages(Handle);
  ASSERT_EQ(gBS->UnloadImage(Velmont), EFI_SUCCESS);
  EXPECT_EQ(FormBrowserUnload(Machine.ImageHandle()), EFI_SUCCESS);
}

}  // namespace
