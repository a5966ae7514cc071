// A fresh headless machine per test with the shell's libraries constructed,
// and helpers that look at the variable store directly.
#pragma once

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Neither constant has runtime access, and tests compare attributes exactly, so an extra bit in
// the store makes them fail.
constexpr UINT32 kNonVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

struct StoredVariable {
  std::u16string Value;  // the data as UCS-2 text, without a terminator added
  UINT32 Atts = 0;
  bool operator==(const StoredVariable &Other) const { return Value == Other.Value && Atts == Other.Atts; }
};

// Keeps just the low byte of each character, which is enough for ASCII names in failure messages.
inline std::string Narrow(const CHAR16 *String) {
  std::u16string Wide = String == nullptr ? u"(null)" : String;
  return std::string(Wide.begin(), Wide.end());
}

// Lets a test see every call that deletes a non-volatile variable.
struct PersistentDeleteWatch {
  // The state is static because the services table holds a plain function pointer with no context
  // argument, so there can be one watch at a time.
  static inline EFI_SET_VARIABLE Original = nullptr;
  static inline EFI_GET_VARIABLE Get = nullptr;
  static inline UINTN Count = 0;
  static EFI_STATUS EFIAPI SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, UINTN Size, VOID *Data) {
    // A write of size 0 is a delete. The attributes have to be read before the call is passed on,
    // since they are gone afterwards.
    if (Size == 0) {
      UINT32 Existing = 0;
      UINTN ExistingSize = 0;
      // The empty probe answers EFI_BUFFER_TOO_SMALL for a variable that exists and reports its
      // size; the second read then has room to succeed and return the attributes.
      if (Get(Name, Guid, &Existing, &ExistingSize, nullptr) == EFI_BUFFER_TOO_SMALL) {
        std::vector<UINT8> Buffer(ExistingSize);
        if (Get(Name, Guid, &Existing, &ExistingSize, Buffer.data()) == EFI_SUCCESS &&
            (Existing & EFI_VARIABLE_NON_VOLATILE) != 0) {
          Count++;
        }
      }
    }
    return Original(Name, Guid, Atts, Size, Data);
  }
};

class EnvVarMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Config is virtual, so it is called here and not in a constructor, where an override would
    // not be reached yet.
    Machine_ = std::make_unique<Host::TestMachine>(Config());
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }
  void TearDown() override {
    // Puts the real service back before the destructors run, in case the test left the watch on;
    // otherwise it does nothing.
    UnwatchPersistentDeletes();
    RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
    if (HasFailure()) {
      std::cerr << "serial log:\n" << Machine_->Machine().Serial().Log() << "\n";
    }
    Machine_.reset();
  }
  virtual Host::MachineConfig Config() { return {}; }

  EFI_RUNTIME_SERVICES *RT() { return Machine_->RuntimeServices(); }
  EFI_BOOT_SERVICES *BS() { return Machine_->BootServices(); }

  void StoreVariable(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Atts, const std::u16string &Value) {
    // The service takes non-const pointers, hence the copy and the casts. The size leaves out the
    // terminator: "fs0:" is stored as 8 bytes.
    EFI_GUID Vendor = Guid;
    ASSERT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(Name.c_str()), &Vendor, Atts, Value.size() * sizeof(CHAR16),
                                const_cast<CHAR16 *>(Value.data())),
              EFI_SUCCESS)
        << Narrow(Name.c_str());
  }

  struct ReadResult {
    EFI_STATUS Status = EFI_NOT_FOUND;
    std::u16string Value;
    UINT32 Atts = 0;
  };
  ReadResult ReadVariable(const std::u16string &Name, const EFI_GUID &Guid) {
    ReadResult Result;
    EFI_GUID Vendor = Guid;
    UINTN Size = 0;
    Result.Status = RT()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &Vendor, &Result.Atts, &Size, nullptr);
    // A missing variable ends here with its error status and an empty Value.
    if (Result.Status != EFI_BUFFER_TOO_SMALL) {
      return Result;
    }
    // The extra element keeps the buffer non-empty and terminated. For 6 bytes it has 4 elements,
    // and Value takes the first 3.
    std::vector<CHAR16> Buffer(Size / sizeof(CHAR16) + 1);
    Result.Status = RT()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &Vendor, &Result.Atts, &Size, Buffer.data());
    Result.Value.assign(Buffer.data(), Size / sizeof(CHAR16));
    return Result;
  }

  // Every variable of one vendor GUID, straight from the store.
  std::map<std::u16string, StoredVariable> VariablesInStore(const EFI_GUID &Guid) {
    std::map<std::u16string, StoredVariable> Found;
    // An empty name asks for the first variable; after that the buffer holds the last name found,
    // from which the search goes on. Names of up to 511 characters fit.
    std::vector<CHAR16> Name(512, 0);
    for (;;) {
      // Reset on each round because the call overwrites Size with the length of the name it
      // returned.
      UINTN Size = Name.size() * sizeof(CHAR16);
      EFI_GUID Vendor;
      EFI_STATUS Status = RT()->GetNextVariableName(&Size, Name.data(), &Vendor);
      if (Status == EFI_NOT_FOUND) {
        break;
      }
      EXPECT_EQ(Status, EFI_SUCCESS);
      // Stops after recording the failure, since repeating a failing call might never reach
      // EFI_NOT_FOUND.
      if (Status != EFI_SUCCESS) {
        break;
      }
      if (CompareGuid(&Vendor, &Guid)) {
        ReadResult Read = ReadVariable(Name.data(), Guid);
        Found[Name.data()] = {Read.Value, Read.Atts};
      }
    }
    return Found;
  }

  // Pair each call with UnwatchPersistentDeletes before watching again: a second call in a row
  // would save the hook as Original, and it would then call itself.
  void WatchPersistentDeletes() {
    PersistentDeleteWatch::Count = 0;
    PersistentDeleteWatch::Original = RT()->SetVariable;
    PersistentDeleteWatch::Get = RT()->GetVariable;
    RT()->SetVariable = PersistentDeleteWatch::SetVariable;
    DeletesOfPersistent_ = 0;
  }
  void UnwatchPersistentDeletes() {
    if (PersistentDeleteWatch::Original != nullptr) {
      // The count reaches the fixture only here, so read DeletesOfPersistent_ after unwatching.
      // Clearing Original makes a later call, such as the one in TearDown, keep that result.
      DeletesOfPersistent_ = PersistentDeleteWatch::Count;
      RT()->SetVariable = PersistentDeleteWatch::Original;
      PersistentDeleteWatch::Original = nullptr;
    }
  }

  // Copies a pool string the caller owns and frees it.
  std::u16string TakePool(CHAR16 *String) {
    if (String == nullptr) {
      return u"(null)";
    }
    std::u16string Copy(String);
    FreePool(String);
    return Copy;
  }

  std::unique_ptr<Host::TestMachine> Machine_;
  UINTN DeletesOfPersistent_ = 0;
};

}  // namespace
