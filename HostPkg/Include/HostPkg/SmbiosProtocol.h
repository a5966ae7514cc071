// The SMBIOS protocol over the machine's published SMBIOS table: GetNext
// walks its records in table order, the version is its entry point's, and
// Add, UpdateString and Remove change the protocol's records. The tables in
// memory stay as they were published; the machine builds them once, from
// its dump files, before any driver runs.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/Smbios.h>

#include <vector>

namespace Host {

class SmbiosProtocol {
 public:
  explicit SmbiosProtocol(Machine &Owner);
  ~SmbiosProtocol();
  SmbiosProtocol(const SmbiosProtocol &) = delete;
  SmbiosProtocol &operator=(const SmbiosProtocol &) = delete;

  // Takes the records of a structure table of Size bytes, in place of the
  // ones it had: the walk ends after the end-of-table structure, at the
  // table's end, or at a structure that is short or has no closing NULs.
  void Load(const UINT8 *Table, UINTN Size, UINT8 MajorVersion, UINT8 MinorVersion);

  // Installs the protocol on Handle, which outlives this.
  void Start(EFI_HANDLE Handle);
  EFI_SMBIOS_PROTOCOL *Protocol() { return &Interface_.Protocol; }

  // The whole size of the structure at Record (formatted area, strings and
  // both closing NULs) when it lies inside Size bytes, else 0.
  static UINTN StructureSize(const UINT8 *Record, UINTN Size);

 private:
  struct Interface {
    EFI_SMBIOS_PROTOCOL Protocol;
    SmbiosProtocol *Self;
  };
  struct Record {
    std::vector<UINT8> Bytes;
    EFI_HANDLE Producer;
  };
  static SmbiosProtocol *From(const EFI_SMBIOS_PROTOCOL *This);
  Record *Find(EFI_SMBIOS_HANDLE Handle);
  EFI_SMBIOS_HANDLE FreeHandle() const;

  static EFI_STATUS EFIAPI Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                               EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  static EFI_STATUS EFIAPI UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                        EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String);
  static EFI_STATUS EFIAPI Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  static EFI_STATUS EFIAPI GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                   EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);

  Machine &Machine_;
  Interface Interface_{};
  std::vector<Record> Records_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host
