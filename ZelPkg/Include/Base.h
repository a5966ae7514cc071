// Base types shared by every firmware image and by the emulated machine.
//
// The widths follow the UEFI specification's common data types. Shared code
// never uses `long`: the PE build is LLP64 and the Linux host is LP64.
#pragma once

// The compiler's own freestanding C headers: the AArch64 PE target has no
// C++ library headers at all, so firmware code uses these and
// <Library/CppSupportLib.h> instead of <cstdint>, <utility> and friends.
#include <stddef.h>
#include <stdint.h>

#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define STATIC static
#define VOID void

// Functions called through UEFI tables. Empty on both targets: the AArch64
// PE calling convention is the standard AAPCS64, and the host build runs
// images with the host convention.
#define EFIAPI

using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT8 = int8_t;
using INT16 = int16_t;
using INT32 = int32_t;
using INT64 = int64_t;
using UINTN = uintptr_t;
using INTN = intptr_t;
using CHAR8 = char;
using CHAR16 = char16_t;
using BOOLEAN = unsigned char;

static_assert(sizeof(UINTN) == sizeof(void *), "UINTN is pointer sized");
static_assert(sizeof(CHAR16) == 2, "CHAR16 is UCS-2");
static_assert(sizeof(BOOLEAN) == 1, "BOOLEAN is one byte");

#define TRUE ((BOOLEAN)(1 == 1))
#define FALSE ((BOOLEAN)(0 == 1))

#define MAX_UINT8 ((UINT8)0xFF)
#define MAX_UINT16 ((UINT16)0xFFFF)
#define MAX_UINT32 ((UINT32)0xFFFFFFFF)
#define MAX_UINT64 ((UINT64)0xFFFFFFFFFFFFFFFFULL)
#define MAX_INT32 ((INT32)0x7FFFFFFF)
#define MAX_INT64 ((INT64)0x7FFFFFFFFFFFFFFFLL)
#define MAX_UINTN (~(UINTN)0)
#define MAX_INTN ((INTN)(MAX_UINTN >> 1))
#define MAX_ADDRESS MAX_UINTN

#define BIT0 0x00000001u
#define BIT1 0x00000002u
#define BIT2 0x00000004u
#define BIT3 0x00000008u
#define BIT4 0x00000010u
#define BIT5 0x00000020u
#define BIT6 0x00000040u
#define BIT7 0x00000080u
#define BIT8 0x00000100u
#define BIT9 0x00000200u
#define BIT15 0x00008000u
#define BIT31 0x80000000u
#define BIT63 0x8000000000000000ULL

#define SIZE_1KB 0x00000400u
#define SIZE_4KB 0x00001000u
#define SIZE_64KB 0x00010000u
#define SIZE_1MB 0x00100000u

#define ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
#define OFFSET_OF(Type, Field) offsetof(Type, Field)
#define ALIGN_VALUE(Value, Alignment) ((Value) + (((Alignment) - (Value)) & ((Alignment)-1)))
#define ALIGN_POINTER(Pointer, Alignment) ((VOID *)(ALIGN_VALUE((UINTN)(Pointer), (Alignment))))

#define SIGNATURE_16(A, B) ((UINT16)((UINT8)(A) | ((UINT16)(UINT8)(B) << 8)))
#define SIGNATURE_32(A, B, C, D) ((UINT32)SIGNATURE_16(A, B) | ((UINT32)SIGNATURE_16(C, D) << 16))
#define SIGNATURE_64(A, B, C, D, E, F, G, H) \
  ((UINT64)SIGNATURE_32(A, B, C, D) | ((UINT64)SIGNATURE_32(E, F, G, H) << 32))

// Variable argument lists. BASE_LIST is the marshalled form: every argument
// occupies a UINTN-aligned slot (64-bit values one or two slots).
using VA_LIST = __builtin_va_list;
#define VA_START(Marker, Parameter) __builtin_va_start(Marker, Parameter)
#define VA_ARG(Marker, TYPE) __builtin_va_arg(Marker, TYPE)
#define VA_END(Marker) __builtin_va_end(Marker)
#define VA_COPY(Dest, Start) __builtin_va_copy(Dest, Start)

using BASE_LIST = UINTN *;
#define _BASE_INT_SIZE_OF(TYPE) ((sizeof(TYPE) + sizeof(UINTN) - 1) / sizeof(UINTN))
#define BASE_ARG(Marker, TYPE) (*(TYPE *)((Marker += _BASE_INT_SIZE_OF(TYPE)) - _BASE_INT_SIZE_OF(TYPE)))

// Status codes shared by base libraries and UEFI code: the high bit marks an
// error, small values without it are warnings.
using RETURN_STATUS = UINTN;
#define MAX_BIT (~(MAX_UINTN >> 1))
#define ENCODE_ERROR(StatusCode) ((RETURN_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode) ((RETURN_STATUS)(StatusCode))
#define RETURN_ERROR(StatusCode) (((INTN)(RETURN_STATUS)(StatusCode)) < 0)

#define RETURN_SUCCESS ((RETURN_STATUS)0)
#define RETURN_LOAD_ERROR ENCODE_ERROR(1)
#define RETURN_INVALID_PARAMETER ENCODE_ERROR(2)
#define RETURN_UNSUPPORTED ENCODE_ERROR(3)
#define RETURN_BAD_BUFFER_SIZE ENCODE_ERROR(4)
#define RETURN_BUFFER_TOO_SMALL ENCODE_ERROR(5)
#define RETURN_NOT_READY ENCODE_ERROR(6)
#define RETURN_DEVICE_ERROR ENCODE_ERROR(7)
#define RETURN_WRITE_PROTECTED ENCODE_ERROR(8)
#define RETURN_OUT_OF_RESOURCES ENCODE_ERROR(9)
#define RETURN_VOLUME_CORRUPTED ENCODE_ERROR(10)
#define RETURN_VOLUME_FULL ENCODE_ERROR(11)
#define RETURN_NO_MEDIA ENCODE_ERROR(12)
#define RETURN_MEDIA_CHANGED ENCODE_ERROR(13)
#define RETURN_NOT_FOUND ENCODE_ERROR(14)
#define RETURN_ACCESS_DENIED ENCODE_ERROR(15)
#define RETURN_NO_RESPONSE ENCODE_ERROR(16)
#define RETURN_NO_MAPPING ENCODE_ERROR(17)
#define RETURN_TIMEOUT ENCODE_ERROR(18)
#define RETURN_NOT_STARTED ENCODE_ERROR(19)
#define RETURN_ALREADY_STARTED ENCODE_ERROR(20)
#define RETURN_ABORTED ENCODE_ERROR(21)
#define RETURN_ICMP_ERROR ENCODE_ERROR(22)
#define RETURN_TFTP_ERROR ENCODE_ERROR(23)
#define RETURN_PROTOCOL_ERROR ENCODE_ERROR(24)
#define RETURN_INCOMPATIBLE_VERSION ENCODE_ERROR(25)
#define RETURN_SECURITY_VIOLATION ENCODE_ERROR(26)
#define RETURN_CRC_ERROR ENCODE_ERROR(27)
#define RETURN_END_OF_MEDIA ENCODE_ERROR(28)
#define RETURN_END_OF_FILE ENCODE_ERROR(31)
#define RETURN_INVALID_LANGUAGE ENCODE_ERROR(32)
#define RETURN_COMPROMISED_DATA ENCODE_ERROR(33)
#define RETURN_IP_ADDRESS_CONFLICT ENCODE_ERROR(34)
#define RETURN_HTTP_ERROR ENCODE_ERROR(35)

#define RETURN_WARN_UNKNOWN_GLYPH ENCODE_WARNING(1)
#define RETURN_WARN_DELETE_FAILURE ENCODE_WARNING(2)
#define RETURN_WARN_WRITE_FAILURE ENCODE_WARNING(3)
#define RETURN_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define RETURN_WARN_STALE_DATA ENCODE_WARNING(5)
#define RETURN_WARN_FILE_SYSTEM ENCODE_WARNING(6)
#define RETURN_WARN_RESET_REQUIRED ENCODE_WARNING(7)

// 128-bit identifier (UEFI specification, EFI_GUID).
struct GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID layout");

// Intrusive doubly-linked list node; a list head is a node that points to
// itself when the list is empty.
struct LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

// Record containing a given field, without a signature check.
#define BASE_CR(Record, TYPE, Field) ((TYPE *)((CHAR8 *)(Record)-OFFSET_OF(TYPE, Field)))
