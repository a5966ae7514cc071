// The status-code runtime protocol of the machine: every code reported is
// kept, in order, for tests to read, and written to the serial log as one
// line.
//
// The protocol structure is one for the process and outlives each machine,
// as firmware that remembered where it found the protocol expects of a
// runtime service: such a caller reaches whichever machine runs now, and
// one stopped answers EFI_UNSUPPORTED.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/StatusCode.h>

#include <optional>
#include <vector>

namespace Host {

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  std::optional<EFI_GUID> CallerId;
  std::optional<EFI_GUID> DataType;  // set when extended data came with the code
  std::vector<UINT8> Data;           // the extended data after its header
};

class StatusCodeDevice {
 public:
  explicit StatusCodeDevice(Machine &Owner);
  ~StatusCodeDevice();
  StatusCodeDevice(const StatusCodeDevice &) = delete;
  StatusCodeDevice &operator=(const StatusCodeDevice &) = delete;

  // Installs the protocol on a handle of its own; Stop uninstalls it again,
  // for tests of firmware that must cope without it.
  void Start();
  void Stop();

  EFI_STATUS_CODE_PROTOCOL *Protocol();
  const std::vector<StatusCodeRecord> &Records() const { return Records_; }
  void ClearRecords() { Records_.clear(); }

 private:
  static EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                            CONST EFI_GUID *CallerId, CONST EFI_STATUS_CODE_DATA *Data);
  void Log(const StatusCodeRecord &Record);

  Machine &Machine_;
  EFI_HANDLE Handle_ = nullptr;
  std::vector<StatusCodeRecord> Records_;
};

}  // namespace Host
