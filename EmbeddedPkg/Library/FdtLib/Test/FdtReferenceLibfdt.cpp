// The libfdt side of the comparison.
#include "FdtReference.h"

#include <libfdt.h>

#include <cstring>

namespace FdtDiff {

namespace {

uint32_t Word(const void *Blob, int Offset) {
  return fdt32_ld((const fdt32_t *)fdt_offset_ptr(Blob, Offset, 4));
}

bool InsideBlob(const uint8_t *Blob, size_t Size) {
  return fdt_totalsize(Blob) <= Size;
}

// libfdt bounds a name by the strings block only from version 17 on; FdtLib
// bounds it by the block in every version, as the header records the
// block's size since version 3. Below 17 the same limit is applied here.
int NameInsideStrings(const void *Blob, int PropOffset) {
  uint32_t Offset = Word(Blob, PropOffset + 8);
  uint32_t StringsSize = fdt_size_dt_strings(Blob);
  if (Offset >= StringsSize) {
    return -FDT_ERR_BADOFFSET;
  }
  const char *Strings = (const char *)Blob + fdt_off_dt_strings(Blob);
  return memchr(Strings + Offset, 0, StringsSize - Offset) != nullptr ? 0 : -FDT_ERR_TRUNCATED;
}

}  // namespace

int LibfdtFullCheck(const uint8_t *Blob, size_t Size) {
  return fdt_check_full(Blob, Size);
}

Reading ReadWithLibfdt(const uint8_t *Blob, size_t Size) {
  Reading R;
  R.HeaderCheck = fdt_check_header(Blob);
  if (R.HeaderCheck != 0 || !InsideBlob(Blob, Size)) {
    return R;
  }
  R.ReserveCount = fdt_num_mem_rsv(Blob);
  for (int Index = 0; Index < R.ReserveCount; Index++) {
    uint64_t Address = 0, Length = 0;
    int Status = fdt_get_mem_rsv(Blob, Index, &Address, &Length);
    R.Reserves.push_back(Status == 0 ? std::pair<uint64_t, uint64_t>{Address, Length}
                                     : std::pair<uint64_t, uint64_t>{~uint64_t(0), (uint64_t)Status});
  }
  int Offset = 0;
  for (;;) {
    int Next = 0;
    uint32_t Token = fdt_next_tag(Blob, Offset, &Next);
    if (Token == FDT_END && Next == -FDT_ERR_BADSTRUCTURE) {
      // Either a token libfdt does not know, which FdtLib hands on by its
      // value, or one whose name or value runs past the block.
      uint32_t Raw = Word(Blob, Offset);
      if (Raw == FDT_BEGIN_NODE || Raw == FDT_END_NODE || Raw == FDT_PROP || Raw == FDT_NOP || Raw == FDT_END) {
        R.WalkStatus = Next;
      } else {
        R.Items.push_back({Raw, "", {}});
      }
      return R;
    }
    // libfdt adds a property's length to an int offset, so a length above
    // the blob's size wraps around to a short step; no such value fits.
    if (Token == FDT_PROP && Word(Blob, Offset + 4) > fdt_totalsize(Blob)) {
      R.WalkStatus = -FDT_ERR_BADSTRUCTURE;
      return R;
    }
    if (Token == FDT_END && Next < 0) {
      R.WalkStatus = Next;
      return R;
    }
    Item I{Token, "", {}};
    if (Token == FDT_BEGIN_NODE) {
      I.Name = (const char *)fdt_offset_ptr(Blob, Offset + 4, 1);
    } else if (Token == FDT_PROP) {
      if (fdt_version(Blob) < 17 && (R.WalkStatus = NameInsideStrings(Blob, Offset)) != 0) {
        return R;
      }
      int Length = 0;
      const char *Name = nullptr;
      const uint8_t *Value = (const uint8_t *)fdt_getprop_by_offset(Blob, Offset, &Name, &Length);
      if (Value == nullptr) {
        R.WalkStatus = Length;
        return R;
      }
      I.Name = Name;
      I.Value.assign(Value, Value + Length);
    }
    R.Items.push_back(I);
    if (Token == FDT_END) {
      return R;
    }
    Offset = Next;
  }
}

}  // namespace FdtDiff
