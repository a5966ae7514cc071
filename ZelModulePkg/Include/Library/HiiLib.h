// The HII library of pages and drivers: registering packages and reading
// and writing their strings; package lists and configuration strings; the
// form browser's uncommitted values; IFR opcode buffers, their builders and
// the label-based form update.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/DevicePath.h>

// The device path a page or driver publishes its forms on: one hardware
// vendor node carrying its own GUID, then the end node.
#pragma pack(push, 1)
struct HII_VENDOR_DEVICE_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(HII_VENDOR_DEVICE_PATH) == 24, "vendor node and end node");

constexpr HII_VENDOR_DEVICE_PATH HiiVendorDevicePath(const EFI_GUID &Guid) {
  return {{{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, Guid},
          {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};
}

// Builds one package list from the GUID and the package arrays that follow
// (each a UINT32 length counting itself, then packages; the list ends with
// NULL) and registers it for DeviceHandle. NULL when there is nothing to
// add, memory runs out or the database refuses it.
EFI_HII_HANDLE EFIAPI HiiAddPackages(IN CONST EFI_GUID *PackageListGuid, IN EFI_HANDLE DeviceHandle OPTIONAL, ...);

VOID EFIAPI HiiRemovePackages(IN EFI_HII_HANDLE HiiHandle);

// Creates (StringId 0) or replaces a string in every language of
// SupportedLanguages, or of the package list when that is NULL (then
// without its "x-UEFI" languages). The string id, or 0 on failure.
EFI_STRING_ID EFIAPI HiiSetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId, IN CONST EFI_STRING String,
                                  IN CONST CHAR8 *SupportedLanguages OPTIONAL);

// A pool copy of the string in the best language for Language, else for
// the platform language, else the package list's first language; NULL
// when there is none.
EFI_STRING EFIAPI HiiGetString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId,
                               IN CONST CHAR8 *Language OPTIONAL);

// The package list's languages as a pool ';'-separated list, or NULL.
CHAR8 *EFIAPI HiiGetSupportedLanguages(IN EFI_HII_HANDLE HiiHandle);

// ---- Package lists and configuration strings ----

// Copies the GUID of the package list behind Handle.
EFI_STATUS EFIAPI HiiGetPackageListGuid(IN EFI_HII_HANDLE Handle, OUT EFI_GUID *Guid);

// A pool array of the package lists (only those of PackageListGuid when
// given) ending with NULL; NULL when there is none.
EFI_HII_HANDLE *EFIAPI HiiListHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL);

// The FORM_SET opcode of each forms package of the list, back to back in
// a pool buffer (NULL and 0 when there is none: EFI_NOT_FOUND, also for a
// package list whose packages or opcodes are malformed).
EFI_STATUS EFIAPI HiiCollectFormSetOpCodes(IN EFI_HII_HANDLE Handle, OUT EFI_IFR_FORM_SET **Buffer,
                                           OUT UINTN *BufferSize);

// A pool header "GUID=...&NAME=...&PATH=..." for the varstore (the path of
// DriverHandle's device path) in lower-case hex; NULL when out of memory.
EFI_STRING EFIAPI HiiBuildConfigHeader(IN CONST EFI_GUID *Guid OPTIONAL, IN CONST CHAR16 *Name OPTIONAL,
                                       IN EFI_HANDLE DriverHandle OPTIONAL);

// Lowers the hex digits A to F of every value (the text after each "="
// up to the next "&"); returns ConfigString.
EFI_STRING EFIAPI HiiLowerCaseConfigValues(IN OUT EFI_STRING ConfigString);

// TRUE when the stretches from StartSearchString up to StopSearchString
// are found in both strings and are equal.
BOOLEAN EFIAPI HiiCompareSubstringsBetween(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString,
                                           IN CONST CHAR16 *StartSearchString, IN CONST CHAR16 *StopSearchString);

// TRUE when ConfigHdr names this GUID and name (each only when given).
BOOLEAN EFIAPI HiiConfigHeaderMatches(IN CONST EFI_STRING ConfigHdr, IN CONST EFI_GUID *Guid OPTIONAL,
                                      IN CONST CHAR16 *Name OPTIONAL);

// The response the configuration routing builds for ConfigRequest over
// Block, or NULL on any error.
EFI_STRING EFIAPI HiiBlockToConfig(IN CONST EFI_STRING ConfigRequest, IN CONST UINT8 *Block, IN UINTN BlockSize);

// ---- The form browser's uncommitted values ----

// With SetResultsData, hands it to the browser (returns it, or NULL when
// refused); without, a pool copy of the browser's results for the
// varstore (an empty string when there are none), or NULL.
EFI_STRING EFIAPI HiiBrowserResultsData(IN CONST EFI_GUID *VariableGuid OPTIONAL,
                                        IN CONST CHAR16 *VariableName OPTIONAL,
                                        IN CONST EFI_STRING SetResultsData OPTIONAL);

// Reads the browser's values of the varstore into Buffer.
BOOLEAN EFIAPI HiiReadBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                  IN UINTN BufferSize, OUT UINT8 *Buffer);

// Writes Buffer (all of it, or the elements of RequestElement, which
// starts with "&") to the browser's values of the varstore.
BOOLEAN EFIAPI HiiWriteBrowserData(IN CONST EFI_GUID *VariableGuid OPTIONAL, IN CONST CHAR16 *VariableName OPTIONAL,
                                   IN UINTN BufferSize, IN CONST UINT8 *Buffer,
                                   IN CONST CHAR16 *RequestElement OPTIONAL);

// ---- Opcode buffers ----

struct HII_OPCODE_BUFFER {
  UINT8 *Buffer;
  UINTN BufferSize;
  UINTN Position;
};

VOID *EFIAPI HiiAllocateOpCodeHandle(VOID);
VOID EFIAPI HiiFreeOpCodeHandle(IN VOID *OpCodeHandle);
UINTN EFIAPI HiiGetOpCodeHandlePosition(IN VOID *OpCodeHandle);
UINT8 *EFIAPI HiiGetOpCodeHandleBuffer(IN VOID *OpCodeHandle);

// Reserves Size bytes at the end of the buffer (growing it) and returns them.
UINT8 *EFIAPI HiiGrowOpCodeBuffer(IN VOID *OpCodeHandle, IN UINTN Size);

// Appends OpCodeSize bytes of the template as opcode OpCode of length
// OpCodeSize + ExtensionSize; returns the appended opcode.
UINT8 *EFIAPI HiiAppendOpCodeTemplate(IN VOID *OpCodeHandle, IN VOID *OpCodeTemplate, IN UINT8 OpCode,
                                      IN UINTN OpCodeSize, IN UINTN ExtensionSize, IN UINT8 Scope);
UINT8 *EFIAPI HiiAppendOpCode(IN VOID *OpCodeHandle, IN VOID *OpCodeTemplate, IN UINT8 OpCode, IN UINTN OpCodeSize);
UINT8 *EFIAPI HiiAppendRawBytes(IN VOID *OpCodeHandle, IN CONST UINT8 *RawBuffer, IN UINTN RawBufferSize);
UINT8 *EFIAPI HiiAppendOpCodeHandle(IN VOID *OpCodeHandle, IN VOID *RawOpCodeHandle);

// ---- Opcode builders: each appends and returns the new opcode ----

UINT8 *EFIAPI HiiCreateEndOpCode(IN VOID *OpCodeHandle);
UINT8 *EFIAPI HiiCreateOneOfOptionOpCode(IN VOID *OpCodeHandle, IN UINT16 StringId, IN UINT8 Flags, IN UINT8 Type,
                                         IN UINT64 Value);
UINT8 *EFIAPI HiiCreateGuidOpCode(IN VOID *OpCodeHandle, IN CONST EFI_GUID *Guid, IN CONST VOID *GuidOpCode OPTIONAL,
                                  IN UINTN OpCodeSize);
// The IFR extension's label LabelNumber, where HiiUpdateForm puts opcodes.
UINT8 *EFIAPI HiiCreateLabelOpCode(IN VOID *OpCodeHandle, IN UINT16 LabelNumber);
UINT8 *EFIAPI HiiCreateActionOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_STRING_ID Prompt,
                                    IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_STRING_ID QuestionConfig);
UINT8 *EFIAPI HiiCreateSubTitleOpCode(IN VOID *OpCodeHandle, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                      IN UINT8 Flags, IN UINT8 Scope);
UINT8 *EFIAPI HiiCreateGotoOpCode(IN VOID *OpCodeHandle, IN EFI_FORM_ID FormId, IN EFI_STRING_ID Prompt,
                                  IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_QUESTION_ID QuestionId);
UINT8 *EFIAPI HiiCreateGotoExOpCode(IN VOID *OpCodeHandle, IN EFI_FORM_ID RefFormId, IN EFI_STRING_ID Prompt,
                                    IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN EFI_QUESTION_ID QuestionId,
                                    IN EFI_QUESTION_ID RefQuestionId, IN EFI_GUID *RefFormSetId OPTIONAL,
                                    IN EFI_STRING_ID RefDevicePath);
UINT8 *EFIAPI HiiCreateCheckBoxOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                      IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                      IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 CheckBoxFlags,
                                      IN VOID *DefaultsOpCodeHandle OPTIONAL);
UINT8 *EFIAPI HiiCreateNumericOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                     IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                     IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 NumericFlags,
                                     IN UINT64 Minimum, IN UINT64 Maximum, IN UINT64 Step,
                                     IN VOID *DefaultsOpCodeHandle OPTIONAL);
UINT8 *EFIAPI HiiCreateStringOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_VARSTORE_ID VarStoreId,
                                    IN UINT16 VarOffset, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                    IN UINT8 QuestionFlags, IN UINT8 StringFlags, IN UINT8 MinSize, IN UINT8 MaxSize,
                                    IN VOID *DefaultsOpCodeHandle OPTIONAL);
UINT8 *EFIAPI HiiCreateOneOfOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId, IN EFI_VARSTORE_ID VarStoreId,
                                   IN UINT16 VarOffset, IN EFI_STRING_ID Prompt, IN EFI_STRING_ID Help,
                                   IN UINT8 QuestionFlags, IN UINT8 OneOfFlags, IN VOID *OptionsOpCodeHandle,
                                   IN VOID *DefaultsOpCodeHandle OPTIONAL);
UINT8 *EFIAPI HiiCreateOrderedListOpCode(IN VOID *OpCodeHandle, IN EFI_QUESTION_ID QuestionId,
                                         IN EFI_VARSTORE_ID VarStoreId, IN UINT16 VarOffset, IN EFI_STRING_ID Prompt,
                                         IN EFI_STRING_ID Help, IN UINT8 QuestionFlags, IN UINT8 OrderedListFlags,
                                         IN UINT8 DataType, IN UINT8 MaxContainers, IN VOID *OptionsOpCodeHandle,
                                         IN VOID *DefaultsOpCodeHandle OPTIONAL);

// ---- Form update ----

// Replaces, in every form FormId of the formset (of any formset when
// FormSetGuid is NULL), what follows the start handle's first opcode (a
// label) up to the end handle's label (or nothing, without one) with the
// start handle's other opcodes. EFI_NOT_FOUND when no form has the labels.
EFI_STATUS EFIAPI HiiUpdateForm(IN EFI_HII_HANDLE HiiHandle, IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId,
                                IN VOID *StartOpCodeHandle, IN VOID *EndOpCodeHandle OPTIONAL);

// The same for one forms package of Package->Length bytes, written into
// TempPackage (large enough for the package and the start handle).
EFI_STATUS EFIAPI HiiUpdateFormPackage(IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId,
                                       IN EFI_HII_PACKAGE_HEADER *Package, IN HII_OPCODE_BUFFER *OpCodeBufferStart,
                                       IN HII_OPCODE_BUFFER *OpCodeBufferEnd OPTIONAL,
                                       OUT EFI_HII_PACKAGE_HEADER *TempPackage);
