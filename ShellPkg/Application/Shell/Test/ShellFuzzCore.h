// The shell core brought up once for a fuzz target on the fuzz machine: its
// lists, string package, shell-parameters and shell protocols, the shell
// and command libraries and the environment, as start-up makes them.
#pragma once

#include <HostPkg/FuzzMachine.h>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"
}

namespace ShellFuzz {

// True the first time only, so that a target adds its own set-up once.
inline bool SetUpShellCoreOnce() {
  static bool Done = false;
  if (Done) {
    return false;
  }
  Done = true;
  Host::FuzzMachine();
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  InitializeListHead(&ShellInfoObject.OldShellList);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, gImageHandle, ShellStrings, nullptr);
  Host::FuzzCheck(
      !EFI_ERROR(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell)));
  Host::FuzzCheck(!EFI_ERROR(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol)));
  Host::FuzzCheck(!EFI_ERROR(ShellLibInitialize()));
  Host::FuzzCheck(!EFI_ERROR(ShellCommandInitialize()));
  InitShellVariableList();
  return true;
}

}  // namespace ShellFuzz
