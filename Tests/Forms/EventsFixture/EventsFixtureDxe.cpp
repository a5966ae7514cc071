// The events fixture driver: a formset (under the forms fixture's package
// list GUID, so that FormsFixtureApp shows it) with a reading whose
// question listens to an event group, and two actions that ask the browser
// to connect the driver's controller again. The driver manages its own
// controller handle, so that a reconnect stops and starts it; after the
// second action its stop fails once. Two seconds after the form opens, a
// timer changes the reading and signals the group. Callbacks, stops and
// starts go to the fixture log.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/HiiConfigAccess.h>

#include "EventsFixtureForms.h"
#include "EventsFixtureStrDefs.h"
#include "../FormsFixture.h"

namespace {

// Plays a device whose reading changes while its form is open and whose driver can be reconnected
// from that form. Opening the form arms a timer; Tick then stores a new reading and signals the
// event group, and the browser fetches the value through Callback. The two actions only request a
// reconnect, which arrives as Stop and Start on the controller handle this driver made for itself.
// The entry point builds all this in order: events, controller, driver binding, packages, the
// reading's question, and last the connection.
constinit HII_VENDOR_DEVICE_PATH mDevicePath =
    HiiVendorDevicePath({0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x61}});

EFI_GUID mFormSetGuid = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x60}};
// Named twice, in the question's refresh opcode and in the event Tick signals; the two must agree
// or the form never hears of the change.
EFI_GUID mReadingGroup = {0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x62}};

constexpr EFI_QUESTION_ID kReadingQuestion = 0x301;
constexpr EFI_QUESTION_ID kRestartQuestion = 0x302;
constexpr EFI_QUESTION_ID kRefusedRestartQuestion = 0x303;
// The two labels enclose the stretch of the form that PlaceReading replaces.
constexpr UINT16 kReadingLabel = 0x1000;
constexpr UINT16 kEndLabel = 0xFFFF;
constexpr UINT64 kTickDelay = 2 * 10000000ULL;  // 2 s in 100 ns units
constexpr UINT16 kFirstReading = 10;
constexpr UINT16 kSignalledReading = 77;

EFI_HANDLE mController = NULL;
EFI_HII_HANDLE mHiiHandle = NULL;
EFI_EVENT mTick = NULL;
EFI_EVENT mGroupSignal = NULL;
UINT16 mReading = kFirstReading;
// Set by the second action and used up by the next Stop.
BOOLEAN mRefuseStop = FALSE;

VOID LogLine(CONST CHAR16 *Format, UINT32 Value) {
  // With NULL as its first string CatSPrint allocates a new one, which the owner frees. Format
  // must take exactly one 32-bit value; if memory runs out the line is dropped.
  Zel::PoolPtr<CHAR16> Line(CatSPrint(NULL, Format, Value));
  if (Line) {
    FormsFixtureLog(Line.Get());
  }
}

// An event of the signal type must have a notify function, even where only its group membership is
// wanted.
VOID EFIAPI NoNotify(IN EFI_EVENT Event, IN VOID *Context) {}

// The reading changes and the group is told, as a sensor's driver would.
VOID EFIAPI Tick(IN EFI_EVENT Event, IN VOID *Context) {
  // Stored before the signal, so that a browser woken by the group already retrieves 77 and not
  // 10.
  mReading = kSignalledReading;
  LogLine(u"Reading %d signalled", mReading);
  // Signalling one member of a group signals its other members too, which is how the browser's own
  // event is reached.
  gBS->SignalEvent(mGroupSignal);
}

// The reading's numeric, without a varstore (the driver answers RETRIEVE),
// with the group it listens to in its scope.
EFI_STATUS PlaceReading(VOID) {
  // The owners free the opcode buffers on every way out of the function.
  Zel::Owner<VOID *, HiiFreeOpCodeHandle> Numeric(HiiAllocateOpCodeHandle());
  Zel::Owner<VOID *, HiiFreeOpCodeHandle> Start(HiiAllocateOpCodeHandle());
  Zel::Owner<VOID *, HiiFreeOpCodeHandle> End(HiiAllocateOpCodeHandle());
  Zel::Owner<VOID *, HiiFreeOpCodeHandle> NoDefaults(HiiAllocateOpCodeHandle());
  if (!Numeric || !Start || !End || !NoDefaults) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Given a defaults list (an empty one), the builder opens the numeric's
  // scope and closes it last; the refresh opcode goes before that end.
  HiiCreateNumericOpCode(Numeric.Get(), kReadingQuestion, 0, 0, STR_EV_READING, STR_EV_READING_HELP,
                         EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_READ_ONLY, EFI_IFR_NUMERIC_SIZE_2, 0, 9999, 0,
                         NoDefaults.Get());
  // The position is the number of bytes written so far, so it also marks where the numeric's
  // closing end opcode stops.
  UINTN Size = HiiGetOpCodeHandlePosition(Numeric.Get());
  // Size is unsigned; without this test a failed build would make the subtraction below wrap
  // around to a huge length.
  if (Size < sizeof(EFI_IFR_END)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Zeroed first, which leaves the header's scope bit clear: the refresh opcode opens no scope and
  // needs no end of its own.
  EFI_IFR_REFRESH_ID Refresh = {};
  Refresh.Header.OpCode = EFI_IFR_REFRESH_ID_OP;
  Refresh.Header.Length = sizeof(Refresh);
  CopyGuid(&Refresh.RefreshEventGroupId, &mReadingGroup);
  HiiCreateLabelOpCode(Start.Get(), kReadingLabel);
  // Copies the numeric without its 2-byte end opcode. The finished sequence is label, numeric,
  // refresh, end, which puts the refresh inside the numeric's scope.
  HiiAppendRawBytes(Start.Get(), HiiGetOpCodeHandleBuffer(Numeric.Get()), Size - sizeof(EFI_IFR_END));
  HiiAppendRawBytes(Start.Get(), reinterpret_cast<CONST UINT8 *>(&Refresh), sizeof(Refresh));
  HiiCreateEndOpCode(Start.Get());
  HiiCreateLabelOpCode(End.Get(), kEndLabel);
  // Needs the package list already registered, since it replaces what lies between the two labels
  // in form 1 of that list.
  return HiiUpdateForm(mHiiHandle, &mFormSetGuid, 1, Start.Get(), End.Get());
}

EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  // No question keeps its value in a varstore here, so there is no storage a request could match.
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                              OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Callback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                           IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (QuestionId == kReadingQuestion && Action == EFI_BROWSER_ACTION_FORM_OPEN && mTick != NULL) {
    // Opening the form again sets the timer anew, so the two seconds count from the latest
    // opening.
    gBS->SetTimer(mTick, TimerRelative, kTickDelay);
    return EFI_SUCCESS;
  }
  if (QuestionId == kReadingQuestion && Action == EFI_BROWSER_ACTION_RETRIEVE) {
    LogLine(u"Callback RETRIEVE reading, answered %d", mReading);
    // The u16 member matches the two-byte size the numeric was built with.
    Value->u16 = mReading;
    return EFI_SUCCESS;
  }
  if ((QuestionId == kRestartQuestion || QuestionId == kRefusedRestartQuestion) &&
      Action == EFI_BROWSER_ACTION_CHANGED) {
    // Assigned for both actions, so the plain restart also clears a refusal that no Stop has used
    // up yet.
    mRefuseStop = QuestionId == kRefusedRestartQuestion;
    LogLine(u"Callback CHANGED 0x%x, reconnect asked", QuestionId);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_RECONNECT;
    // The callback only hands the request back; the controller is not stopped or started from in
    // here.
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {ExtractConfig, RouteConfig, Callback};

EFI_STATUS EFIAPI Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                            IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  // Only the handle made by the entry point is accepted, so connecting other controllers leaves
  // this driver out.
  return Controller == mController ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Start(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                        IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  VOID *Path = NULL;
  // Opening the path by driver records this driver as the controller's manager, which is what lets
  // a disconnect find it and call Stop. A repeated Start gets an error from this call and logs
  // nothing.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, This->DriverBindingHandle,
                                        Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status)) {
    FormsFixtureLog(u"Controller started");
  }
  return Status;
}

EFI_STATUS EFIAPI Stop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                       IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  if (mRefuseStop) {
    // Cleared before failing, so the next attempt succeeds. The device path stays open after a
    // refusal, and the controller therefore stays managed.
    mRefuseStop = FALSE;
    FormsFixtureLog(u"Controller stop refused");
    return EFI_DEVICE_ERROR;
  }
  FormsFixtureLog(u"Controller stopped");
  // Agent and controller must be the same as in Start, or the open record would not be found.
  return gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL mDriverBinding = {Supported, Start, Stop, 0x10, NULL, NULL};

}  // namespace

EFI_STATUS EFIAPI EventsFixtureEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mReading = kFirstReading;
  mRefuseStop = FALSE;
  // Created before the config access protocol is installed, because a form-open callback arms it.
  // Until then the timer is not running.
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, NULL, &mTick);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoNotify, NULL, &mReadingGroup, &mGroupSignal);
  }
  if (!EFI_ERROR(Status)) {
    // mController is NULL at first, so this creates the handle and puts the path and the config
    // access on it together.
    Status = gBS->InstallMultipleProtocolInterfaces(&mController, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                                    &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mDriverBinding.ImageHandle = ImageHandle;
  // The binding goes on the image's own handle, and that handle is also the agent that Start and
  // Stop name.
  mDriverBinding.DriverBindingHandle = ImageHandle;
  Status = gBS->InstallProtocolInterface(&mDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &mDriverBinding);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Attaching the list to mController ties the form to the handle that carries its config access.
  mHiiHandle =
      HiiAddPackages(&gFormsFixturePackageListGuid, mController, EventsFixtureStrings, EventsFixtureForms, NULL);
  if (mHiiHandle == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = PlaceReading();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Comes last, so that the form is complete when Start runs, and leaves the controller managed,
  // so that a later reconnect has something to stop.
  return gBS->ConnectController(mController, NULL, NULL, FALSE);
}
