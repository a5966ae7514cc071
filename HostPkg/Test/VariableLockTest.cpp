// The machine's variable-lock protocol: installed when the DXE phase ends,
// and from a request on every write of the variable is refused.
#include <HostPkg/Machine.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <HostPkg/Variables.h>

#include <Protocol/VariableLock.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives variable writes, reads and lock requests on test machines and checks which writes a lock
// stops. The fixture tests go through Set, Get and Lock on one machine per test, and a test must
// install the protocol before Lock finds it. The tests then lock a name and vendor pair and try
// writes that hit or miss it. The last test uses no fixture, because it has to run two machines in
// turn on one store file.
constexpr UINT32 NVBS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

EFI_GUID gVendor = {0x1d6a44c3, 0x5b0e, 0x4f8a, {0x9c, 0x21, 0x7e, 0x30, 0xa4, 0x58, 0x6b, 0x12}};
EFI_GUID gOtherVendor = {0x8f2e7d91, 0x33c4, 0x4b6e, {0xa0, 0x5d, 0x19, 0xe7, 0x2c, 0x84, 0xf0, 0x3b}};

class VariableLockTest : public ::testing::Test {
 protected:
  // The size passed is the string's length without a terminator, so an empty Data is a write of
  // size 0, which the service takes as a deletion. The casts only satisfy the firmware signature,
  // which has no const.
  EFI_STATUS Set(const std::u16string &Name, UINT32 Attributes, const std::string &Data, EFI_GUID &Guid = gVendor) {
    return Machine_.Machine().RuntimeServices()->SetVariable(const_cast<CHAR16 *>(Name.c_str()), &Guid, Attributes,
                                                             Data.size(), const_cast<char *>(Data.data()));
  }
  // Any failure, not just a missing variable, reads as "(none)". A value longer than 16 bytes
  // would too, so values checked through here must stay short.
  std::string Get(const std::u16string &Name) {
    char Data[16] = {};
    UINTN Size = sizeof(Data);
    EFI_STATUS Status = Machine_.Machine().RuntimeServices()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &gVendor,
                                                                          nullptr, &Size, Data);
    return Status == EFI_SUCCESS ? std::string(Data, Size) : "(none)";
  }
  // The status is ignored because Protocol starts as null and stays so when nothing is installed,
  // which is what callers test for.
  VARIABLE_LOCK_PROTOCOL *Lock() {
    VARIABLE_LOCK_PROTOCOL *Protocol = nullptr;
    Machine_.BootServices()->LocateProtocol(&gVariableLockProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Protocol));
    return Protocol;
  }
  Host::TestMachine Machine_;
};

TEST_F(VariableLockTest, TheProtocolComesWhenTheDxePhaseEnds) {
  EXPECT_EQ(Lock(), nullptr);
  Machine_.Machine().Variables().InstallLockProtocol();
  Machine_.Machine().Variables().InstallLockProtocol();
  // There is room for two handles so that a second installation would show up in Size instead of
  // failing the call as too small a buffer.
  EFI_HANDLE Handles[2] = {};
  UINTN Size = sizeof(Handles);
  ASSERT_EQ(Machine_.BootServices()->LocateHandle(ByProtocol, &gVariableLockProtocolGuid, nullptr, &Size, Handles),
            EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(EFI_HANDLE)) << "installed once";
}

TEST_F(VariableLockTest, EveryWriteOfALockedVariableIsRefused) {
  Machine_.Machine().Variables().InstallLockProtocol();
  VARIABLE_LOCK_PROTOCOL *Protocol = Lock();
  ASSERT_NE(Protocol, nullptr);
  ASSERT_EQ(Set(u"Setup", NVBS, "old"), EFI_SUCCESS);
  ASSERT_EQ(Protocol->RequestToLock(Protocol, u"Setup", &gVendor), EFI_SUCCESS);
  ASSERT_EQ(Protocol->RequestToLock(Protocol, u"Setup", &gVendor), EFI_SUCCESS) << "a repeated request";
  ASSERT_EQ(Protocol->RequestToLock(Protocol, u"Later", &gVendor), EFI_SUCCESS) << "one that does not exist yet";

  // Each row would be a valid write without the lock or, for "Later", a valid creation. Together
  // they cover replacing, appending, both ways of deleting and creating.
  const struct {
    const char *What;
    std::u16string Name;
    UINT32 Attributes;
    std::string Data;
  } Writes[] = {
      {"a new value", u"Setup", NVBS, "new"},       {"an append", u"Setup", NVBS | EFI_VARIABLE_APPEND_WRITE, "+"},
      {"a deletion by size 0", u"Setup", NVBS, ""}, {"a deletion by attributes 0", u"Setup", 0, ""},
      {"a creation", u"Later", NVBS, "x"},
  };
  for (const auto &Write : Writes) {
    EXPECT_EQ(Set(Write.Name, Write.Attributes, Write.Data), EFI_WRITE_PROTECTED) << Write.What;
  }
  EXPECT_EQ(Get(u"Setup"), "old");
  EXPECT_EQ(Get(u"Later"), "(none)");
  // A lock covers the pair of name and vendor, so sharing one half of it is not enough. "Setup2"
  // below also shows that the name is compared whole and not as a prefix.
  EXPECT_EQ(Set(u"Setup", NVBS, "other", gOtherVendor), EFI_SUCCESS) << "the same name of another vendor";
  EXPECT_EQ(Set(u"Setup2", NVBS, "other"), EFI_SUCCESS) << "another name";
}

TEST_F(VariableLockTest, ARequestNeedsANameAndAVendor) {
  Machine_.Machine().Variables().InstallLockProtocol();
  VARIABLE_LOCK_PROTOCOL *Protocol = Lock();
  ASSERT_NE(Protocol, nullptr);
  EXPECT_EQ(Protocol->RequestToLock(Protocol, nullptr, &gVendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->RequestToLock(Protocol, u"Setup", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->RequestToLock(Protocol, u"", &gVendor), EFI_INVALID_PARAMETER);
  // This write would be refused if one of the bad requests above had locked "Setup" in spite of
  // its error.
  EXPECT_EQ(Set(u"Setup", NVBS, "free"), EFI_SUCCESS);
}

// A lock is this run's; the variable and its value are kept in the store.
TEST(VariableLockStoreTest, ALockEndsWithTheRunAndTheValueStays) {
  Host::TestFolder Folder("zel-variable-lock");
  const std::string Store = (Folder.Path() / "store").string();
  const std::string Data = "kept";
  // The expected status also tells the runs apart: the first creates and locks the variable, the
  // second starts a new machine on the same store and sets no lock.
  for (EFI_STATUS Expected : {EFI_WRITE_PROTECTED, EFI_SUCCESS}) {
    Host::TestMachine Machine({.VariableFile = Store});
    EFI_RUNTIME_SERVICES *Rt = Machine.RuntimeServices();
    CHAR16 Name[] = u"Setup";
    if (Expected == EFI_WRITE_PROTECTED) {
      ASSERT_EQ(Rt->SetVariable(Name, &gVendor, NVBS, Data.size(), const_cast<char *>(Data.data())), EFI_SUCCESS);
      Machine.Machine().Variables().InstallLockProtocol();
      ASSERT_EQ(Machine.Machine().Variables().RequestToLock(Name, &gVendor), EFI_SUCCESS);
    }
    char Read[8] = {};
    UINTN Size = sizeof(Read);
    ASSERT_EQ(Rt->GetVariable(Name, &gVendor, nullptr, &Size, Read), EFI_SUCCESS);
    // In the second run this also shows that the one-byte write refused in the first run never
    // reached the store.
    EXPECT_EQ(std::string(Read, Size), Data);
    EXPECT_EQ(Rt->SetVariable(Name, &gVendor, NVBS, 1, Read), Expected);
  }
}

}  // namespace
