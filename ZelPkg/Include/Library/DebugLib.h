// Debug messages and assertions, written to the debug UART.
//
// The three site forms every module follows: ASSERT (condition evaluated
// only when assertions are on), ASSERT_EFI_ERROR (status assertion, with the
// status printed first) and DEBUG ((Level, Format, ...)) (message filtered by
// level before any formatting).
#pragma once

#include <Uefi/DataTypes.h>
#include <Library/PrintFormatCheck.h>

#define DEBUG_INIT 0x00000001u
#define DEBUG_WARN 0x00000002u
#define DEBUG_LOAD 0x00000004u
#define DEBUG_FS 0x00000008u
#define DEBUG_POOL 0x00000010u
#define DEBUG_PAGE 0x00000020u
#define DEBUG_INFO 0x00000040u
#define DEBUG_DISPATCH 0x00000080u
#define DEBUG_VARIABLE 0x00000100u
#define DEBUG_BM 0x00000400u
#define DEBUG_BLKIO 0x00001000u
#define DEBUG_NET 0x00004000u
#define DEBUG_UNDI 0x00010000u
#define DEBUG_LOADFILE 0x00020000u
#define DEBUG_EVENT 0x00080000u
#define DEBUG_GCD 0x00100000u
#define DEBUG_CACHE 0x00200000u
#define DEBUG_VERBOSE 0x00400000u
#define DEBUG_ERROR 0x80000000u

VOID EFIAPI DebugPrint(IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...);
VOID EFIAPI DebugAssert(IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);
BOOLEAN EFIAPI DebugAssertEnabled(VOID);
BOOLEAN EFIAPI DebugPrintEnabled(VOID);
BOOLEAN EFIAPI DebugCodeEnabled(VOID);
BOOLEAN EFIAPI DebugPrintLevelEnabled(IN CONST UINTN ErrorLevel);
UINT32 EFIAPI GetDebugPrintErrorLevel(VOID);

// Where an assertion report ends when the image stops after it: spins until a
// debugger changes its index (the emulated machine stops the run instead).
VOID EFIAPI CpuDeadLoop(VOID);

#define _ASSERT(Expression) DebugAssert(__FILE__, __LINE__, #Expression)

// The expression is reported as written (stringified here, before any macro
// in it is expanded).
#define ASSERT(Expression)                            \
  do {                                                \
    if (DebugAssertEnabled()) {                       \
      if (!(Expression)) {                            \
        DebugAssert(__FILE__, __LINE__, #Expression); \
      }                                               \
    }                                                 \
  } while (FALSE)

// Pointer checks report the condition with NULL spelled as the C
// preprocessor expands it, "Pointer != ((void *) 0)": that is the text
// callers match assertion reports by.
#define ASSERT_NOT_NULL(Pointer)                                      \
  do {                                                                \
    if (DebugAssertEnabled()) {                                       \
      if ((Pointer) == NULL) {                                        \
        DebugAssert(__FILE__, __LINE__, #Pointer " != ((void *) 0)"); \
      }                                                               \
    }                                                                 \
  } while (FALSE)

// An assertion whose report quotes Text instead of the expression, for
// compound conditions whose reported form is fixed.
#define ASSERT_REPORTING(Expression, Text)     \
  do {                                         \
    if (DebugAssertEnabled()) {                \
      if (!(Expression)) {                     \
        DebugAssert(__FILE__, __LINE__, Text); \
      }                                        \
    }                                          \
  } while (FALSE)

// DEBUG messages go through a checked front: a format whose conversions do
// not match the sizes of the arguments is refused (see PrintFormatCheck.h).
template <typename... Args>
inline VOID DebugPrintChecked(UINTN ErrorLevel, Zel::AsciiFormat<Args...> Format, Args... Arguments) {
  DebugPrint(ErrorLevel, Format.Text(), Arguments...);
}

#define _DEBUG_PRINT(PrintLevel, ...)               \
  do {                                              \
    if (DebugPrintLevelEnabled(PrintLevel)) {       \
      DebugPrintChecked(PrintLevel, ##__VA_ARGS__); \
    }                                               \
  } while (FALSE)
#define _DEBUG(Expression) _DEBUG_PRINT Expression

#define DEBUG(Expression)      \
  do {                         \
    if (DebugPrintEnabled()) { \
      _DEBUG(Expression);      \
    }                          \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                                            \
  do {                                                                               \
    if (DebugAssertEnabled()) {                                                      \
      if (EFI_ERROR(StatusParameter)) {                                              \
        DEBUG((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", StatusParameter)); \
        DebugAssert(__FILE__, __LINE__, "!EFI_ERROR (Status)");                      \
      }                                                                              \
    }                                                                                \
  } while (FALSE)

#define DEBUG_CODE_BEGIN() \
  do {                     \
    if (DebugCodeEnabled()) {
#define DEBUG_CODE_END() \
  }                      \
  }                      \
  while (FALSE)

// Record that embeds a field, checked by its signature. C++ code uses
// Zel::SignedRecord below; the macro stays for code written in its form.
#define CR(Record, TYPE, Field, TestSignature)                                                           \
  (DebugAssertEnabled() && (BASE_CR(Record, TYPE, Field)->Signature != (TestSignature))                  \
       ? (TYPE *)(DebugAssert(__FILE__, __LINE__, "CR has Bad Signature"), BASE_CR(Record, TYPE, Field)) \
       : BASE_CR(Record, TYPE, Field))

namespace Zel {

namespace Internal {
template <typename MEMBER>
struct RecordMember;
template <typename TYPE, typename FIELD>
struct RecordMember<FIELD TYPE::*> {
  using Record = TYPE;
  using Field = FIELD;
};
}  // namespace Internal

// The record whose member Field is *Pointer, as in
//   PRIVATE_DATA *Private = Zel::SignedRecord<&PRIVATE_DATA::Protocol>(This, PRIVATE_DATA_SIGNATURE);
// A record whose Signature differs is the assertion "CR has Bad Signature",
// reported at the caller's position: the pointer did not come from such a
// record, so whatever follows would read foreign memory.
template <auto Field>
inline typename Internal::RecordMember<decltype(Field)>::Record *SignedRecord(
    CONST typename Internal::RecordMember<decltype(Field)>::Field *Pointer, UINT64 Signature,
    CONST CHAR8 *FileName = __builtin_FILE(), UINTN LineNumber = __builtin_LINE()) {
  using TYPE = typename Internal::RecordMember<decltype(Field)>::Record;
  // The field's offset, measured on storage of the record's size and
  // alignment; no record is made or read there, and the optimiser folds it.
  alignas(TYPE) UINT8 Storage[sizeof(TYPE)];
  UINTN Offset = (UINTN)((CONST UINT8 *)&(reinterpret_cast<TYPE *>(Storage)->*Field) - Storage);
  TYPE *Record =
      (TYPE *)((UINT8 *)const_cast<typename Internal::RecordMember<decltype(Field)>::Field *>(Pointer) - Offset);
  if (DebugAssertEnabled() && Record->Signature != Signature) {
    DebugAssert(FileName, LineNumber, "CR has Bad Signature");
  }
  return Record;
}

}  // namespace Zel
