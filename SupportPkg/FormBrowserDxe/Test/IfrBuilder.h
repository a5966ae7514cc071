// IFR opcodes written byte by byte for the browser's tests, and the
// package list that carries them, so that a test can make any formset,
// well formed or not.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "FormBrowser.h"

using Bytes = std::vector<UINT8>;

extern const EFI_GUID kTestFormSet;
extern const EFI_GUID kTestStore;

// An opcode: its header (Scope as given) and then the fields.
Bytes Op(UINT8 OpCode, bool Scope, std::initializer_list<Bytes> Fields = {});
Bytes U8(UINT8 Value);
Bytes U16(UINT16 Value);
Bytes U32(UINT32 Value);
Bytes U64(UINT64 Value);
Bytes GuidBytes(const EFI_GUID &Guid);

Bytes End();
Bytes FormSet(const EFI_GUID &Guid = kTestFormSet);
Bytes Form(UINT16 FormId);
// A buffer varstore "Cfg" of kTestStore.
Bytes VarStore(UINT16 Id, UINT16 Size);
Bytes Question(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Flags = 0);
Bytes CheckBox(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Flags = 0, bool Scope = false);
// A numeric of 1 << Size bytes with minimum, maximum and step.
Bytes Numeric(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Size, bool Scope = false);
Bytes String(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 MaxSize);
Bytes OneOf(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset);
Bytes Option(UINT8 Flags, UINT8 Type, UINT64 Value);
Bytes Default(UINT16 DefaultId, UINT8 Type, UINT64 Value);
Bytes Text();

// The opcodes, back to back, as one forms package in a pool copy of a
// package list that ReadFormSet may take over; Size receives its length.
UINT8 *PackageList(const std::vector<Bytes> &OpCodes, UINTN *Size);
