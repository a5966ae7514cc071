// A machine with the shell's own protocols up, as start-up leaves them
// before the prompt: string package, shell-parameters and shell protocols,
// the environment mirror, an empty command history and two folder volumes
// mapped as FS0: and FS1:. Keys are typed with the headless key-script
// language; the screen model shows what the console got.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/Serial.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleLogger.h"
#include "FileHandleWrappers.h"
#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellCoreFixture/ShellCoreFixture.h"
#include "ShellProtocol.h"

namespace {

constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

inline std::u16string U16(const CHAR16 *Text) {
  return Text == nullptr ? std::u16string(u"(null)") : std::u16string(reinterpret_cast<const char16_t *>(Text));
}

using ShellTest::Narrow;

class FileObjectsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    Host::MachineConfig Config;
    Config.Volumes = {Volume0_.String(), Volume1_.String()};
    Machine_ = std::make_unique<Host::TestMachine>(Config);
    // The pool is counted between the library constructors and destructors.
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
    PoolBefore_ = Pool();
    ShellTest::ShellCoreStart Started =
        Core_.Start(*Machine_, {.LibraryConstructors = false, .InitialMappings = false, .CurrentDirectory = nullptr});
    ShellInfoObject.InsertMode = TRUE;
    ASSERT_TRUE(Started) << Started.Message();
    Up_ = true;
  }

  void TearDown() override {
    Core_.Stop();
    RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
    if (!HasFailure()) {
      EXPECT_EQ(Pool(), PoolBefore_) << "pool buffers left behind (by size)";
    }
    if (HasFailure()) {
      std::cerr << "serial log:\n" << Machine_->Machine().Serial().Log() << "\n";
      std::cerr << "screen:\n" << Screen().Text() << "\n";
    }
    Machine_.reset();
    ShellInfoObject = {};
  }

  // The pool buffers charged to in-process code, by size.
  std::map<UINTN, size_t> Pool() { return ShellTest::PoolBySize(*Machine_); }

  // The in-memory environment read again from the store.
  void ReloadEnvironment() {
    DropShellVariableList();
    ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  }

  Host::ConsoleDevice &Console() { return Machine_->Machine().Console(); }
  const Host::ConsoleScreen &Screen() { return Console().Screen(); }
  std::string Row(UINTN Index) { return Screen().RowText(Index); }

  // Queues the keys of a key script (no waits).
  void Type(const std::string &Script) {
    for (const Host::KeyScriptItem &Item : Host::ParseKeyScript(Script)) {
      if (!Item.IsWait) {
        Console().PushKey(Item.Key);
      }
    }
  }

  // Maps FS0: and FS1: to the two volumes and makes FS0:\ current.
  void MapVolumes() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    ASSERT_EQ(Count, 2u);
    ASSERT_EQ(ShellCommandAddMapItem(u"FS0:", DevicePathFromHandle(Handles[0]), 0, FALSE), EFI_SUCCESS);
    ASSERT_EQ(ShellCommandAddMapItem(u"FS1:", DevicePathFromHandle(Handles[1]), 0, FALSE), EFI_SUCCESS);
    gBS->FreePool(Handles);
    ASSERT_EQ(EfiShellSetCurDir(nullptr, u"FS0:\\"), EFI_SUCCESS);
  }

  void MakeFile(const std::string &Relative, const std::string &Text = "x") {
    ShellTest::WriteHostFile(Volume0_ / Relative, Text);
  }
  void MakeDirectory(const std::string &Relative) { std::filesystem::create_directories(Volume0_ / Relative); }
  std::string FileText(const std::string &Relative) { return ShellTest::ReadHostFile(Volume0_ / Relative); }

  void AddHistory(const std::u16string &Line) {
    auto *Entry = static_cast<BUFFER_LIST_ENTRY *>(AllocateZeroPool(sizeof(BUFFER_LIST_ENTRY)));
    ASSERT_NE(Entry, nullptr);
    Entry->Buffer = AllocateCopyPool((Line.size() + 1) * sizeof(CHAR16), Line.c_str());
    InsertNodeAtTail(&ShellInfoObject.CommandHistory.Link, &Entry->Link);
  }
  std::vector<std::u16string> History() {
    std::vector<std::u16string> Lines;
    LIST_ENTRY *Head = &ShellInfoObject.CommandHistory.Link;
    for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      Lines.push_back(U16(static_cast<CHAR16 *>(reinterpret_cast<BUFFER_LIST_ENTRY *>(Link)->Buffer)));
    }
    return Lines;
  }

  // Puts the cursor at (Column, Row) as a prompt would leave it.
  void CursorAt(UINTN Column, UINTN RowIndex) { gST->ConOut->SetCursorPosition(gST->ConOut, Column, RowIndex); }

  struct ReadResult {
    EFI_STATUS Status;
    UINTN Size;
    std::u16string Line;
  };
  // One read of the line editor into a buffer of BufferSize bytes.
  ReadResult ReadLine(UINTN BufferSize = 1024) {
    std::vector<CHAR16> Buffer(BufferSize / sizeof(CHAR16) + 1, 0x5A5A);
    Buffer.back() = 0x5A5A;
    ReadResult Result{};
    Result.Size = BufferSize;
    Result.Status = gStdInFile.Read(&gStdInFile, &Result.Size, Buffer.data());
    if (!EFI_ERROR(Result.Status)) {
      Result.Line.assign(reinterpret_cast<const char16_t *>(Buffer.data()), Result.Size / sizeof(CHAR16));
    }
    EXPECT_EQ(Buffer.back(), 0x5A5A) << "the editor wrote past the buffer";
    return Result;
  }

  Host::TestFolder Volume0_{"zel-c-fs0"};
  Host::TestFolder Volume1_{"zel-c-fs1"};
  std::unique_ptr<Host::TestMachine> Machine_;
  bool Up_ = false;
  std::map<UINTN, size_t> PoolBefore_;
  ShellTest::ShellCore Core_;
};

}  // namespace
