// connect, disconnect, reconnect, the console variables, and the listings
// (devices, devtree, drivers, dh, openinfo, unload) on the sample bus.
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <gmock/gmock.h>

#include <vector>

#include "Driver1Fixture.h"
#include "UefiShellDriver1CommandsLib.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace Driver1Test {
namespace {

using Bytes = std::vector<UINT8>;

// Drives connect, disconnect, reconnect and the listing commands over the sample bus and checks
// status, output and the number of children left. The bus starts connected with two children, so a
// test of connecting disconnects it first and then watches the children come back. PathOf gives
// raw path bytes that tests cut or extend before handing them to a console variable or to
// ConnectAlongDevicePath. Other tests install handles of their own, some linked through open
// records, and remove them at the end, since the commands read the handle database as it stands.
Bytes PathOf(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  return Bytes(Start, Start + GetDevicePathSize(Path));
}

// Console variables are non-volatile, as the machine's own are: a write with
// other attributes would be refused.
void SetConsoleVariable(const char16_t *Name, const Bytes &Value) {
  // An empty Value would delete the variable instead of storing it. ASSERT_EQ returns from this
  // helper alone, so the caller goes on after a failed write.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                             Value.size(), const_cast<UINT8 *>(Value.data())),
            EFI_SUCCESS);
}

class ConnectTest : public Driver1CommandTest {};

// A console variable an operating system wrote badly fails alone: it is
// read no further than its bytes, and the others are still connected.
TEST_F(ConnectTest, ConsoleVariablesAreCheckedBeforeTheyAreWalked) {
  const Bytes Bus = PathOf(Samples.Bus());
  // The last four bytes are the end node, so Node is the bus path without its end.
  const Bytes Node = Bytes(Bus.begin(), Bus.end() - 4);
  // The second value, for example, claims 0x40, or 64, bytes for a node in a value of just 8. Two
  // rows begin with the bus's real path, so connecting before checking would bring back its
  // children.
  const struct {
    const char *Name;
    Bytes Value;
  } Broken[] = {
      {"node shorter than its header", {0x01, 0x04, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
      {"node past the value", {0x01, 0x04, 0x40, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
      {"no end node", Node},
      {"bytes after the end node",
       [&] {
         Bytes Value = Bus;
         Value.push_back(0);
         return Value;
       }()},
      {"a lone byte", {0x01}},
  };
  ASSERT_EQ(RunStatus(u"disconnect " + Typed(Samples.Bus())), u"0x0") << Output();
  ASSERT_TRUE(Samples.Children().empty());
  for (const auto &Case : Broken) {
    SetConsoleVariable(u"ConIn", Case.Value);
    EXPECT_EQ(ConnectConsoleVariable(u"ConIn"), EFI_VOLUME_CORRUPTED) << Case.Name;
  }
  EXPECT_TRUE(Samples.Children().empty());
  SetConsoleVariable(u"ConOut", Bus);
  // ConIn still holds the lone byte, so it fails and makes the status 0x7, while the good ConOut
  // is connected all the same.
  EXPECT_EQ(RunStatus(u"connect -c"), u"0x7") << Output();
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Samples.Children().size(), 2u) << "ConOut names the bus, which must be connected";
}

// A path whose deepest handle does not change after its connection is
// given up at once instead of being tried for ever.
TEST_F(ConnectTest, ConnectAlongAPathStopsWhenItGetsNoDeeper) {
  Bytes Path = PathOf(Samples.Bus());
  const Bytes Unknown = {0x01, 0x05, 0x08, 0x00, 0x07, 0x00, 0x00, 0x00};  // Ctrl(7): no such child
  // Inserting four bytes from the end keeps the end node last, so the path stays well formed and
  // just its target is missing.
  Path.insert(Path.end() - 4, Unknown.begin(), Unknown.end());
  ASSERT_EQ(RunStatus(u"disconnect " + Typed(Samples.Bus())), u"0x0");
  EXPECT_EQ(ConnectAlongDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())), EFI_NOT_FOUND);
  EXPECT_EQ(Samples.Children().size(), 2u) << "the first pass connects the bus";
  EXPECT_EQ(ConnectAlongDevicePath(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConnectTest, ArgumentErrorsChangeNothing) {
  const std::u16string Bus = Typed(Samples.Bus());
  const std::u16string Child = Typed(Samples.Children()[0]);
  // The rows also fix which command speaks. A bare reconnect passes its own parser and fails in
  // disconnect, whose name heads the message; -nc and -c are missing from reconnect's option
  // table, so it refuses them itself before disconnecting anything.
  const struct {
    std::u16string Line;
    std::string Message;
  } Cases[] = {
      {u"connect -r 1 2", "connect: Too many arguments"},
      {u"connect -c 1", "connect: Too many arguments"},
      {u"connect -r -c", "connect: Too many arguments"},
      {u"connect 1 2 3", "connect: Too many arguments"},
      {u"connect zz", "connect: Handle - 'zz' not found"},
      {u"connect " + Bus + u" " + Child, "connect: Handle - '" + ShellTest::Narrow(Child) + "' not found"},
      {u"connect -x", "connect: Unknown flag - '-x'"},
      {u"disconnect", "disconnect: Too few arguments"},
      {u"disconnect -nc", "disconnect: Too few arguments"},
      {u"disconnect 1 2 3 4", "disconnect: Too many arguments"},
      {u"disconnect -r 1", "disconnect: Too many arguments"},
      {u"disconnect " + Bus + u" " + Bus,
       "disconnect: Handle [" + Number(Samples.Bus()) + "] is not a valid driver handle"},
      {u"disconnect 0xFFF", "disconnect: Handle - '0xFFF' not found"},
      {u"reconnect", "disconnect: Too few arguments"},
      {u"reconnect -nc", "reconnect: Unknown flag - '-nc'"},
      {u"reconnect -c", "reconnect: Unknown flag - '-c'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    // Counted after each line, so a command that disconnects before it has checked all its
    // arguments is caught at the line that did it.
    EXPECT_EQ(Samples.Children().size(), 2u) << ShellTest::Narrow(Case.Line);
  }
  // The child handle is reconnect's only: connect alone never takes three.
  EXPECT_FALSE(gInReconnect);
}

TEST_F(ConnectTest, DisconnectAndReconnectOneChild) {
  const std::string Bus = Number(Samples.Bus());
  const std::string Driver = Number(Samples.DriverImage());
  const std::string Child = Number(Samples.Children()[0]);
  EXPECT_EQ(RunStatus(u"disconnect " + Typed(Samples.Bus()) + u" " + Typed(Samples.DriverImage()) + u" " +
                      Typed(Samples.Children()[0])),
            u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Disconnect - (" + Bus + "," + Driver + "," + Child + ") Result Success."));
  EXPECT_EQ(Samples.Children().size(), 1u);
  // Without a child handle the remaining child is disconnected as well, shown by 00, and the
  // connect half then brings back both.
  EXPECT_EQ(RunStatus(u"reconnect " + Typed(Samples.Bus()) + u" " + Typed(Samples.DriverImage())), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Disconnect - (" + Bus + "," + Driver + ",00) Result Success."));
  EXPECT_THAT(Output(), HasSubstr("Connect - Handle [" + Bus + "] Result Success."));
  EXPECT_EQ(Samples.Children().size(), 2u);
  // With both handles the result is printed even when nothing changed.
  EXPECT_EQ(RunStatus(u"connect " + Typed(Samples.Bus()) + u" " + Typed(Samples.DriverImage())), u"0x7");
  EXPECT_THAT(Output(), HasSubstr("Connect - Handle [" + Bus + "] Result "));
  EXPECT_THAT(Output(), HasSubstr("Connect No drivers could be connected."));
}

TEST_F(ConnectTest, ListingsShowTheBusItsChildrenAndItsDriver) {
  const std::string Bus = Number(Samples.Bus());
  const std::string Child0 = Number(Samples.Children()[0]);
  const std::string Child1 = Number(Samples.Children()[1]);
  const std::string Driver = Number(Samples.DriverImage());
  EXPECT_EQ(RunStatus(u"devtree " + Typed(Samples.Bus())), u"0x0");
  EXPECT_EQ(Output(), " Ctrl[" + Bus + "] Zel Sample Bus\n   Ctrl[" + Child0 + "] Zel Sample Device 0\n   Ctrl[" +
                          Child1 + "] Zel Sample Device 1\n");
  EXPECT_EQ(RunStatus(u"devtree -d " + Typed(Samples.Children()[1])), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("/Ctrl(0x1)"));
  EXPECT_EQ(RunStatus(u"devtree " + Typed(Samples.DriverImage())), u"0x0");
  EXPECT_EQ(Output(), "");
  // Number pads to two digits, but the -sfo tables do not: handle 0A appears as A, while 1F stays
  // as it is.
  auto Hex = [](const std::string &Text) { return Text[0] == '0' ? Text.substr(1) : Text; };
  EXPECT_EQ(RunStatus(u"devices -sfo"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("ShellCommand,\"devices\""));
  // The three counts are parents, drivers and children: 0, 1 and 2 for the bus, then 1, 0 and 0
  // for a child.
  EXPECT_THAT(Output(),
              HasSubstr("DevicesInfo,\"" + Hex(Bus) + "\",\"R\",\"Y\",\"Y\",\"0\",\"1\",\"2\",\"Zel Sample Bus\""));
  EXPECT_THAT(Output(), HasSubstr("DevicesInfo,\"" + Hex(Child1) +
                                  "\",\"D\",\"N\",\"N\",\"1\",\"0\",\"0\",\"Zel Sample Device 1\""));
  EXPECT_EQ(RunStatus(u"drivers -sfo"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("DriversInfo,\"" + Hex(Driver) +
                                  "\",\"21\",\"B\",\"Y\",\"Y\",\"1\",\"2\","
                                  "\"Zel Sample Bus Driver\""));
  EXPECT_EQ(RunStatus(u"dh -d " + Typed(Samples.Bus())), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("   Controller Name    : Zel Sample Bus\n"));
  EXPECT_THAT(Output(), HasSubstr("     Drv[" + Driver + "]          : Zel Sample Bus Driver\n"));
  EXPECT_THAT(Output(), HasSubstr("     Child[" + Child1 + "]        : Zel Sample Device 1\n"));
  EXPECT_EQ(RunStatus(u"dh -d " + Typed(Samples.DriverImage())), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("   Driver Version     : 00000021\n   Driver Type        : Bus\n"));
  EXPECT_THAT(Output(), HasSubstr("     Ctrl[" + Bus + "]         : Zel Sample Bus\n"));
  EXPECT_EQ(RunStatus(u"dh -sfo " + Typed(Samples.Bus())), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("HandleInfo, DriverName, ControllerName, " + Bus + ", DevPath, "));
  EXPECT_EQ(RunStatus(u"dh -p NoSuchProtocol"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("Protocol ID 'NoSuchProtocol' could not be identified."));
  EXPECT_EQ(RunStatus(u"openinfo " + Typed(Samples.Bus())), u"0x0");
  // The bus lists its driver once as its manager, with Ctrl naming the bus, and again for child 0,
  // with Ctrl naming the child.
  EXPECT_THAT(Output(),
              HasSubstr("  Drv[" + Driver + "] Ctrl[" + Bus + "] Cnt(01) Driver    Image(Zel Sample Bus Driver)"));
  EXPECT_THAT(Output(),
              HasSubstr("  Drv[" + Driver + "] Ctrl[" + Child0 + "] Cnt(01) Child     Image(Zel Sample Bus Driver)"));
}

// A controller whose name nothing can give (no component name, no device
// path) shows as <Unknown>, and the view goes on.
TEST_F(ConnectTest, DhShowsUnknownNamesAndGoesOn) {
  static EFI_GUID kMarker = {0x5A454C44, 0x6831, 0x4E61, {0x6D, 0x65, 0x6C, 0x65, 0x73, 0x73, 0x00, 0x01}};
  static UINT8 Marker = 0;
  EFI_HANDLE Nameless = nullptr;
  // A handle lives only as long as it has an interface, so the marker gives it existence without
  // giving it a name or a path.
  ASSERT_EQ(gBS->InstallProtocolInterface(&Nameless, &kMarker, EFI_NATIVE_INTERFACE, &Marker), EFI_SUCCESS);
  VOID *Path = nullptr;
  // Opening the bus's path on behalf of Nameless records it as a child of the bus, with the sample
  // driver as the agent; no driver has to create the child.
  ASSERT_EQ(gBS->OpenProtocol(Samples.Bus(), &gEfiDevicePathProtocolGuid, &Path, Samples.DriverImage(), Nameless,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  EXPECT_EQ(RunStatus(u"dh -d " + Typed(Nameless)), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("   Controller Name    : <Unknown>\n   Device Path        : <None>\n"));
  EXPECT_THAT(Output(), HasSubstr("     Parent[" + Number(Samples.Bus()) + "]       : Zel Sample Bus\n"));
  EXPECT_EQ(RunStatus(u"dh -d " + Typed(Samples.Bus())), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("     Child[" + Number(Nameless) + "]        : <Unknown>\n"));
  EXPECT_THAT(Output(), HasSubstr("     Child[" + Number(Samples.Children()[1]) + "]        : Zel Sample Device 1\n"));
  // The close must name the same agent and controller as the open. It takes the record off the bus
  // before the nameless handle goes, so that the bus does not refer to a handle that is gone.
  gBS->CloseProtocol(Samples.Bus(), &gEfiDevicePathProtocolGuid, Samples.DriverImage(), Nameless);
  gBS->UninstallProtocolInterface(Nameless, &kMarker, &Marker);
}

// devtree finds every root among the live handles, also those numbered
// after a handle that has gone.
TEST_F(ConnectTest, DevTreeKeepsTheRootsAfterAGoneHandle) {
  static const UINT8 First[] = {0x01, 0x04, 0x14, 0x00, 1,  2,  3,  4,  5,    6,    7,    8,
                                9,    10,   11,   12,   13, 14, 15, 16, 0x7F, 0xFF, 0x04, 0x00};
  static const UINT8 Second[] = {0x01, 0x04, 0x14, 0x00, 2,  2,  3,  4,  5,    6,    7,    8,
                                 9,    10,   11,   12,   13, 14, 15, 16, 0x7F, 0xFF, 0x04, 0x00};
  EFI_HANDLE Gone = nullptr;
  EFI_HANDLE Later = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Gone, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, (VOID *)First),
            EFI_SUCCESS);
  // Running devtree between the installs lets the shell number Gone before Later exists, so Later
  // gets a number after it.
  ASSERT_EQ(RunStatus(u"devtree"), u"0x0");
  ASSERT_EQ(gBS->InstallProtocolInterface(&Later, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, (VOID *)Second),
            EFI_SUCCESS);
  ASSERT_EQ(RunStatus(u"devtree"), u"0x0");
  const std::string LaterLine = "Ctrl[" + Number(Later) + "] VenHw(";
  ASSERT_THAT(Output(), HasSubstr(LaterLine));
  // This is Gone's one interface, so the handle goes with it and leaves a gap before Later in the
  // shell's numbering.
  ASSERT_EQ(gBS->UninstallProtocolInterface(Gone, &gEfiDevicePathProtocolGuid, (VOID *)First), EFI_SUCCESS);
  EXPECT_EQ(RunStatus(u"devtree"), u"0x0");
  EXPECT_THAT(Output(), HasSubstr(LaterLine));
  EXPECT_THAT(Output(), HasSubstr("Ctrl[" + Number(Samples.Bus()) + "] Zel Sample Bus"));
  gBS->UninstallProtocolInterface(Later, &gEfiDevicePathProtocolGuid, (VOID *)Second);
}

// Two controllers that a driver made children of each other: the tree
// shows each once instead of descending for ever.
TEST_F(ConnectTest, DevTreeEntersNoControllerTwiceOnOneBranch) {
  static EFI_GUID kMarker = {0x5A454C44, 0x6C6F, 0x6F70, {0x65, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  static UINT8 Markers[2] = {};
  EFI_HANDLE Pair[2] = {nullptr, nullptr};
  for (int Index = 0; Index < 2; Index++) {
    ASSERT_EQ(gBS->InstallProtocolInterface(&Pair[Index], &kMarker, EFI_NATIVE_INTERFACE, &Markers[Index]),
              EFI_SUCCESS);
  }
  EFI_HANDLE Driver = Samples.DriverImage();
  for (int Index = 0; Index < 2; Index++) {
    VOID *Interface = nullptr;
    // This record makes the driver the manager of the controller; the next one names the other
    // handle as its child.
    ASSERT_EQ(gBS->OpenProtocol(Pair[Index], &kMarker, &Interface, Driver, Pair[Index], EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
    // 1 - Index is the other of the two: handle 0 gets child 1, and handle 1 gets child 0, which
    // closes the loop.
    ASSERT_EQ(gBS->OpenProtocol(Pair[Index], &kMarker, &Interface, Driver, Pair[1 - Index],
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
              EFI_SUCCESS);
  }
  EXPECT_EQ(RunStatus(u"devtree " + Typed(Pair[0])), u"0x0");
  // Starting at the first, the walk goes down to the second and finds the first again, which it
  // must not enter. The exact comparison rules out a third line.
  EXPECT_EQ(Output(), " Ctrl[" + Number(Pair[0]) + "] Unknown\n   Ctrl[" + Number(Pair[1]) + "] Unknown\n");
  // Open records are closed before the interface is removed, since an uninstall can be refused
  // while a driver still holds the interface.
  for (int Index = 0; Index < 2; Index++) {
    gBS->CloseProtocol(Pair[Index], &kMarker, Driver, Pair[1 - Index]);
    gBS->CloseProtocol(Pair[Index], &kMarker, Driver, Pair[Index]);
    gBS->UninstallProtocolInterface(Pair[Index], &kMarker, &Markers[Index]);
  }
}

TEST_F(ConnectTest, UnloadAsksAndReportsAnImageWithoutUnload) {
  const std::u16string Driver = Typed(Samples.DriverImage());
  // x is no answer, so the prompt has to read on to n. Were x taken as a no, the n would stay
  // queued and answer the second unload in place of y.
  Machine.Machine().Console().PushKey({SCAN_NULL, u'x', 0});
  Machine.Machine().Console().PushKey({SCAN_NULL, u'n', 0});
  EXPECT_EQ(RunStatus(u"unload " + Driver), u"0x0");
  EXPECT_THAT(Output(), HasSubstr("Unload - Handle [" + Number(Samples.DriverImage()) + "].  [y/n]?"));
  // No Result text means that the unload was not tried after n, and declining counts as success.
  EXPECT_THAT(Output(), Not(HasSubstr("Result")));
  Machine.Machine().Console().PushKey({SCAN_NULL, u'y', 0});
  EXPECT_EQ(RunStatus(u"unload " + Driver), u"0xE");
  EXPECT_THAT(Output(), HasSubstr("Unload - Handle [" + Number(Samples.DriverImage()) + "] Result Unsupported."));
  // With -n there is no question, so no key is queued. The bus is a controller, not an image,
  // hence the Invalid Parameter.
  EXPECT_EQ(RunStatus(u"unload -n " + Typed(Samples.Bus())), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("Result Invalid Parameter."));
  EXPECT_EQ(RunStatus(u"unload"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("unload: Too few arguments"));
  EXPECT_EQ(Samples.Children().size(), 2u);
}

}  // namespace
}  // namespace Driver1Test
