// Binding to the shell's protocols, on the shell double: it gives the test
// the moment before the library binds, arguments of its choosing and a shell
// protocol it can take away (the functions on top of the binding run on the
// real shell core: ShellLibEnvironmentTest.cpp).
#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

#include <Library/UefiBootServicesTableLib.h>

#include <optional>

namespace {

constexpr UINT64 kRead = EFI_FILE_MODE_READ;

class ShellLibBind : public ShellTest::ShellDoubleTest {
 protected:
  ShellLibBind() : ShellDoubleTest({.Bind = false}) {}
};

TEST_F(ShellLibBind, FindsTheShellAndTheImagesParameters) {
  Shell->SetArguments({u"cmd", u"-a"});
  EXPECT_EQ(gShellProtocol, nullptr) << "the constructor binds nothing";
  Bind();
  EXPECT_EQ(gShellProtocol, Shell->Shell());
  EXPECT_EQ(gShellParameters, Shell->Parameters());
  ASSERT_EQ(gShellParameters->Argc, 2u);
  EXPECT_EQ(std::u16string(gShellParameters->Argv[1]), u"-a");

  ASSERT_EQ(ShellLibDestructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_EQ(gShellProtocol, nullptr);
  EXPECT_EQ(gShellParameters, nullptr);
}

TEST_F(ShellLibBind, EachInitializeBindsToTheProtocolsOfTheMoment) {
  Bind();
  // The parameters of this image go away: with no older shell either, the
  // next command finds no complete pair.
  ASSERT_EQ(gBS->UninstallProtocolInterface(gImageHandle, &gEfiShellParametersProtocolGuid, Shell->Parameters()),
            EFI_SUCCESS);
  EXPECT_EQ(ShellLibInitialize(), EFI_NOT_FOUND);
  EXPECT_EQ(gShellParameters, nullptr);
  EXPECT_EQ(gShellProtocol, Shell->Shell()) << "the shell protocol alone is still found";
  ASSERT_EQ(gBS->InstallProtocolInterface(&gImageHandle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE,
                                          Shell->Parameters()),
            EFI_SUCCESS);
  EXPECT_EQ(ShellLibInitialize(), EFI_SUCCESS);
}

TEST_F(ShellLibBind, UnboundAnswersAsWithoutAShell) {
  // Constructed but never bound: no shell protocol and no older shell.
  EXPECT_EQ(ShellSetEnvValue(u"a", u"b", TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(ShellGetEnvValue(u"path"), nullptr);
  EXPECT_EQ(ShellGetCwd(nullptr), nullptr);
  Shell->SignalBreak();
  EXPECT_FALSE(ShellCheckExecutionBreak());
  ShellSwitchPageBreak(TRUE);
  EXPECT_FALSE(Shell->PageBreakEnabled());
  EFI_SHELL_FILE_INFO *List = nullptr;
  EXPECT_EQ(ShellOpenFileList(const_cast<CHAR16 *>(u"fs0:\\*"), kRead, &List), EFI_UNSUPPORTED);
}

TEST(ShellLibStripQuotes, RemovesEveryQuote) {
  struct Case {
    std::u16string In, Out;
  } const Cases[] = {
      {u"\"fs0:\\x y.txt\"", u"fs0:\\x y.txt"}, {u"\"\"", u""}, {u"a\"\"\"b", u"ab"}, {u"plain", u"plain"}, {u"", u""},
  };
  Host::TestMachine Machine;
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  for (const Case &Each : Cases) {
    CHAR16 *Clean = nullptr;
    ASSERT_EQ(ShellStripQuotesCopy(Each.In.c_str(), &Clean), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Clean), Each.Out) << ShellTest::ShellDoubleTest::Narrow(Each.In);
    EXPECT_TRUE(Machine.Machine().Memory().IsPoolBuffer(Clean));
    Machine.BootServices()->FreePool(Clean);
  }
  CHAR16 *Clean = nullptr;
  EXPECT_EQ(ShellStripQuotesCopy(nullptr, &Clean), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellStripQuotesCopy(u"x", nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
