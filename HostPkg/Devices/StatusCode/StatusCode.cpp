// The machine's status-code protocol: a recorder with a serial log line per
// code.
#include <HostPkg/StatusCode.h>

#include <HostPkg/Serial.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Host {

namespace {

// There is only one machine, hence one device, at a time.
StatusCodeDevice *gDevice = nullptr;
EFI_STATUS_CODE_PROTOCOL gProtocol = {};

std::string GuidText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

}  // namespace

StatusCodeDevice::StatusCodeDevice(Machine &Owner) : Machine_(Owner) {
  gProtocol.ReportStatusCode = ReportStatusCode;
  gDevice = this;
}

EFI_STATUS_CODE_PROTOCOL *StatusCodeDevice::Protocol() {
  return &gProtocol;
}

StatusCodeDevice::~StatusCodeDevice() {
  Stop();
  gDevice = nullptr;
}

void StatusCodeDevice::Start() {
  if (Handle_ != nullptr) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  if (Machine_.BootServices()->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                                        EFI_NATIVE_INTERFACE, &gProtocol) != EFI_SUCCESS) {
    throw std::runtime_error("status code: cannot install the protocol");
  }
  Handle_ = Handle;
}

void StatusCodeDevice::Stop() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallProtocolInterface(Handle_, &gEfiStatusCodeRuntimeProtocolGuid, &gProtocol);
    Handle_ = nullptr;
  }
}

EFI_STATUS EFIAPI StatusCodeDevice::ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                     UINT32 Instance, CONST EFI_GUID *CallerId,
                                                     CONST EFI_STATUS_CODE_DATA *Data) {
  // The protocol has no This: the member finds the machine's one device.
  if (gDevice == nullptr || gDevice->Handle_ == nullptr) {
    return EFI_UNSUPPORTED;
  }
  StatusCodeRecord Record{Type, Value, Instance, std::nullopt, std::nullopt, {}};
  if (CallerId != nullptr) {
    Record.CallerId = *CallerId;
  }
  if (Data != nullptr) {
    // The data follows a header of HeaderSize bytes, at least the standard one.
    if (Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
      return EFI_INVALID_PARAMETER;
    }
    Record.DataType = Data->Type;
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Data) + Data->HeaderSize;
    Record.Data.assign(Bytes, Bytes + Data->Size);
  }
  gDevice->Log(Record);
  gDevice->Records_.push_back(std::move(Record));
  return EFI_SUCCESS;
}

void StatusCodeDevice::Log(const StatusCodeRecord &Record) {
  char Line[160];
  std::snprintf(Line, sizeof(Line), "STATUS CODE: type 0x%08X value 0x%08X instance %u caller %s data %zu\r\n",
                Record.Type, Record.Value, Record.Instance,
                Record.CallerId ? GuidText(*Record.CallerId).c_str() : "none", Record.Data.size());
  // Through the UART's data register, as a platform's status-code listener
  // writing to the debug port would.
  for (const char *At = Line; *At != 0; At++) {
    Machine_.Serial().MmioWrite(0, 4, static_cast<UINT8>(*At));
  }
}

}  // namespace Host
