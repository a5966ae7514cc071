// The initiator name protocol over the variable "I_NAME".
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <string>
#include <vector>

#include "../IScsiDriver.h"

namespace {

// Drives the global initiator name protocol on a fresh machine and checks the status codes
// together with the sizes it reports. Set checks and lower-cases a name and stores it in a
// variable, and Get reads it from there. Size is both input and output and counts the NUL, so the
// tests set it again before a call that depends on it.
TEST(IScsiInitiatorName, SetStoresTheLowerCasedNameThatGetReturns) {
  FirmwareTestMachine Machine;
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL *Protocol = &mIScsiInitiatorName;
  char Name[64];
  UINTN Size = sizeof(Name);
  EXPECT_EQ(Protocol->Get(Protocol, &Size, Name), EFI_NOT_FOUND);

  std::string Given = "IQN.2001-04.X:Y";
  std::vector<char> Buffer(Given.begin(), Given.end());
  Buffer.push_back('\0');
  // Fifteen characters and the NUL make 16, the size Get must report below.
  Size = Buffer.size();
  ASSERT_EQ(Protocol->Set(Protocol, &Size, Buffer.data()), EFI_SUCCESS);
  Size = sizeof(Name);
  ASSERT_EQ(Protocol->Get(Protocol, &Size, Name), EFI_SUCCESS);
  EXPECT_EQ(Size, 16u);
  EXPECT_STREQ(Name, "iqn.2001-04.x:y");
  UINT32 Attributes = 0;
  Size = sizeof(Name);
  ASSERT_EQ(
      gRT->GetVariable(const_cast<CHAR16 *>(u"I_NAME"), &gEfiIScsiInitiatorNameProtocolGuid, &Attributes, &Size, Name),
      EFI_SUCCESS);
  EXPECT_EQ(Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  // Four bytes are too few for the name; Get refuses and puts the needed 16 in Size, so a caller
  // can allocate and try again.
  Size = 4;
  EXPECT_EQ(Protocol->Get(Protocol, &Size, Name), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 16u);
}

TEST(IScsiInitiatorName, SetRefusesLongAndMalformedNamesAndStoresNothing) {
  FirmwareTestMachine Machine;
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL *Protocol = &mIScsiInitiatorName;
  // One byte more than the 224 allowed. Set reports the limit through Size.
  std::vector<char> Long(225, 'a');
  UINTN Size = Long.size();
  EXPECT_EQ(Protocol->Set(Protocol, &Size, Long.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 224u);
  // An eui name, an underscore, and a bare prefix with nothing after it.
  for (const char *Bad : {"eui.0123456789abcdef", "iqn.2001-04.x_y", "iqn"}) {
    std::string Text = Bad;
    Size = Text.size() + 1;
    EXPECT_EQ(Protocol->Set(Protocol, &Size, Text.data()), EFI_PROTOCOL_ERROR) << Bad;
  }
  char Name[64];
  Size = sizeof(Name);
  // The machine began without a name, so finding none shows that the refused calls stored nothing.
  EXPECT_EQ(Protocol->Get(Protocol, &Size, Name), EFI_NOT_FOUND);
  EXPECT_EQ(Protocol->Set(Protocol, nullptr, Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->Get(Protocol, &Size, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
