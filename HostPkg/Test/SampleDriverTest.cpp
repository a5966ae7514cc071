// The display driver: it manages the display controller through the driver
// model, and answers names, configuration and diagnostics for it only, in
// the current protocol forms and the older ones.
#include <HostPkg/DisplayDriver.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/Images.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Tests the display driver through the protocols found on its image handle. The fixture builds a
// machine for each test and borrows the boot services, driver handle and controller handle from
// it, so SetUp has to create the machine first. Get fetches a protocol from the driver handle, and
// DriverOpens shows whether the driver is bound by counting its opens of the controller's graphics
// output. The tests disconnect and reconnect the driver, then call its name, configuration and
// diagnostics protocols with accepted and refused arguments. ExerciseForms puts the older and the
// current protocol types through one call sequence.
class SampleDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();
    Driver = Machine_->Display().ImageHandle();
    Controller = Machine_->Graphics().Handle();
  }
  // Uses EXPECT because a function that returns a value cannot contain ASSERT. A failed lookup is
  // therefore recorded, but the test goes on with whatever Interface holds.
  template <typename Protocol>
  Protocol *Get(EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    EXPECT_EQ(BS->HandleProtocol(Driver, Guid, &Interface), EFI_SUCCESS);
    return static_cast<Protocol *>(Interface);
  }
  // The agents that hold the controller's graphics output by driver.
  UINTN DriverOpens() {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0, ByDriver = 0;
    EXPECT_EQ(BS->OpenProtocolInformation(Controller, &gEfiGraphicsOutputProtocolGuid, &Entries, &Count), EFI_SUCCESS);
    for (UINTN I = 0; I < Count; ++I) {
      // Attributes is a bit mask, so the by-driver bit is tested with a mask and not by equality.
      // The agent and controller must match too, which leaves out opens made by other agents, or
      // by this driver on behalf of another controller.
      if ((Entries[I].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Entries[I].AgentHandle == Driver &&
          Entries[I].ControllerHandle == Controller) {
        ++ByDriver;
      }
    }
    // OpenProtocolInformation allocates the entry array from pool and leaves it to the caller to
    // free.
    BS->FreePool(Entries);
    return ByDriver;
  }
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_HANDLE Driver = nullptr;
  EFI_HANDLE Controller = nullptr;
  CHAR8 English[3] = "en";
  CHAR8 French[3] = "fr";
};

// Follows one full cycle: bound after SetUp (one open), disconnected (no open, nothing managed),
// then connected again (one open). The count of exactly 1 also shows that reconnecting leaves no
// stale open behind.
TEST_F(SampleDriverTest, ManagesTheControllerThroughTheDriverModel) {
  EXPECT_TRUE(Machine_->Images().IsImage(Driver));
  EXPECT_EQ(Machine_->Display().Managed(), Controller);
  EXPECT_EQ(DriverOpens(), 1u);
  ASSERT_EQ(BS->DisconnectController(Controller, Driver, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Machine_->Display().Managed(), nullptr);
  EXPECT_EQ(DriverOpens(), 0u);
  // ConnectController takes a list of driver image handles that ends with a null handle; without
  // the null it would read past the array. Naming the driver makes it the first candidate for the
  // controller.
  EFI_HANDLE Drivers[] = {Driver, nullptr};
  ASSERT_EQ(BS->ConnectController(Controller, Drivers, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(DriverOpens(), 1u);

  auto *Version = Get<EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL>(&gEfiDriverSupportedEfiVersionProtocolGuid);
  EXPECT_EQ(Version->Length, sizeof(*Version));
  // The driver has to report the revision of the system table it runs under, so the expected value
  // is read from the machine and not written as a constant.
  EXPECT_EQ(Version->FirmwareVersion, Machine_->SystemTable()->Hdr.Revision);
  auto *Binding = Get<EFI_DRIVER_BINDING_PROTOCOL>(&gEfiDriverBindingProtocolGuid);
  EXPECT_EQ(Binding->ImageHandle, Driver);
  EXPECT_EQ(Binding->DriverBindingHandle, Driver);
}

TEST_F(SampleDriverTest, NamesConfigurationAndDiagnosticsAnswerForTheManagedController) {
  auto *Names = Get<EFI_COMPONENT_NAME2_PROTOCOL>(&gEfiComponentName2ProtocolGuid);
  auto *Config = Get<EFI_DRIVER_CONFIGURATION2_PROTOCOL>(&gEfiDriverConfiguration2ProtocolGuid);
  auto *Diag = Get<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>(&gEfiDriverDiagnostics2ProtocolGuid);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Names->SupportedLanguages)), "en");

  // The returned names are read but not freed, unlike the diagnostics text further down, which is
  // a pool buffer handed to the caller.
  CHAR16 *Name = nullptr;
  ASSERT_EQ(Names->GetDriverName(Names, English, &Name), EFI_SUCCESS);
  EXPECT_FALSE(std::u16string(Name).empty());
  EXPECT_EQ(Names->GetDriverName(Names, French, &Name), EFI_UNSUPPORTED);
  ASSERT_EQ(Names->GetControllerName(Names, Controller, nullptr, English, &Name), EFI_SUCCESS);
  EXPECT_FALSE(std::u16string(Name).empty());

  // Starts at a value that is not the expected answer, so the check for None proves that
  // SetOptions wrote the result.
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionMaximum;
  EXPECT_EQ(Config->SetOptions(Config, Controller, nullptr, English, &Action), EFI_SUCCESS);
  EXPECT_EQ(Action, EfiDriverConfigurationActionNone);
  EXPECT_EQ(Config->OptionsValid(Config, Controller, nullptr), EFI_SUCCESS);
  // Safe defaults are accepted and custom defaults refused, so a caller cannot count on more than
  // the first kind.
  EXPECT_EQ(Config->ForceDefaults(Config, Controller, nullptr, EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS, &Action),
            EFI_SUCCESS);
  EXPECT_EQ(Config->ForceDefaults(Config, Controller, nullptr, EFI_DRIVER_CONFIGURATION_CUSTOM_DEFAULTS, &Action),
            EFI_UNSUPPORTED);

  // The first pixel survives the pattern test.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Machine_->Graphics().Protocol();
  // The pixel's fields run blue, green, red, reserved, so Mark has red 3. Seen starts at zero, and
  // the later check for 3 can pass only if the pixel was read back from the screen.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Mark{1, 2, 3, 0}, Seen{};
  ASSERT_EQ(Gop->Blt(Gop, &Mark, EfiBltVideoFill, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  // A non-null start value, so the later check for null shows that RunDiagnostics cleared the
  // pointer on success. It is not dereferenced.
  EFI_GUID *Error = reinterpret_cast<EFI_GUID *>(1);
  UINTN Size = 0;
  CHAR16 *Text = nullptr;
  ASSERT_EQ(
      Diag->RunDiagnostics(Diag, Controller, nullptr, EfiDriverDiagnosticTypeStandard, English, &Error, &Size, &Text),
      EFI_SUCCESS);
  EXPECT_EQ(Error, nullptr);
  ASSERT_NE(Text, nullptr);
  // The size is in bytes and includes the terminator: a text of 4 characters would give (4 + 1) *
  // 2 = 10.
  EXPECT_EQ(Size, (std::u16string(Text).size() + 1) * sizeof(CHAR16));
  // The caller owns the text after a successful run. The refused runs below pass the same variable
  // again, but their result is neither read nor freed.
  BS->FreePool(Text);
  ASSERT_EQ(Gop->Blt(Gop, &Seen, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(Seen.Red, 3);
  EXPECT_EQ(Diag->RunDiagnostics(Diag, Controller, nullptr, EfiDriverDiagnosticTypeManufacturing, English, &Error,
                                 &Size, &Text),
            EFI_UNSUPPORTED);

  // Not the managed controller, a child, or an unknown language: refused.
  EFI_HANDLE Other = Machine_->Display().ImageHandle();
  // Other is the driver's own image handle: a real handle in the database, but not the controller
  // the driver manages. It is tried once as the controller and once as the child.
  EXPECT_EQ(Names->GetControllerName(Names, Other, nullptr, English, &Name), EFI_UNSUPPORTED);
  EXPECT_EQ(Names->GetControllerName(Names, Controller, Other, English, &Name), EFI_UNSUPPORTED);
  EXPECT_EQ(Names->GetControllerName(Names, Controller, nullptr, French, &Name), EFI_UNSUPPORTED);
  EXPECT_EQ(Config->OptionsValid(Config, Other, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Diag->RunDiagnostics(Diag, Other, nullptr, EfiDriverDiagnosticTypeStandard, English, &Error, &Size, &Text),
            EFI_UNSUPPORTED);
  // After a disconnect the driver manages nothing.
  ASSERT_EQ(BS->DisconnectController(Controller, Driver, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Config->OptionsValid(Config, Controller, nullptr), EFI_UNSUPPORTED);
}

// Both forms of configuration and diagnostics through one set of calls:
// each row names its protocols and the one language it speaks.
struct Forms {
  const char *What;
  EFI_GUID *Configuration;
  EFI_GUID *Diagnostics;
  const char *Speaks;
  // Holds the code that the other form speaks, so a row also shows that the two forms do not
  // accept each other's codes.
  const char *Refuses;
};

// The older and current protocols are distinct types with the same member names, hence a template
// and not a common base. A failing ASSERT leaves only this function, so the caller still goes on
// to its next row.
template <typename Config, typename Diag>
void ExerciseForms(EFI_BOOT_SERVICES *BS, EFI_HANDLE Driver, EFI_HANDLE Controller, const Forms &Row) {
  SCOPED_TRACE(Row.What);
  Config *Cfg = nullptr;
  Diag *Dg = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Driver, Row.Configuration, reinterpret_cast<VOID **>(&Cfg)), EFI_SUCCESS);
  ASSERT_EQ(BS->HandleProtocol(Driver, Row.Diagnostics, reinterpret_cast<VOID **>(&Dg)), EFI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(Cfg->SupportedLanguages), Row.Speaks);
  EXPECT_STREQ(reinterpret_cast<char *>(Dg->SupportedLanguages), Row.Speaks);
  // The protocols take non-const CHAR8 pointers, so the codes are copied into strings that are
  // writable and live until the last call.
  std::string Speaks = Row.Speaks, Refuses = Row.Refuses;
  CHAR8 *Good = reinterpret_cast<CHAR8 *>(Speaks.data());
  CHAR8 *Bad = reinterpret_cast<CHAR8 *>(Refuses.data());

  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionMaximum;
  EXPECT_EQ(Cfg->SetOptions(Cfg, Controller, nullptr, Good, &Action), EFI_SUCCESS);
  EXPECT_EQ(Action, EfiDriverConfigurationActionNone);
  EXPECT_EQ(Cfg->SetOptions(Cfg, Controller, nullptr, Bad, &Action), EFI_UNSUPPORTED);
  // With the language accepted, the missing output pointer is the only thing wrong, which ties
  // EFI_INVALID_PARAMETER to it.
  EXPECT_EQ(Cfg->SetOptions(Cfg, Controller, nullptr, Good, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cfg->OptionsValid(Cfg, Controller, nullptr), EFI_SUCCESS);
  // The driver's handle stands in as a controller it does not manage.
  EXPECT_EQ(Cfg->OptionsValid(Cfg, Driver, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Cfg->ForceDefaults(Cfg, Controller, nullptr, EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS, &Action), EFI_SUCCESS);
  EXPECT_EQ(Cfg->ForceDefaults(Cfg, Controller, nullptr, EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS, &Action),
            EFI_UNSUPPORTED);

  EFI_GUID *Error = reinterpret_cast<EFI_GUID *>(1);
  UINTN Size = 0;
  CHAR16 *Text = nullptr;
  // Error starts non-null and Text null, so the checks below show that both were written by a
  // successful run.
  ASSERT_EQ(Dg->RunDiagnostics(Dg, Controller, nullptr, EfiDriverDiagnosticTypeStandard, Good, &Error, &Size, &Text),
            EFI_SUCCESS);
  EXPECT_EQ(Error, nullptr);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Size, (std::u16string(Text).size() + 1) * sizeof(CHAR16));
  BS->FreePool(Text);
  EXPECT_EQ(Dg->RunDiagnostics(Dg, Controller, nullptr, EfiDriverDiagnosticTypeStandard, Bad, &Error, &Size, &Text),
            EFI_UNSUPPORTED);
  // Here the driver's handle is passed as the child: the controller is right, but a request about
  // a child is refused.
  EXPECT_EQ(Dg->RunDiagnostics(Dg, Controller, Driver, EfiDriverDiagnosticTypeStandard, Good, &Error, &Size, &Text),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Dg->RunDiagnostics(Dg, Controller, nullptr, EfiDriverDiagnosticTypeStandard, Good, nullptr, &Size, &Text),
            EFI_INVALID_PARAMETER);
}

// The older protocols use the three-letter code "eng" and the current ones the two-letter "en".
// Each row offers the other's code as the one to refuse, so a driver that took both codes in
// either form would fail.
TEST_F(SampleDriverTest, OlderAndCurrentConfigurationAndDiagnosticsEachSpeakTheirOwnLanguageCode) {
  ExerciseForms<EFI_DRIVER_CONFIGURATION_PROTOCOL, EFI_DRIVER_DIAGNOSTICS_PROTOCOL>(
      BS, Driver, Controller,
      {"older", &gEfiDriverConfigurationProtocolGuid, &gEfiDriverDiagnosticsProtocolGuid, "eng", "en"});
  ExerciseForms<EFI_DRIVER_CONFIGURATION2_PROTOCOL, EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>(
      BS, Driver, Controller,
      {"current", &gEfiDriverConfiguration2ProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid, "en", "eng"});

  // The older component name names the same driver and controller.
  auto *Older = Get<EFI_COMPONENT_NAME_PROTOCOL>(&gEfiComponentNameProtocolGuid);
  auto *Newer = Get<EFI_COMPONENT_NAME2_PROTOCOL>(&gEfiComponentName2ProtocolGuid);
  CHAR8 Eng[4] = "eng";
  CHAR16 *OlderName = nullptr, *NewerName = nullptr;
  ASSERT_EQ(Older->GetControllerName(Older, Controller, nullptr, Eng, &OlderName), EFI_SUCCESS);
  ASSERT_EQ(Newer->GetControllerName(Newer, Controller, nullptr, English, &NewerName), EFI_SUCCESS);
  // Wrapping both pointers in strings compares the text; the two protocols may keep their names at
  // different addresses.
  EXPECT_EQ(std::u16string(OlderName), std::u16string(NewerName));
  EXPECT_EQ(Older->GetControllerName(Older, Controller, nullptr, English, &OlderName), EFI_UNSUPPORTED);
}

}  // namespace
