// The table globals both service-table libraries capture, and the reports
// their checks make. The runtime-services library is tested here too: its
// constructor runs right after this one in every image.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::ContainsRegex;

// The tests call the constructors directly, so these declarations must match the definitions in
// the two libraries.
EFI_STATUS EFIAPI UefiBootServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiRuntimeServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// No constructor is called here: building the machine must already have run them.
TEST(ServiceTables, TheConstructorsCaptureTheImageAndItsTables) {
  FirmwareTestMachine Machine;
  EXPECT_EQ(gImageHandle, Machine.ImageHandle());
  EXPECT_EQ(gST, Machine.SystemTable());
  EXPECT_EQ(gBS, Machine.Machine().BootServices());
  EXPECT_EQ(gRT, Machine.Machine().RuntimeServices());
}

// Each case withholds one value and expects the report to name the global that stayed null.
TEST(ServiceTables, AMissingHandleOrTableIsReportedInItsOwnWords) {
  struct Case {
    const char *Name;
    std::function<void(FirmwareTestMachine &, EFI_SYSTEM_TABLE &)> Construct;
    const char *Report;
  };
  const Case Cases[] = {
      {"image handle",
       [](FirmwareTestMachine &Machine, EFI_SYSTEM_TABLE &) {
         // The handle is checked before the system table is stored, so this stops at the first
         // assertion.
         UefiBootServicesTableLibConstructor(nullptr, Machine.SystemTable());
       },
       "gImageHandle != ((void *) 0)"},
      {"boot services",
       [](FirmwareTestMachine &Machine, EFI_SYSTEM_TABLE &Table) {
         Table.BootServices = nullptr;
         UefiBootServicesTableLibConstructor(Machine.ImageHandle(), &Table);
       },
       "gBS != ((void *) 0)"},
      {"runtime services",
       [](FirmwareTestMachine &, EFI_SYSTEM_TABLE &Table) {
         Table.RuntimeServices = nullptr;
         // The null handle plays no part here: the expected report names gRT alone.
         UefiRuntimeServicesTableLibConstructor(nullptr, &Table);
       },
       "gRT != ((void *) 0)"},
  };
  for (const Case &Missing : Cases) {
    // A new machine for each case, because the constructors overwrite the globals that the
    // previous case left behind.
    FirmwareTestMachine Machine;
    // The cases clear fields in this copy, so the machine's own system table stays whole.
    EFI_SYSTEM_TABLE Table = *Machine.SystemTable();
    std::string Report = Machine.ExpectStop([&] { Missing.Construct(Machine, Table); });
    // The pattern accepts any line number, so edits to the libraries do not break it, but it fixes
    // the module name and the end of the source file name.
    EXPECT_THAT(Report, ContainsRegex(R"(^ASSERT \[UefiBootServicesTableLibTests\] .*TableLib\.cpp\([0-9]+\): )"))
        << Missing.Name;
    // The ending must match exactly, with the null constant in its expanded form, so rewording the
    // assertion macro's output fails here.
    EXPECT_THAT(Report, ::testing::EndsWith(std::string("): ") + Missing.Report + "\r\n")) << Missing.Name;
  }
}
