// The page's handle, its port list and its config access: ExtractConfig
// serves the current entry, RouteConfig stores nothing (the page saves
// through "Save Changes") and Callback checks each answer.
#include "IScsiConfigPage.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>

#include "IScsiConfig.h"
#include "IScsiConfigForm.h"
#include "IScsiDeviceList.h"
#include "IScsiDriver.h"
#include "QuorrelLibStrDefs.h"

namespace {

#define ISCSI_CONFIG_VARSTORE_NAME u"ISCSI_CONFIG_IFR_NVDATA"
constexpr EFI_FORM_ID kMainForm = 1;
constexpr EFI_FORM_ID kPortForm = 2;
constexpr UINT16 kPortListStartLabel = 0x1234;
constexpr UINT16 kPortListEndLabel = 0xFFFF;
// Port questions are numbered from here in list order, well above the fixed questions of the form,
// so the callback can tell a port choice by its id alone.
constexpr EFI_QUESTION_ID kFirstPortQuestion = 0x1000;
constexpr UINTN kTitleChars = 128;

constinit HII_VENDOR_DEVICE_PATH mIScsiFormDevicePath =
    HiiVendorDevicePath({0x6456ed61, 0x3579, 0x41c9, {0x8a, 0x26, 0x0a, 0x0b, 0xd6, 0x2b, 0x78, 0xfc}});

// Declared ahead so that the protocol table below can name them before their bodies.
EFI_STATUS EFIAPI IScsiFormExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                         OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI IScsiFormRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI IScsiFormCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {IScsiFormExtractConfig, IScsiFormRouteConfig, IScsiFormCallback};
EFI_HANDLE mDriverHandle = NULL;
EFI_HII_HANDLE mRegisteredHandle = NULL;
// An empty circular list points at itself. Initializing it statically makes it usable before any
// setup call.
LIST_ENTRY mIScsiConfigFormList = {&mIScsiConfigFormList, &mIScsiConfigFormList};
// Kept equal to the length of the list by AddEntry and RemoveEntry; the callback uses it to bound
// port question ids.
UINTN mIScsiFormEntryCount = 0;
// The entry that the port form edits, or NULL until a port is chosen. It points into the list
// without owning, so RemoveEntry has to clear it.
ISCSI_CONFIG_FORM_ENTRY *mCurrent = NULL;
BOOLEAN mIScsiDeviceListChecked = FALSE;

// Steps back from the embedded link to the entry around it. There is no signature check, so Link
// must belong to an entry and never be the list head.
ISCSI_CONFIG_FORM_ENTRY *EntryOfLink(LIST_ENTRY *Link) {
  return BASE_CR(Link, ISCSI_CONFIG_FORM_ENTRY, Link);
}

ISCSI_CONFIG_FORM_ENTRY *FindEntry(IN EFI_HANDLE Controller) {
  for (LIST_ENTRY *Link = GetFirstNode(&mIScsiConfigFormList); Link != &mIScsiConfigFormList;
       Link = GetNextNode(&mIScsiConfigFormList, Link)) {
    if (EntryOfLink(Link)->Controller == Controller) {
      return EntryOfLink(Link);
    }
  }
  return NULL;
}

// Maps a position to its entry, counting Index down to zero along the list. NULL means that the
// list is shorter. The order must match the one RebuildPortList used for the question ids.
ISCSI_CONFIG_FORM_ENTRY *EntryByIndex(IN UINTN Index) {
  for (LIST_ENTRY *Link = GetFirstNode(&mIScsiConfigFormList); Link != &mIScsiConfigFormList;
       Link = GetNextNode(&mIScsiConfigFormList, Link), Index--) {
    if (Index == 0) {
      return EntryOfLink(Link);
    }
  }
  return NULL;
}

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

VOID AddLabel(IN VOID *Handle, IN UINT16 Number) {
  // With no template given, the library reserves an opcode of the requested length, and the
  // label's own fields are filled in afterwards.
  auto *Label = reinterpret_cast<EFI_IFR_GUID_LABEL *>(
      HiiCreateGuidOpCode(Handle, &gIfrExtensionGuid, NULL, sizeof(EFI_IFR_GUID_LABEL)));
  ASSERT_NOT_NULL(Label);
  Label->ExtendOpCode = EFI_IFR_EXTEND_OP_LABEL;
  Label->Number = Number;
}

// One goto to the port form per entry, in list order.
EFI_STATUS RebuildPortList(VOID) {
  OpCodeHandle Start(HiiAllocateOpCodeHandle());
  OpCodeHandle End(HiiAllocateOpCodeHandle());
  ASSERT_NOT_NULL(Start.Get());
  ASSERT_NOT_NULL(End.Get());
  // HiiUpdateForm replaces what lies between these two labels on the main form. The goto opcodes
  // must therefore follow the start label in the same handle.
  AddLabel(Start.Get(), kPortListStartLabel);
  AddLabel(End.Get(), kPortListEndLabel);
  UINTN Position = 0;
  for (LIST_ENTRY *Link = GetFirstNode(&mIScsiConfigFormList); Link != &mIScsiConfigFormList;
       Link = GetNextNode(&mIScsiConfigFormList, Link), Position++) {
    ISCSI_CONFIG_FORM_ENTRY *Entry = EntryOfLink(Link);
    // The callback flag makes the browser report the choice before it opens the port form. The
    // third entry gets id 0x1002, which the callback turns back into position 2.
    HiiCreateGotoOpCode(Start.Get(), kPortForm, Entry->PortTitleToken, Entry->PortTitleHelpToken, EFI_IFR_FLAG_CALLBACK,
                        (EFI_QUESTION_ID)(kFirstPortQuestion + Position));
  }
  // The whole list is replaced rather than patched, since removing an entry shifts the ids of
  // those after it.
  return HiiUpdateForm(mRegisteredHandle, &gIScsiConfigFormSetGuid, kMainForm, Start.Get(), End.Get());
}

// A new entry's settings: the stored ones, or iSCSI off, CHAP off and the
// ISID derived from the hardware address.
VOID LoadEntrySettings(IN OUT ISCSI_CONFIG_FORM_ENTRY *Entry, IN CONST EFI_MAC_ADDRESS &Mac) {
  // A missing variable and one of the wrong size are treated alike. The record is zeroed again
  // because a shorter variable may already have filled part of it.
  if (EFI_ERROR(IScsiReadConfigVariable(Entry->MacString, &gEfiIScsiInitiatorNameProtocolGuid,
                                        sizeof(Entry->SessionConfigData), &Entry->SessionConfigData))) {
    ZeroMem(&Entry->SessionConfigData, sizeof(Entry->SessionConfigData));
    CopyMem(Entry->SessionConfigData.IsId, Mac.Addr, sizeof(Entry->SessionConfigData.IsId));
    // Clears the top two bits, which hold the ISID's type, selecting the format built on a
    // hardware vendor prefix. A first byte of 0x52 becomes 0x12.
    Entry->SessionConfigData.IsId[0] &= 0x3F;
  }
  // Loaded independently of the session record, so losing one does not discard the other.
  if (EFI_ERROR(IScsiReadConfigVariable(Entry->MacString, &gIScsiConfigVariableGuid, sizeof(Entry->AuthConfigData),
                                        &Entry->AuthConfigData))) {
    ZeroMem(&Entry->AuthConfigData, sizeof(Entry->AuthConfigData));
  }
  // Stored texts are used only up to the end of their fields.
  Entry->SessionConfigData.TargetName[ISCSI_NAME_MAX_SIZE - 1] = '\0';
  Entry->AuthConfigData.CHAPName[ISCSI_CHAP_NAME_STORAGE - 1] = '\0';
  Entry->AuthConfigData.CHAPSecret[ISCSI_CHAP_SECRET_STORAGE - 1] = '\0';
  Entry->AuthConfigData.ReverseCHAPName[ISCSI_CHAP_NAME_STORAGE - 1] = '\0';
  Entry->AuthConfigData.ReverseCHAPSecret[ISCSI_CHAP_SECRET_STORAGE - 1] = '\0';
}

// Builds an entry completely before linking it, so the list never shows a half-filled one. It
// needs the registered package list, because the port's titles are created there.
EFI_STATUS AddEntry(IN EFI_HANDLE Controller) {
  EFI_MAC_ADDRESS Mac;
  UINTN MacSize = 0;
  if (EFI_ERROR(NetLibGetMacAddress(Controller, &Mac, &MacSize))) {
    return EFI_DEVICE_ERROR;
  }
  // The pointer owns the entry until Take, so the early returns below free it. Zeroed memory also
  // leaves Link and the tokens in a known state.
  Zel::PoolPtr<ISCSI_CONFIG_FORM_ENTRY> Entry(
      static_cast<ISCSI_CONFIG_FORM_ENTRY *>(AllocateZeroPool(sizeof(ISCSI_CONFIG_FORM_ENTRY))));
  if (!Entry) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Controller = Controller;
  IScsiMacAddrToStr(&Mac, (UINT32)MacSize, NetLibGetVlanId(Controller), Entry->MacString);
  LoadEntrySettings(Entry.Get(), Mac);
  CHAR16 Text[kTitleChars];
  UnicodeSPrint(Text, sizeof(Text), u"Port %s", Entry->MacString);
  // String id 0 asks for a new string, and a returned 0 means that it could not be created.
  Entry->PortTitleToken = HiiSetString(mRegisteredHandle, 0, Text, NULL);
  UnicodeSPrint(Text, sizeof(Text), u"Set the iSCSI parameters on port %s", Entry->MacString);
  Entry->PortTitleHelpToken = HiiSetString(mRegisteredHandle, 0, Text, NULL);
  if (Entry->PortTitleToken == 0 || Entry->PortTitleHelpToken == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Take passes ownership to the list; from here on RemoveEntry frees the entry.
  InsertNodeAtTail(&mIScsiConfigFormList, &Entry.Take()->Link);
  mIScsiFormEntryCount++;
  return EFI_SUCCESS;
}

// Unlinks before freeing and forgets the entry if it was being edited, as mCurrent would otherwise
// point at freed memory. The page's list of ports is left to the caller.
VOID RemoveEntry(IN ISCSI_CONFIG_FORM_ENTRY *Entry) {
  RemoveListNode(&Entry->Link);
  mIScsiFormEntryCount--;
  if (mCurrent == Entry) {
    mCurrent = NULL;
  }
  // Wiped first because FreePool is not required to clear the memory, and the record holds CHAP
  // secrets.
  ZeroMem(&Entry->AuthConfigData, sizeof(Entry->AuthConfigData));
  FreePool(Entry);
}

VOID ShowPopUp(IN CONST CHAR16 *Message) {
  EFI_INPUT_KEY Key;
  DrawPopUpAndWaitForKey(EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Message, NULL);
}

// The initiator name of the page, widened; empty when there is none.
VOID FillInitiatorName(OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData) {
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  UINTN Size = sizeof(Name);
  // On failure the buffer is left alone; the caller's zeroed allocation then reads as an empty
  // name.
  if (!EFI_ERROR(mIScsiInitiatorName.Get(&mIScsiInitiatorName, &Size, Name)) && Size <= sizeof(Name)) {
    Name[ISCSI_NAME_MAX_SIZE - 1] = '\0';
    IScsiAsciiStrToUnicodeStr(Name, IfrNvData->InitiatorName);
  }
}

// Fills a fresh buffer from the current entry and the initiator name, then lets the routing
// protocol turn it into a configuration string. Before a port is chosen, only the initiator name
// is filled in and the other fields stay zero. The request must carry this form set's header,
// unless it is NULL.
EFI_STATUS EFIAPI IScsiFormExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                         OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (Request != NULL &&
      !HiiConfigHeaderMatches(Request, &gIScsiConfigFormSetGuid, const_cast<CHAR16 *>(ISCSI_CONFIG_VARSTORE_NAME))) {
    return EFI_NOT_FOUND;
  }
  // Settings of interfaces that have gone are dropped once, when the page
  // is first read.
  if (!mIScsiDeviceListChecked) {
    // The flag is set right after the call, so later requests do not repeat the clean-up.
    IScsiUpdateDeviceList();
    mIScsiDeviceListChecked = TRUE;
  }
  Zel::PoolPtr<ISCSI_CONFIG_IFR_NVDATA> IfrNvData(
      static_cast<ISCSI_CONFIG_IFR_NVDATA *>(AllocateZeroPool(sizeof(ISCSI_CONFIG_IFR_NVDATA))));
  if (!IfrNvData) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mCurrent != NULL) {
    IScsiConfigToFormData(mCurrent, IfrNvData.Get());
  }
  FillInitiatorName(IfrNvData.Get());
  // Without elements the whole buffer is asked for.
  Zel::PoolPtr<CHAR16> Whole;
  EFI_STRING ConfigRequest = Request;
  // A header without any OFFSET element names the storage but no part of it, so it is handled like
  // a NULL request. An offset of 0 and the buffer's full width are then asked for.
  if (Request == NULL || StrStr(Request, u"OFFSET") == NULL) {
    Zel::PoolPtr<CHAR16> Header(
        HiiBuildConfigHeader(&gIScsiConfigFormSetGuid, ISCSI_CONFIG_VARSTORE_NAME, mDriverHandle));
    if (!Header) {
      return EFI_OUT_OF_RESOURCES;
    }
    Whole.Reset(CatSPrint(NULL, u"%s&OFFSET=0&WIDTH=%016LX", Header.Get(), (UINT64)sizeof(ISCSI_CONFIG_IFR_NVDATA)));
    if (!Whole) {
      return EFI_OUT_OF_RESOURCES;
    }
    ConfigRequest = Whole.Get();
  }
  EFI_STATUS Status =
      gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, ConfigRequest, reinterpret_cast<UINT8 *>(IfrNvData.Get()),
                                       sizeof(ISCSI_CONFIG_IFR_NVDATA), Results, Progress);
  // BlockToConfig sets Progress inside the string it was given. When that was the string built
  // here, it is released on return, so Progress is pointed back at the caller's request, or at
  // NULL if there was none.
  if (Request == NULL) {
    *Progress = NULL;
  } else if (Whole) {
    *Progress = Request + StrLen(Request);
  }
  return Status;
}

// Accepts a matching configuration without storing it, so an apply by the browser succeeds while
// the variables stay as IScsiFormSave wrote them. Progress at the end of the string reports
// everything as processed; left at the start, it marks the header as the part that did not match.
EFI_STATUS EFIAPI IScsiFormRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HiiConfigHeaderMatches(Configuration, &gIScsiConfigFormSetGuid,
                              const_cast<CHAR16 *>(ISCSI_CONFIG_VARSTORE_NAME))) {
    *Progress = Configuration;
    return EFI_NOT_FOUND;
  }
  *Progress = Configuration + StrLen(Configuration);
  return EFI_SUCCESS;
}

// A secret is a password question: the browser never puts its text in the
// buffer but hands it to CHANGING as a string of the page's package list.
// The string id 0 restarts the dialogue and the empty text asks whether an
// old secret must be typed first; the page asks none back, so both are
// answered with success. A typed secret is checked and taken as the other
// answers are, and its text is wiped from the buffer, the copy and the
// package list.
EFI_STATUS TakeSecret(IN EFI_QUESTION_ID QuestionId, IN EFI_STRING_ID Id, IN OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData,
                      OUT CONST CHAR16 **Message) {
  // Without a chosen port there is no entry to receive a secret.
  if (Id == 0 || mCurrent == NULL) {
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<CHAR16> Text(HiiGetString(mRegisteredHandle, Id, NULL));
  if (!Text) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Forward = QuestionId == ISCSI_QUESTION_CHAP_SECRET;
  CHAR16 *Field = Forward ? IfrNvData->CHAPSecret : IfrNvData->ReverseCHAPSecret;
  // The field and its terminator: a longer text arrives unterminated and is
  // refused by the field's check.
  constexpr UINTN kFieldChars = sizeof(IfrNvData->CHAPSecret) / sizeof(CHAR16) + 1;
  UINTN Length = StrLen(Text.Get());
  EFI_STATUS Status = EFI_SUCCESS;
  if (Length > 0) {
    // A text that fits is copied with its NUL. A longer one is cut to exactly kFieldChars without
    // a NUL, which NarrowField then reports as unterminated, so it is refused instead of being
    // shortened silently.
    CopyMem(Field, Text.Get(), (Length < kFieldChars ? Length + 1 : kFieldChars) * sizeof(CHAR16));
    Status = IScsiFormAnswerChanged(mCurrent, QuestionId, IfrNvData, Message);
    // Runs for refused secrets as well, so the typed text does not stay in the package list.
    HiiSetString(mRegisteredHandle, Id, const_cast<CHAR16 *>(u""), NULL);
  }
  // Clears the field after a refusal too, where TakeChapText has not wiped it. The callback can
  // then write the buffer back without a secret in it.
  ZeroMem(Field, kFieldChars * sizeof(CHAR16));
  ZeroMem(Text.Get(), StrSize(Text.Get()));
  return Status;
}

// Choosing a port makes its entry the one the port form edits.
VOID SelectEntry(IN ISCSI_CONFIG_FORM_ENTRY *Entry, OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData) {
  // Later answers, and ExtractConfig, now work on this entry.
  mCurrent = Entry;
  CHAR16 Title[kTitleChars];
  UnicodeSPrint(Title, sizeof(Title), u"Port %s", Entry->MacString);
  // All ports share one form, so its title string is replaced at each choice.
  HiiSetString(mRegisteredHandle, STR_ISCSI_PORT_FORM_TITLE, Title, NULL);
  // Overwrites the previous port's values; the callback's write-back then shows them on the page.
  IScsiConfigToFormData(Entry, IfrNvData);
}

// Works on a private copy of the browser's buffer: reads it, lets one branch handle the answer,
// and writes it back only on success. CHANGING carries typed secrets and port choices, while
// CHANGED carries the remaining answers. Other actions are unsupported.
EFI_STATUS EFIAPI IScsiFormCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  Zel::PoolPtr<ISCSI_CONFIG_IFR_NVDATA> IfrNvData(
      static_cast<ISCSI_CONFIG_IFR_NVDATA *>(AllocateZeroPool(sizeof(ISCSI_CONFIG_IFR_NVDATA))));
  if (!IfrNvData) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The answers live in the browser until they are fetched, so this has to come before any check.
  if (!HiiReadBrowserData(&gIScsiConfigFormSetGuid, ISCSI_CONFIG_VARSTORE_NAME, sizeof(ISCSI_CONFIG_IFR_NVDATA),
                          reinterpret_cast<UINT8 *>(IfrNvData.Get()))) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Action == EFI_BROWSER_ACTION_CHANGING &&
      (QuestionId == ISCSI_QUESTION_CHAP_SECRET || QuestionId == ISCSI_QUESTION_REVERSE_CHAP_SECRET)) {
    CONST CHAR16 *Message = NULL;
    // The secret arrives as a string id in Value, so a NULL Value cannot be answered.
    Status = Value == NULL ? EFI_INVALID_PARAMETER : TakeSecret(QuestionId, Value->string, IfrNvData.Get(), &Message);
    if (EFI_ERROR(Status) && Message != NULL) {
      ShowPopUp(Message);
    }
  } else if (Action == EFI_BROWSER_ACTION_CHANGING) {
    // For an id below 0x1000 the subtraction wraps around, but the first half of the test below
    // rejects it. An id past the last entry is ignored, so EntryByIndex finds an entry whenever it
    // is called here.
    UINTN Position = (UINTN)QuestionId - kFirstPortQuestion;
    if (QuestionId >= kFirstPortQuestion && Position < mIScsiFormEntryCount) {
      SelectEntry(EntryByIndex(Position), IfrNvData.Get());
    }
  } else if (QuestionId == ISCSI_QUESTION_INITIATOR_NAME || mCurrent != NULL) {
    CONST CHAR16 *Message = NULL;
    Status = IScsiFormAnswerChanged(mCurrent, QuestionId, IfrNvData.Get(), &Message);
    if (EFI_ERROR(Status) && Message != NULL) {
      ShowPopUp(Message);
    }
    // After a successful save, applying the form keeps the browser from treating the stored
    // answers as pending. RouteConfig accepts that apply without writing anything.
    if ((QuestionId == ISCSI_QUESTION_SAVE && !EFI_ERROR(Status)) || QuestionId == ISCSI_QUESTION_INITIATOR_NAME) {
      if (ActionRequest != NULL) {
        *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
      }
    }
  }
  if (!EFI_ERROR(Status)) {
    // Carries values changed here back to the page, such as the full ISID, a cleared DHCP flag or
    // a newly chosen port's settings. After an error the browser's own copy is left untouched.
    HiiWriteBrowserData(&gIScsiConfigFormSetGuid, ISCSI_CONFIG_VARSTORE_NAME, sizeof(ISCSI_CONFIG_IFR_NVDATA),
                        reinterpret_cast<UINT8 *>(IfrNvData.Get()), NULL);
  }
  ZeroMem(IfrNvData.Get(), sizeof(ISCSI_CONFIG_IFR_NVDATA));
  return Status;
}

}  // namespace

// Gives other code the protocol instance that IScsiConfigFormInit installs.
EFI_HII_CONFIG_ACCESS_PROTOCOL *IScsiConfigAccess(VOID) {
  return &mConfigAccess;
}

// Installs the device path and config access first, because the package list is registered against
// the handle they create. Call it before adding ports, which need mRegisteredHandle for their
// titles.
EFI_STATUS IScsiConfigFormInit(VOID) {
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mIScsiFormDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mRegisteredHandle = HiiAddPackages(&gIScsiConfigFormSetGuid, mDriverHandle, QuorrelLibStrings, QuorrelLibForms, NULL);
  if (mRegisteredHandle == NULL) {
    // Undoes the first step so that a failed start leaves no protocols on the handle; clearing the
    // handle makes a later unload skip it.
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mIScsiFormDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    mDriverHandle = NULL;
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Takes things down in the reverse order of their creation: entries, package list, then protocols.
// The NULL tests let it run after a failed or incomplete init. The port list is not rebuilt, as
// the form goes away with its packages.
EFI_STATUS IScsiConfigFormUnload(VOID) {
  while (!IsListEmpty(&mIScsiConfigFormList)) {
    RemoveEntry(EntryOfLink(GetFirstNode(&mIScsiConfigFormList)));
  }
  if (mRegisteredHandle != NULL) {
    HiiRemovePackages(mRegisteredHandle);
    mRegisteredHandle = NULL;
  }
  if (mDriverHandle != NULL) {
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mIScsiFormDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    mDriverHandle = NULL;
  }
  return EFI_SUCCESS;
}

// Called with AddForm TRUE to list an interface and FALSE to drop it. Adding one that is already
// listed succeeds and keeps its entry, including edits not yet saved. Removing an unknown one
// gives EFI_NOT_FOUND. Stored variables are not touched either way.
EFI_STATUS IScsiConfigUpdateForm(IN EFI_HANDLE Controller, IN BOOLEAN AddForm) {
  ISCSI_CONFIG_FORM_ENTRY *Entry = FindEntry(Controller);
  if (!AddForm) {
    if (Entry == NULL) {
      return EFI_NOT_FOUND;
    }
    RemoveEntry(Entry);
  } else if (Entry == NULL) {
    EFI_STATUS Status = AddEntry(Controller);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    return EFI_SUCCESS;
  }
  // Needed after both an addition and a removal, so that the question ids on the page match the
  // list positions again.
  return RebuildPortList();
}
