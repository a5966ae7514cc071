// Booting one Boot load option.
#include "InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PerformanceLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/BootHook.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

using Zel::PoolPtr;

namespace {

// Boots one load option from start to finish and leaves the outcome in its Status.
// EfiBootManagerBoot first settles which Boot#### variable stands for the option, then publishes
// that number, prepares the system, loads the file, and starts the image. Two scope objects undo
// the boot's side effects on the returns that follow their construction: one deletes
// "BootCurrent", the other destroys a RAM disk. The remaining functions recognize special options,
// such as the boot manager menu or an automatically created entry.
constexpr EFI_STATUS_CODE_VALUE kReadyToBoot = 0x03051001;
constexpr EFI_STATUS_CODE_VALUE kImageLoad = 0x03058000;
constexpr EFI_STATUS_CODE_VALUE kLoadFailed = 0x03051002;
constexpr EFI_STATUS_CODE_VALUE kImageStart = 0x03058001;
constexpr EFI_STATUS_CODE_VALUE kBootFailed = 0x03051003;
// SetWatchdogTimer counts in seconds, so an image gets five minutes before the platform resets,
// unless it changes the timer or exits boot services.
constexpr UINTN kBootWatchdogSeconds = 300;

VOID ReportProgress(EFI_STATUS_CODE_VALUE Value) {
  if (StatusCodeProgressEnabled()) {
    ReportStatusCodeValue(EFI_PROGRESS_CODE, Value);
  }
}

VOID ReportError(EFI_STATUS_CODE_VALUE Value) {
  if (StatusCodeErrorEnabled()) {
    ReportStatusCodeValue(EFI_ERROR_CODE | EFI_ERROR_MINOR, Value);
  }
}

// Options are equal as the boot path compares them: everything but number,
// type and vendor GUID.
BOOLEAN SameOptionContents(CONST EFI_BOOT_MANAGER_LOAD_OPTION &First, CONST EFI_BOOT_MANAGER_LOAD_OPTION &Second) {
  // The sizes are compared before the data, so CompareMem runs only when First's size holds for
  // both buffers.
  return First.Attributes == Second.Attributes && StrCmp(First.Description, Second.Description) == 0 &&
         BmDevicePathEqual(First.FilePath, Second.FilePath) && First.OptionalDataSize == Second.OptionalDataSize &&
         CompareMem(First.OptionalData, Second.OptionalData, First.OptionalDataSize) == 0;
}

// The hook is optional: without the protocol, or with a NULL Notify, nothing happens.
VOID CallBootHook(VOID) {
  BOOT_HOOK_PROTOCOL *Hook = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gBootHookProtocolGuid, NULL, reinterpret_cast<VOID **>(&Hook))) && Hook != NULL &&
      Hook->Notify != NULL) {
    Hook->Notify(Hook, NULL, 0, 0, 0, 0);
  }
}

// "BootCurrent" names the option only while it boots: every way out of a
// boot deletes it, a failed one too, so no later program mistakes a stale
// value for the option it was started from.
class BootCurrentScope {
 public:
  explicit BootCurrentScope(UINT16 Number) {
    // Without the non-volatile attribute the variable lives in memory only and is gone after a
    // reset. A failed write does not stop the boot.
    BmSetVariableAndReportStatusCodeOnError(u"BootCurrent", &gEfiGlobalVariableGuid,
                                            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                            sizeof(Number), &Number);
  }
  // A copy would delete the variable as soon as the first of the two objects went out of scope.
  BootCurrentScope(const BootCurrentScope &) = delete;
  BootCurrentScope &operator=(const BootCurrentScope &) = delete;
  ~BootCurrentScope() {
    // EFI_NOT_FOUND too is expected: an image that booted another option
    // had it deleted on that option's way back.
    gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid, 0, 0, NULL);
  }
};

// A RAM disk the boot file came from goes when the boot is over.
class RamDiskScope {
 public:
  RamDiskScope() = default;
  RamDiskScope(const RamDiskScope &) = delete;
  RamDiskScope &operator=(const RamDiskScope &) = delete;
  ~RamDiskScope() {
    if (mPath) {
      BmDestroyRamDisk(mPath.Get());
    }
  }
  // Takes ownership of the returned path. If it is NULL, the destructor has nothing to destroy.
  VOID Watch(EFI_DEVICE_PATH_PROTOCOL *FullPath) { mPath.Reset(BmGetRamDiskDevicePath(FullPath)); }

 private:
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> mPath;
};

}  // namespace

BOOLEAN BmIsAutoCreateBootOption(CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  // The size is tested first, so the data is read as a GUID only when it is exactly as long as
  // one.
  return Option->OptionalDataSize == sizeof(EFI_GUID) && Option->OptionalData != NULL &&
         CompareGuid(reinterpret_cast<CONST EFI_GUID *>(Option->OptionalData), &gAutoCreatedBootOptionGuid);
}

// Tries the option's own number first, but accepts it only if the stored variable still has the
// same contents, as that number may since have been given to another option. Otherwise it searches
// all Boot options, and returns LoadOptionNumberUnassigned if none matches.
UINTN BmFindBootOptionVariable(CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  if (Option->OptionNumber != LoadOptionNumberUnassigned) {
    CHAR16 Name[kBmOptionNameLength];
    BmOptionName(Name, LoadOptionTypeBoot, Option->OptionNumber);
    EFI_BOOT_MANAGER_LOAD_OPTION Stored;
    if (!EFI_ERROR(EfiBootManagerLoadOptionFromVariable(Name, &Stored))) {
      BOOLEAN Same = SameOptionContents(*Option, Stored);
      EfiBootManagerFreeLoadOption(&Stored);
      if (Same) {
        return Option->OptionNumber;
      }
    }
  }
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  INTN Index = EfiBootManagerFindLoadOption(Option, Options, Count);
  // The number is copied out here because the array is freed before the return.
  UINTN Number = Index >= 0 ? Options[Index].OptionNumber : LoadOptionNumberUnassigned;
  if (Options != NULL) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
  return Number;
}

// Returns a pointer into Node itself, so it is valid only as long as the node is. The length test
// keeps a truncated node from being read past its end.
CONST EFI_GUID *GetFvFileNameFromNode(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Node) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return NULL;
  }
  return &reinterpret_cast<CONST MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName;
}

BOOLEAN BmIsBootManagerMenuFilePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Volume = NULL;
  // LocateDevicePath moves Remaining past the part that names the firmware volume, leaving the
  // file node to check. A path that names only the volume leaves the end node, which yields no
  // file name and so FALSE.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Volume))) {
    return FALSE;
  }
  CONST EFI_GUID *File = GetFvFileNameFromNode(Remaining);
  return File != NULL && CompareGuid(File, &gBrindleFileGuid);
}

VOID BmPrintDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  PoolPtr<CHAR16> Text(ConvertDevicePathToText(DevicePath, FALSE, FALSE));
  DEBUG((DEBUG_INFO, "%s", Text ? Text.Get() : u"(null)"));
}

VOID EFIAPI EfiBootManagerBoot(IN EFI_BOOT_MANAGER_LOAD_OPTION *BootOption) {
  if (BootOption == NULL) {
    return;
  }
  if (BootOption->FilePath == NULL || BootOption->OptionType != LoadOptionTypeBoot) {
    BootOption->Status = EFI_INVALID_PARAMETER;
    return;
  }

  UINTN Number = BmFindBootOptionVariable(BootOption);
  if (Number == LoadOptionNumberUnassigned) {
    // A temporary boot still gets a Boot#### (outside "BootOrder") so that
    // "BootCurrent" names a real option.
    UINT16 Free;
    EFI_STATUS Status = BmGetFreeOptionNumber(LoadOptionTypeBoot, &Free);
    if (!EFI_ERROR(Status)) {
      UINTN Own = BootOption->OptionNumber;
      // The variable's name comes from OptionNumber, so the option borrows the free number for the
      // write. Its own number returns even if the write fails; the caller's option never shows the
      // temporary one.
      BootOption->OptionNumber = Free;
      Status = EfiBootManagerLoadOptionToVariable(BootOption);
      BootOption->OptionNumber = Own;
    }
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "[Bds] Failed to create Boot#### for a temporary boot - %r!\n", Status));
      BootOption->Status = Status;
      return;
    }
    Number = Free;
  }

  // Number is a real option number by now, either found or newly stored. This object lives until
  // the function returns, so the variable covers loading, running and the boot hook.
  BootCurrentScope Current(static_cast<UINT16>(Number));
  // The menu stops the hotkey service and skips the ready-to-boot signal and controller repair,
  // which are kept for options that really boot something.
  if (BmIsBootManagerMenuFilePath(BootOption->FilePath)) {
    DEBUG((DEBUG_INFO, "[Bds] Booting Boot Manager Menu.\n"));
    EfiBootManagerStopHotkeyService(NULL, NULL);
  } else {
    SignalReadyToBootGroup();
    ReportProgress(kReadyToBoot);
    BmRepairAllControllers();
  }

  // The attempt is measured for this image, by option number.
  const UINT32 Attempt = static_cast<UINT32>(Number);
  if (PerfMeasurementEnabled()) {
    PerfStartGaugeEx(gImageHandle, "BdsAttempt", NULL, 0, Attempt);
  }
  // Passes TRUE only for options whose category bits mark them as boot entries, not applications.
  BmSetMemoryTypeInformationVariable((BootOption->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT);
  if (BootOption->Description == NULL) {
    DEBUG((BM_DEBUG_INFO_LOAD, "[Bds]Booting from unknown device path\n"));
  } else {
    DEBUG((BM_DEBUG_INFO_LOAD, "[Bds]Booting %s\n", BootOption->Description));
  }

  // A BBS path names a legacy BIOS device, which is not booted here. The option gets
  // EFI_UNSUPPORTED and no image is loaded.
  if (DevicePathType(BootOption->FilePath) == BBS_DEVICE_PATH) {
    BootOption->Status = EFI_UNSUPPORTED;
    if (PerfMeasurementEnabled()) {
      PerfEndGaugeEx(gImageHandle, "BdsAttempt", NULL, 0, Attempt);
    }
    return;
  }

  // Declared outside the loading block because the RAM disk must outlast the image that came from
  // it. It is destroyed before "BootCurrent" is deleted, as locals go in reverse order.
  RamDiskScope RamDisk;
  EFI_HANDLE Image = NULL;
  // This value stands if no acceptable file is found, since LoadImage is then never called.
  EFI_STATUS Status = EFI_NOT_FOUND;
  {
    EFI_DEVICE_PATH_PROTOCOL *Full = NULL;
    UINTN FileSize = 0;
    PoolPtr<VOID> File(BmGetLoadOptionBuffer(BootOption->FilePath, &Full, &FileSize));
    // Full is filled in by the call above, so it can be wrapped only now. File and FullPath are
    // both freed at the end of this block, before the image starts.
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> FullPath(Full);
    if (File) {
      RamDisk.Watch(FullPath.Get());
    }
    if (FullPath && CompareMem(BootOption->FilePath, FullPath.Get(), GetDevicePathSize(FullPath.Get())) != 0) {
      DEBUG((DEBUG_INFO, "[Bds] DevicePath expand: "));
      BmPrintDevicePath(BootOption->FilePath);
      DEBUG((DEBUG_INFO, " -> "));
      BmPrintDevicePath(FullPath.Get());
      DEBUG((DEBUG_INFO, "\n"));
    }
    if (BmIsImageValidForOptionType(BootOption->OptionType, File.Get(), FileSize)) {
      ReportProgress(kImageLoad);
      Status = gBS->LoadImage(TRUE, gImageHandle, FullPath.Get(), File.Get(), FileSize, &Image);
    }
  }
  if (EFI_ERROR(Status)) {
    ReportError(kLoadFailed);
    BootOption->Status = Status;
    return;
  }

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  ASSERT_EFI_ERROR(Status);
  if (Loaded != NULL) {
    // The refresh's marker is no argument for the image.
    if (!BmIsAutoCreateBootOption(BootOption)) {
      Loaded->LoadOptionsSize = BootOption->OptionalDataSize;
      // The image gets a pointer to the option's own data, not a copy, so BootOption must stay
      // intact until StartImage returns.
      Loaded->LoadOptions = BootOption->OptionalData;
    }
    // LoadImage recorded gImageHandle as the parent; clearing it makes the image look as if the
    // firmware itself had loaded it.
    Loaded->ParentHandle = NULL;
  }

  gBS->SetWatchdogTimer(kBootWatchdogSeconds, 0, 0, NULL);
  if (PerfMeasurementEnabled()) {
    BmRecordBootPerformance(NULL, NULL);
  }
  ReportProgress(kImageStart);
  // This returns only if the image exits or fails to start; an operating system that takes over
  // never comes back. Any exit data is handed to the caller through BootOption.
  Status = gBS->StartImage(Image, &BootOption->ExitDataSize, &BootOption->ExitData);
  DEBUG((BM_DEBUG_INFO_LOAD, "Image Return Status = %r\n", Status));
  BootOption->Status = Status;
  if (EFI_ERROR(Status)) {
    ReportError(kBootFailed);
  }
  if (PerfMeasurementEnabled()) {
    PerfEndGaugeEx(gImageHandle, "BdsAttempt", NULL, 0, Attempt);
  }
  // A timeout of zero disables the timer, which would otherwise keep running and reset the machine
  // after control is back here.
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  CallBootHook();
}
