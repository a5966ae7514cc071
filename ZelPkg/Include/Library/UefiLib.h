// The UEFI support library: printing to the console and growing formatted
// strings in pool memory.
#pragma once

#include <Uefi.h>
#include <Library/PrintFormatCheck.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

EFI_STATUS EFIAPI UefiLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Formats into a pool buffer of PcdMaxPrintBufferSize characters (longer
// output is cut) and writes it to Console; characters formatted, or 0 when
// the console refused the text or no buffer could be had.
UINTN EFIAPI InternalPrint(IN CONST CHAR16 *Format, IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, IN VA_LIST Marker);

// A new pool string: String (which may be NULL, and is neither changed nor
// freed) followed by the formatted text; NULL when no memory is left.
CHAR16 *EFIAPI CatVSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, IN VA_LIST Marker);

namespace ZelUefiLib {

// The C-variadic routines behind the checked fronts below.
UINTN EFIAPI Print(IN CONST CHAR16 *Format, ...);
CHAR16 *EFIAPI CatSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, ...);

}  // namespace ZelUefiLib

// Prints on the system table's console output.
template <typename... Args>
inline UINTN EFIAPI Print(IN Zel::UnicodeFormat<Args...> Format, IN Args... Arguments) {
  return ZelUefiLib::Print(Format.Text(), Arguments...);
}

template <typename... Args>
inline CHAR16 *EFIAPI CatSPrint(IN CHAR16 *String OPTIONAL, IN Zel::UnicodeFormat<Args...> FormatString,
                                IN Args... Arguments) {
  return ZelUefiLib::CatSPrint(String, FormatString.Text(), Arguments...);
}

// Reads the whole variable into a new pool buffer the caller frees. On any
// failure *Value is NULL; a missing variable gives the platform's
// EFI_NOT_FOUND and *Size 0, a failed allocation EFI_OUT_OF_RESOURCES.
EFI_STATUS EFIAPI GetVariableAllocated(IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, OUT VOID **Value,
                                       OUT UINTN *Size OPTIONAL);
// The same for a variable of the UEFI global-variable GUID.
EFI_STATUS EFIAPI GetGlobalVariableAllocated(IN CONST CHAR16 *Name, OUT VOID **Value, OUT UINTN *Size OPTIONAL);

// The first code of SupportedLanguages that a requested language (CHAR8
// strings, the list ends with NULL) is a prefix of, as a new pool string;
// NULL when none. Iso639Language selects three-letter ISO 639-2 lists over
// ';'-separated RFC 4646 lists, where a request that finds nothing is tried
// again without its last "-" part. Iso639Language is a UINTN, not a
// BOOLEAN: the parameter before "..." must be one that does not promote.
CHAR8 *EFIAPI GetBestLanguage(IN CONST CHAR8 *SupportedLanguages, IN UINTN Iso639Language, ...);

// The system table's vendor table filed under TableGuid: *Table is its
// pointer and the status EFI_SUCCESS, or NULL and EFI_NOT_FOUND.
EFI_STATUS EFIAPI LookUpConfigurationTable(IN CONST EFI_GUID *TableGuid, OUT VOID **Table);

// The task priority level the caller runs at.
EFI_TPL EFIAPI GetCurrentTpl(VOID);

// A task-priority lock: holding it means running at its Tpl, so code at or
// below that level cannot enter while it is held. Locks do not nest.
enum EFI_LOCK_STATE : UINT32 { EfiLockUninitialized = 0, EfiLockReleased = 1, EfiLockAcquired = 2 };

struct EFI_LOCK {
  EFI_TPL Tpl;
  EFI_TPL OwnerTpl;
  EFI_LOCK_STATE Lock;
};

// A released lock that raises to Priority; usable as an initialiser.
constexpr EFI_LOCK EfiInitializeLock(EFI_TPL Priority) {
  return EFI_LOCK{Priority, TPL_APPLICATION, EfiLockReleased};
}

// Raises to the lock's level (the lock must be released) and marks it held.
VOID EFIAPI AcquireLock(IN EFI_LOCK *Lock);
// Marks the lock released (it must be held) and restores the level it was
// taken at.
VOID EFIAPI ReleaseLock(IN EFI_LOCK *Lock);

// A notification function that does nothing, for events that are only
// signalled or waited on.
VOID EFIAPI EmptyEventNotify(IN EFI_EVENT Event, IN VOID *Context);

// Display columns of String times 2: 0xFFF0 and 0xFFF1 are not shown and make
// the characters after them 1 or 2 columns wide (1 at the start). With
// LimitLen the walk stops at the first character that takes the total past
// MaxWidth and stores its index in *Offset. NULL gives 0.
UINTN EFIAPI GetStringDisplayWidth(IN CONST CHAR16 *String, IN BOOLEAN LimitLen, IN UINTN MaxWidth,
                                   OUT UINTN *Offset OPTIONAL);

// Draws the lines (CHAR16 strings, the list ends with NULL) in a box centred
// on the console output in Attribute, each line centred in the box, a line
// wider than the screen cut and ended by "..."; then restores the console's
// attribute and cursor and, when Key is given, waits for a keystroke into it.
VOID EFIAPI DrawPopUpAndWaitForKey(IN UINTN Attribute, OUT EFI_INPUT_KEY *Key OPTIONAL, ...);

// A released lock that raises to Priority (TPL_HIGH_LEVEL at most).
EFI_LOCK *EFIAPI InitializeLock(IN OUT EFI_LOCK *Lock, IN EFI_TPL Priority);

// Takes the lock as AcquireLock does; EFI_ACCESS_DENIED, with the level
// untouched, when it is already held.
EFI_STATUS EFIAPI AcquireLockOrFail(IN EFI_LOCK *Lock);

// Installs the driver binding on DriverBindingHandle (and fills its image
// and binding handles) together with the component-name protocols given,
// leaving out each one its build setting disables.
EFI_STATUS EFIAPI InstallDriverBindingAndComponentNames(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable,
                                                        IN EFI_DRIVER_BINDING_PROTOCOL *DriverBinding,
                                                        IN EFI_HANDLE DriverBindingHandle,
                                                        IN EFI_COMPONENT_NAME_PROTOCOL *ComponentName OPTIONAL,
                                                        IN EFI_COMPONENT_NAME2_PROTOCOL *ComponentName2 OPTIONAL);

// An event signalled for every installation of ProtocolGuid, and once at
// once, so that instances already installed are handled too.
EFI_EVENT EFIAPI CreateProtocolNotifyEvent(IN EFI_GUID *ProtocolGuid, IN EFI_TPL NotifyTpl,
                                           IN EFI_EVENT_NOTIFY NotifyFunction, IN VOID *NotifyContext OPTIONAL,
                                           OUT VOID **Registration);

// EFI_SUCCESS when ChildHandle has ProtocolGuid of ControllerHandle open
// BY_CHILD_CONTROLLER; EFI_UNSUPPORTED otherwise.
EFI_STATUS EFIAPI TestChildHandle(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle, IN EFI_GUID *ProtocolGuid);

// Component-name tables: rows of ";"-separated language codes (or 3-letter
// ISO 639-2 codes) and a name, ended by a row whose Language is NULL.
struct EFI_UNICODE_STRING_TABLE {
  CHAR8 *Language;
  CHAR16 *UnicodeString;
};

// TRUE when the first three characters of both codes are equal.
BOOLEAN EFIAPI CompareIso639LanguageCode(IN CONST CHAR8 *Language1, IN CONST CHAR8 *Language2);

// The name for Language, which must be one of SupportedLanguages.
EFI_STATUS EFIAPI LookupUnicodeStringInTable(IN CONST CHAR8 *Language, IN CONST CHAR8 *SupportedLanguages,
                                             IN CONST EFI_UNICODE_STRING_TABLE *UnicodeStringTable,
                                             OUT CHAR16 **UnicodeString, IN BOOLEAN Iso639Language);

// Appends a row of pool copies; EFI_ALREADY_STARTED when a row already
// names the language.
EFI_STATUS EFIAPI AddUnicodeStringToTable(IN CONST CHAR8 *Language, IN CONST CHAR8 *SupportedLanguages,
                                          IN OUT EFI_UNICODE_STRING_TABLE **UnicodeStringTable,
                                          IN CONST CHAR16 *UnicodeString, IN BOOLEAN Iso639Language);

// Frees every row's strings and the table; NULL is accepted.
EFI_STATUS EFIAPI FreeUnicodeStringTable(IN EFI_UNICODE_STRING_TABLE *UnicodeStringTable);
