// Driver health before a boot: every driver that publishes the driver-health
// protocol is asked how its controllers are; what can be repaired is
// repaired, configuration forms are shown, controllers that ask for it are
// reconnected, and the platform is reset when a driver needs a reboot.
#include "InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverHealth.h>
#include <Protocol/FormBrowser2.h>

using Zel::HandleBuffer;
using Zel::PoolPtr;

namespace {

// Formset GUID that ShowConfigurationForm hands to the form browser, so that only a driver's
// health configuration formset is opened and not its other setup pages.
inline EFI_GUID gDriverHealthConfigureFormsetGuid = {
    0x4296d9f4, 0xf6fc, 0x4dde, {0x86, 0x85, 0x8c, 0xe2, 0xd7, 0x9d, 0x90, 0xf0}};

// A driver that never gets healthy must not hold the boot forever: repair
// and reconnect passes are bounded.
constexpr UINTN kMaxHealthPasses = 10;

// Indexed directly by the health status value, so the order must follow the
// EFI_DRIVER_HEALTH_STATUS enumeration, from Healthy at 0 to Reboot Required at 5.
constexpr const CHAR16 *kStatusText[] = {u"Healthy", u"Repair Required",    u"Configuration Required",
                                         u"Failed",  u"Reconnect Required", u"Reboot Required"};

// The bound check keeps a status value outside the enumeration from indexing past the table: 2
// gives "Configuration Required", 6 gives "Unknown".
CONST CHAR16 *StatusText(UINT32 Status) {
  return Status < sizeof(kStatusText) / sizeof(kStatusText[0]) ? kStatusText[Status] : u"Unknown";
}

// Growing array of answers shared by the BmAppendHealthAnswer calls of one query. It has no
// destructor, since Records is handed to the caller of EfiBootManagerGetDriverHealthInfo.
struct HealthAnswers {
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *Records = NULL;
  UINTN Count = 0;
};

// Asks one driver one question and stores the answer as a record. A NULL Controller asks about the
// driver as a whole. EFI_SUCCESS for that question means "not healthy, nothing stored, ask each
// controller", while EFI_ABORTED means a healthy record was stored and no more questions are
// needed. For a controller or child, EFI_SUCCESS means a record was added.
EFI_STATUS BmAppendHealthAnswer(HealthAnswers &Answers, EFI_DRIVER_HEALTH_PROTOCOL *Health, EFI_HANDLE Handle,
                                EFI_HANDLE Controller, EFI_HANDLE Child) {
  EFI_DRIVER_HEALTH_STATUS Status = EfiDriverHealthStatusHealthy;
  EFI_DRIVER_HEALTH_HII_MESSAGE *Messages = NULL;
  EFI_HII_HANDLE Form = NULL;
  // The driver-wide question takes no message list or form, so a driver-wide record keeps NULL in
  // both fields.
  BOOLEAN DriverWide = Controller == NULL;
  EFI_STATUS Result = DriverWide ? Health->GetHealthStatus(Health, NULL, NULL, &Status, NULL, NULL)
                                 : Health->GetHealthStatus(Health, Controller, Child, &Status, &Messages, &Form);
  if (EFI_ERROR(Result)) {
    return Result;
  }
  if (DriverWide && Status != EfiDriverHealthStatusHealthy) {
    return EFI_SUCCESS;  // the caller asks controller by controller
  }
  // ReallocatePool copies the old records and frees the old array. With Count at 2, two records
  // are copied into room for three; with Count at 0 there is no old array and it only allocates.
  auto *Grown = static_cast<EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *>(ReallocatePool(
      Answers.Count * sizeof(*Answers.Records), (Answers.Count + 1) * sizeof(*Answers.Records), Answers.Records));
  // The old array is still intact and owned by Answers here, so only the message list of the
  // answer that could not be stored is released.
  if (Grown == NULL) {
    if (Messages != NULL) {
      FreePool(Messages);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  Answers.Records = Grown;
  // The record takes over the message list, which EfiBootManagerFreeDriverHealthInfo frees later.
  Grown[Answers.Count] = {Health, Handle, Controller, Child, Messages, Form, Status};
  Answers.Count++;
  return DriverWide ? EFI_ABORTED : EFI_SUCCESS;
}

// Returns a pool string that the caller frees. The driver's own name for the controller is tried
// first, then the text of the device path, then "?". The older component-name protocol is asked
// only when the newer one is absent from the handle, not when the newer one has no name to give.
CHAR16 *BmDescribeController(EFI_HANDLE DriverHealthHandle, EFI_HANDLE Controller, EFI_HANDLE Child) {
  EFI_COMPONENT_NAME2_PROTOCOL *Name2 = NULL;
  EFI_COMPONENT_NAME_PROTOCOL *Name = NULL;
  CHAR16 *Text = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(DriverHealthHandle, &gEfiComponentName2ProtocolGuid,
                                     reinterpret_cast<VOID **>(&Name2)))) {
    PoolPtr<CHAR8> Wanted;
    GetGlobalVariableAllocated(u"PlatformLang", reinterpret_cast<VOID **>(Wanted.Out()), NULL);
    // The language list ends at the first NULL argument, so a missing variable must not be passed
    // as NULL, or "en-US" would never be considered. FALSE selects RFC 4646 language codes, the
    // format of PlatformLang.
    PoolPtr<CHAR8> Best(GetBestLanguage(Name2->SupportedLanguages, FALSE, Wanted ? Wanted.Get() : "", "en-US", NULL));
    if (Best) {
      Name2->GetControllerName(Name2, Controller, Child, Best.Get(), &Text);
    }
  } else if (!EFI_ERROR(gBS->HandleProtocol(DriverHealthHandle, &gEfiComponentNameProtocolGuid,
                                            reinterpret_cast<VOID **>(&Name)))) {
    PoolPtr<CHAR8> Wanted;
    GetGlobalVariableAllocated(u"Lang", reinterpret_cast<VOID **>(Wanted.Out()), NULL);
    // TRUE selects the three-letter ISO 639-2 codes used by the older protocol and by the Lang
    // variable, hence "eng" as the fallback here.
    PoolPtr<CHAR8> Best(GetBestLanguage(Name->SupportedLanguages, TRUE, Wanted ? Wanted.Get() : "", "eng", NULL));
    if (Best) {
      Name->GetControllerName(Name, Controller, Child, Best.Get(), &Text);
    }
  }
  // The name string belongs to the driver, so a copy is returned that the caller can free like the
  // other results.
  if (Text != NULL) {
    return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
  }
  // The child is the more specific device, so its path is preferred when the record has one.
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Child != NULL ? Child : Controller);
  CHAR16 *PathText = Path != NULL ? ConvertDevicePathToText(Path, FALSE, FALSE) : NULL;
  return PathText != NULL ? PathText : static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"?"), u"?"));
}

// Prints a record's messages on the console and in the debug log. The list is terminated by an
// entry with a NULL HiiHandle, so a list that starts with one is empty, and no controller heading
// is printed for it.
VOID BmShowHealthMessages(CONST EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO &Record) {
  if (Record.MessageList == NULL || Record.MessageList[0].HiiHandle == NULL) {
    return;
  }
  PoolPtr<CHAR16> Name(BmDescribeController(Record.DriverHealthHandle, Record.ControllerHandle, Record.ChildHandle));
  Print(u"Controller: %s\n", Name.Get());
  DEBUG((DEBUG_INFO, "Controller: %s\n", Name.Get()));
  for (EFI_DRIVER_HEALTH_HII_MESSAGE *Message = Record.MessageList; Message->HiiHandle != NULL; Message++) {
    PoolPtr<CHAR16> Text(HiiGetString(Message->HiiHandle, Message->StringId, NULL));
    if (Text) {
      Print(u"  %s\n", Text.Get());
      DEBUG((DEBUG_INFO, "  %s\n", Text.Get()));
    }
  }
}

// Progress callback given to the driver's Repair call in RepairPass; it only reports how far the
// repair has come.
EFI_STATUS EFIAPI RepairNotify(IN UINTN Value, IN UINTN Limit) {
  DEBUG((DEBUG_INFO, "[BDS]RepairNotify: %d/%d\n", static_cast<UINT32>(Value), static_cast<UINT32>(Limit)));
  Print(u"[BDS]RepairNotify: %d/%d\n", static_cast<UINT32>(Value), static_cast<UINT32>(Limit));
  return EFI_SUCCESS;
}

// Shows the configuration form of the first package list that has one;
// FALSE when there is no form browser to show it with.
VOID ShowConfigurationForm(VOID) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&Browser)))) {
    DEBUG((DEBUG_ERROR, "[BDS] A driver needs configuration, but there is no form browser - skipped\n"));
    return;
  }
  PoolPtr<EFI_HII_HANDLE> Handles(HiiListHandles(NULL));
  for (UINTN Index = 0; Handles && Handles[Index] != NULL; Index++) {
    // SendForm fails for a package list without this formset, so the loop moves on until one form
    // has been shown.
    if (!EFI_ERROR(Browser->SendForm(Browser, &Handles[Index], 1, &gDriverHealthConfigureFormsetGuid, 0, NULL, NULL))) {
      return;
    }
  }
}

// Repairs what asks for repair; TRUE when a repair or a configuration was
// asked for in this pass.
BOOLEAN RepairPass(VOID) {
  UINTN Count = 0;
  // The records are a snapshot taken at the start of the pass. Repairs made below do not update
  // them, which is why the state after a repair is queried again.
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *Records = EfiBootManagerGetDriverHealthInfo(&Count);
  BOOLEAN RepairRequired = FALSE;
  BOOLEAN ConfigurationRequired = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO &Record = Records[Index];
    if (Record.HealthStatus == EfiDriverHealthStatusConfigurationRequired) {
      ConfigurationRequired = TRUE;
    } else if (Record.HealthStatus == EfiDriverHealthStatusRepairRequired) {
      RepairRequired = TRUE;
      BmShowHealthMessages(Record);
      EFI_STATUS Status =
          Record.DriverHealth->Repair(Record.DriverHealth, Record.ControllerHandle, Record.ChildHandle, RepairNotify);
      EFI_DRIVER_HEALTH_STATUS After;
      // A successful repair can leave the controller waiting for configuration. The query is
      // skipped once ConfigurationRequired is set, because another answer could not change it.
      if (!EFI_ERROR(Status) && !ConfigurationRequired &&
          !EFI_ERROR(Record.DriverHealth->GetHealthStatus(Record.DriverHealth, Record.ControllerHandle,
                                                          Record.ChildHandle, &After, NULL, NULL)) &&
          After == EfiDriverHealthStatusConfigurationRequired) {
        ConfigurationRequired = TRUE;
      }
    }
  }
  // The form is shown once, after the repairs, however many controllers asked for configuration.
  if (ConfigurationRequired) {
    ShowConfigurationForm();
  }
  EfiBootManagerFreeDriverHealthInfo(Records, Count);
  // Reports what was asked for, not what succeeded. A repair that keeps failing therefore gives
  // TRUE each time, and the pass limit in BmRepairAllControllers ends the repetition.
  return RepairRequired || ConfigurationRequired;
}

// Reconnects what asks for it; TRUE when a controller was reconnected, and
// RebootRequired set when a driver needs one.
BOOLEAN ReconnectPass(BOOLEAN *RebootRequired) {
  UINTN Count = 0;
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *Records = EfiBootManagerGetDriverHealthInfo(&Count);
  BOOLEAN Reconnected = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO &Record = Records[Index];
    BmShowHealthMessages(Record);
    if (Record.HealthStatus == EfiDriverHealthStatusReconnectRequired) {
      // A controller that cannot be disconnected cannot be reconnected either, so the request is
      // raised to a reboot.
      if (EFI_ERROR(gBS->DisconnectController(Record.ControllerHandle, NULL, NULL))) {
        *RebootRequired = TRUE;
      } else {
        // TRUE connects recursively, so that the child devices removed by the disconnect can come
        // back as well.
        gBS->ConnectController(Record.ControllerHandle, NULL, NULL, TRUE);
        Reconnected = TRUE;
      }
    } else if (Record.HealthStatus == EfiDriverHealthStatusRebootRequired) {
      *RebootRequired = TRUE;
    }
  }
  EfiBootManagerFreeDriverHealthInfo(Records, Count);
  return Reconnected;
}

}  // namespace

// Collects the health records of all drivers. The caller owns the array and releases it with
// EfiBootManagerFreeDriverHealthInfo. NULL with a count of 0 means there are no records.
EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *EFIAPI EfiBootManagerGetDriverHealthInfo(OUT UINTN *Count) {
  *Count = 0;
  HandleBuffer Drivers;
  if (EFI_ERROR(Drivers.Locate(ByProtocol, &gEfiDriverHealthProtocolGuid))) {
    return NULL;
  }
  HealthAnswers Answers;
  HandleBuffer All;
  for (EFI_HANDLE Driver : Drivers) {
    EFI_DRIVER_HEALTH_PROTOCOL *Health = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDriverHealthProtocolGuid, reinterpret_cast<VOID **>(&Health))) ||
        BmAppendHealthAnswer(Answers, Health, Driver, NULL, NULL) != EFI_SUCCESS) {
      continue;  // healthy as a whole, or not answering
    }
    // The list of all handles is fetched only when the first unhealthy driver needs it and is
    // reused for later drivers. If it cannot be had, the records gathered so far are still
    // returned.
    if (All.Count == 0 && EFI_ERROR(All.Locate(AllHandles, NULL))) {
      break;
    }
    // The driver does not say which handles it manages, so every handle is tried as a controller,
    // and for each one that answers, every handle is tried as its child. With 200 handles that is
    // 200 questions plus 200 more per answering controller; refusals are expected and skipped.
    for (EFI_HANDLE Controller : All) {
      if (EFI_ERROR(BmAppendHealthAnswer(Answers, Health, Driver, Controller, NULL))) {
        continue;
      }
      for (EFI_HANDLE Child : All) {
        BmAppendHealthAnswer(Answers, Health, Driver, Controller, Child);
      }
    }
  }
  *Count = Answers.Count;
  return Answers.Records;
}

EFI_STATUS EFIAPI EfiBootManagerFreeDriverHealthInfo(IN EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *DriverHealthInfo,
                                                     IN UINTN Count) {
  // Accepts the NULL that a query without records returns, so callers need not test for it.
  if (DriverHealthInfo == NULL) {
    return EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (DriverHealthInfo[Index].MessageList != NULL) {
      FreePool(DriverHealthInfo[Index].MessageList);
    }
  }
  FreePool(DriverHealthInfo);
  return EFI_SUCCESS;
}

// Runs rounds of repair and reconnect until a round reconnects nothing. Reconnected controllers
// start with a new health state, so repairs are tried again after them. RebootRequired is only
// ever set, so a request from an early round survives until the end.
VOID BmRepairAllControllers(VOID) {
  BOOLEAN RebootRequired = FALSE;
  for (UINTN Round = 0; Round < kMaxHealthPasses; Round++) {
    UINTN Pass = 0;
    // Each round makes at most 10 repair passes, so 10 rounds limit the whole function to 100
    // repair passes and 10 reconnect passes.
    while (Pass < kMaxHealthPasses && RepairPass()) {
      Pass++;
    }
    if (!ReconnectPass(&RebootRequired)) {
      break;
    }
  }

  // Queries once more, since the earlier records predate the last repairs and reconnects, and logs
  // the final state of each controller.
  UINTN Count = 0;
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *Records = EfiBootManagerGetDriverHealthInfo(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    PoolPtr<CHAR16> Name(BmDescribeController(Records[Index].DriverHealthHandle, Records[Index].ControllerHandle,
                                              Records[Index].ChildHandle));
    DEBUG((DEBUG_INFO, "%02d: %s - %s\n", static_cast<UINT32>(Index), Name.Get(),
           StatusText(Records[Index].HealthStatus)));
  }
  EfiBootManagerFreeDriverHealthInfo(Records, Count);

  if (RebootRequired) {
    DEBUG((DEBUG_INFO, "[BDS] One of the Driver Health instances requires rebooting.\n"));
    // ResetSystem does not return, so the reset comes last, after the records are logged and
    // freed.
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, NULL);
  }
}
