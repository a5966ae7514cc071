// The forms fixture driver: registers the formset with every question kind
// for a handle of its own, serves its buffer varstore through config access
// and keeps a log of what reached RouteConfig and Callback, in a volatile
// variable that FormsFixtureApp prints. The password question's dialogue is
// the driver's: a stored password must be typed before a new one is taken.
// The Apply action asks the browser to submit, turning Enable off changes
// Count through the browser's values, and one serial number is refused, so
// that the save-failure status can be seen. The name/value varstore's two
// values are served by name.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/HiiConfigAccess.h>

#include "BrowserFixtureForms.h"
#include "BrowserFixtureStrDefs.h"
#include "FormsFixture.h"

namespace {

constinit HII_VENDOR_DEVICE_PATH mDevicePath =
    HiiVendorDevicePath({0x4b7e2f10, 0x93a6, 0x4c5d, {0x8e, 0x21, 0x0f, 0x3a, 0x6d, 0x9b, 0x5c, 0x51}});

constexpr EFI_QUESTION_ID kEnableQuestion = 0x101;
constexpr EFI_QUESTION_ID kPasswordQuestion = 0x108;
constexpr EFI_QUESTION_ID kApplyQuestion = 0x10C;
constexpr UINT64 kRefusedSerial = 0xDEAD;

EFI_HANDLE mHandle = NULL;
EFI_HII_HANDLE mHiiHandle = NULL;
FixtureConfig mConfig = {};
// The name/value varstore's values.
UINT16 mSpeed = 1500;
UINT8 mTurbo = 1;
CHAR16 mPassword[9] = {};
BOOLEAN mPasswordVerified = FALSE;

BOOLEAN OurRequest(CONST CHAR16 *Request) {
  return HiiConfigHeaderMatches(const_cast<EFI_STRING>(Request), &gFixtureConfigGuid, u"FixtureConfig");
}

BOOLEAN TuningRequest(CONST CHAR16 *Request) {
  return HiiConfigHeaderMatches(const_cast<EFI_STRING>(Request), &gFixtureTuningGuid, NULL);
}

// The request's header: up to the element after its PATH.
UINTN HeaderLength(CONST CHAR16 *Request) {
  CONST CHAR16 *Path = StrStr(Request, u"&PATH=");
  CONST CHAR16 *End = Path != NULL ? StrStr(Path + 1, u"&") : NULL;
  return End != NULL ? static_cast<UINTN>(End - Request) : StrLen(Request);
}

// A "&NAME=" element's hex digits as a number; FALSE when it is missing.
BOOLEAN ElementValue(CONST CHAR16 *Configuration, CONST CHAR16 *Element, UINT64 *Value) {
  CONST CHAR16 *At = StrStr(Configuration, Element);
  if (At == NULL) {
    return FALSE;
  }
  *Value = StrHexToUint64(At + StrLen(Element));
  return TRUE;
}

EFI_STATUS ExtractTuning(CONST CHAR16 *Request, EFI_STRING *Results) {
  Zel::PoolPtr<CHAR16> Header(
      static_cast<CHAR16 *>(AllocateCopyPool((HeaderLength(Request) + 1) * sizeof(CHAR16), Request)));
  if (!Header) {
    return EFI_OUT_OF_RESOURCES;
  }
  Header.Get()[HeaderLength(Request)] = u'\0';
  *Results = CatSPrint(NULL, u"%s&Speed=%04x&Turbo=%02x", Header.Get(), static_cast<UINT32>(mSpeed),
                       static_cast<UINT32>(mTurbo));
  return *Results == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Each value the configuration names is taken, logged and stored.
EFI_STATUS RouteTuning(CONST CHAR16 *Configuration) {
  Zel::PoolPtr<CHAR16> Line(CatSPrint(NULL, u"RouteConfig %s", Configuration + HeaderLength(Configuration) + 1));
  if (Line) {
    FormsFixtureLog(Line.Get());
  }
  UINT64 Value = 0;
  if (ElementValue(Configuration, u"&Speed=", &Value)) {
    mSpeed = static_cast<UINT16>(Value);
  }
  if (ElementValue(Configuration, u"&Turbo=", &Value)) {
    mTurbo = static_cast<UINT8>(Value);
  }
  UINT8 Stored[3] = {static_cast<UINT8>(mSpeed), static_cast<UINT8>(mSpeed >> 8), mTurbo};
  gRT->SetVariable(const_cast<CHAR16 *>(FORMS_FIXTURE_TUNING_NAME), &gFormsFixturePackageListGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Stored), Stored);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (Request != NULL && TuningRequest(Request)) {
    return ExtractTuning(Request, Results);
  }
  if (Request == NULL || !OurRequest(Request)) {
    return EFI_NOT_FOUND;
  }
  return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, reinterpret_cast<UINT8 *>(&mConfig),
                                          sizeof(mConfig), Results, Progress);
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                              OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (TuningRequest(Configuration)) {
    return RouteTuning(Configuration);
  }
  if (!OurRequest(Configuration)) {
    return EFI_NOT_FOUND;
  }
  // The elements, without the header that names this driver's path.
  CONST CHAR16 *Elements = StrStr(Configuration, u"&OFFSET=");
  Zel::PoolPtr<CHAR16> Line(CatSPrint(NULL, u"RouteConfig %s", Elements != NULL ? Elements + 1 : u""));
  if (Line) {
    FormsFixtureLog(Line.Get());
  }
  // A serial number of 0xDEAD is refused, so that a save can fail.
  FixtureConfig Taken = mConfig;
  UINTN Size = sizeof(Taken);
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration,
                                                       reinterpret_cast<UINT8 *>(&Taken), &Size, Progress);
  if (!EFI_ERROR(Status) && Taken.Serial == kRefusedSerial) {
    FormsFixtureLog(u"RouteConfig refused");
    Status = EFI_DEVICE_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    mConfig = Taken;
    gRT->SetVariable(const_cast<CHAR16 *>(FORMS_FIXTURE_STORED_NAME), &gFormsFixturePackageListGuid,
                     EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(mConfig), &mConfig);
  }
  return Status;
}

CONST CHAR16 *ActionName(EFI_BROWSER_ACTION Action) {
  static CONST CHAR16 *CONST kNames[] = {u"CHANGING",  u"CHANGED",    u"RETRIEVE",
                                         u"FORM_OPEN", u"FORM_CLOSE", u"SUBMITTED"};
  if (Action == EFI_BROWSER_ACTION_DEFAULT_STANDARD) {
    return u"DEFAULT_STANDARD";
  }
  if (Action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING) {
    return u"DEFAULT_MANUFACTURING";
  }
  return Action < sizeof(kNames) / sizeof(kNames[0]) ? kNames[Action] : u"OTHER";
}

// The password dialogue: the string id 0 starts over; with no password
// stored, or after the stored one was typed, the next text is the new one.
EFI_STATUS PasswordCallback(EFI_STRING_ID Id) {
  if (Id == 0) {
    mPasswordVerified = FALSE;
    FormsFixtureLog(u"Password: dialogue reset");
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<CHAR16> Text(HiiGetString(mHiiHandle, Id, NULL));
  if (!Text) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (mPasswordVerified) {
    StrnCpyS(mPassword, sizeof(mPassword) / sizeof(CHAR16), Text.Get(), sizeof(mPassword) / sizeof(CHAR16) - 1);
    mPasswordVerified = FALSE;
    FormsFixtureLog(u"Password: new one stored");
  } else if (mPassword[0] == u'\0') {
    mPasswordVerified = Text.Get()[0] == u'\0';
    Status = mPasswordVerified ? EFI_SUCCESS : EFI_NOT_READY;
    FormsFixtureLog(u"Password: none set");
  } else if (Text.Get()[0] == u'\0') {
    Status = EFI_ALREADY_STARTED;  // a password is set: the engine asks for it
    FormsFixtureLog(u"Password: one is set");
  } else {
    mPasswordVerified = StrCmp(Text.Get(), mPassword) == 0;
    Status = mPasswordVerified ? EFI_SUCCESS : EFI_NOT_READY;
    FormsFixtureLog(mPasswordVerified ? u"Password: typed right" : u"Password: typed wrong");
  }
  ZeroMem(Text.Get(), StrSize(Text.Get()));
  return Status;
}

// Once the dialogue is over, no string of the formset's package list may
// still hold the stored password: whoever put it there had to empty it.
VOID CheckPasswordGone(VOID) {
  if (mPassword[0] == u'\0') {
    return;
  }
  for (EFI_STRING_ID Id = 1;; ++Id) {
    Zel::PoolPtr<CHAR16> Text(HiiGetString(mHiiHandle, Id, NULL));
    if (!Text) {
      return;
    }
    if (StrCmp(Text.Get(), mPassword) == 0) {
      FormsFixtureLog(u"Password: its text is left in the package list");
      return;
    }
  }
}

// Turning Enable off sets Count to 42 through the browser's values, as a
// page whose questions depend on each other would.
VOID EnableChanged(BOOLEAN Enabled) {
  FixtureConfig Values;
  if (Enabled ||
      !HiiReadBrowserData(&gFixtureConfigGuid, u"FixtureConfig", sizeof(Values), reinterpret_cast<UINT8 *>(&Values))) {
    return;
  }
  Values.Count = 42;
  BOOLEAN Written = HiiWriteBrowserData(&gFixtureConfigGuid, u"FixtureConfig", sizeof(Values),
                                        reinterpret_cast<UINT8 *>(&Values), u"&OFFSET=2&WIDTH=2");
  FormsFixtureLog(Written ? u"Browser data: Count set to 42" : u"Browser data: refused");
}

EFI_STATUS EFIAPI Callback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                           IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The password's text is never logged, only that it came.
  BOOLEAN Password = QuestionId == kPasswordQuestion;
  Zel::PoolPtr<CHAR16> Line(CatSPrint(NULL, u"Callback %s 0x%x type %d value 0x%lx", ActionName(Action),
                                      static_cast<UINT32>(QuestionId), static_cast<UINT32>(Type),
                                      Password || Type > EFI_IFR_TYPE_DATE ? 0ULL : Value->u64));
  if (Line) {
    FormsFixtureLog(Line.Get());
  }
  if (Password && Action == EFI_BROWSER_ACTION_CHANGING) {
    return PasswordCallback(Value->string);
  }
  if (Password && Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    CheckPasswordGone();
  }
  if (QuestionId == kEnableQuestion && Action == EFI_BROWSER_ACTION_CHANGED) {
    EnableChanged(Value->b);
  }
  if (QuestionId == kApplyQuestion && Action == EFI_BROWSER_ACTION_CHANGED) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  }
  // The fixture has defaults of its own only for the factory store, where
  // Enable stays on; the standard ones are the formset's.
  if (Action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING && QuestionId == kEnableQuestion) {
    Value->b = TRUE;
    return EFI_SUCCESS;
  }
  return Action <= EFI_BROWSER_ACTION_SUBMITTED ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {ExtractConfig, RouteConfig, Callback};

}  // namespace

EFI_STATUS EFIAPI FormsFixtureEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mConfig = {};
  mConfig.Enable = 1;
  mConfig.Mode = 1;
  mConfig.Count = 10;
  mConfig.Mask = 0xF0;
  mConfig.Serial = 0x1234;
  // The packed varstore leaves the name unaligned.
  CopyMem(mConfig.Name, u"Zel", sizeof(u"Zel"));
  mConfig.Day = {2024, 2, 28};
  mConfig.Clock = {23, 59, 30};
  mConfig.Order[0] = 1;
  mConfig.Order[1] = 2;
  mConfig.Order[2] = 3;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mHandle, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mHiiHandle = HiiAddPackages(&gFormsFixturePackageListGuid, mHandle, BrowserFixtureStrings, BrowserFixtureForms, NULL);
  return mHiiHandle == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
