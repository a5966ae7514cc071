// A "tsize" value of any bytes parses to what a plain decimal reading gives,
// or to no size when that overflows; and any packet only ever moves the
// progress display forward within its text buffer.
#include <HostPkg/FuzzMachine.h>
#include <Library/BdsLib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<CHAR8> Value(Data, Data + Size);
  UINT64 Parsed = 0;
  BOOLEAN Fits = BdsTftpParseTsize(Value.data(), Value.size(), &Parsed);
  size_t At = 0;
  while (At < Size && (Value[At] == ' ' || Value[At] == '\t')) {
    At++;
  }
  unsigned __int128 Expected = 0;
  bool Overflow = false;
  for (; At < Size && Value[At] >= '0' && Value[At] <= '9'; At++) {
    Expected = Expected * 10 + (Value[At] - '0');
    Overflow = Overflow || Expected > ~UINT64(0);
  }
  Host::FuzzCheck(Fits == !Overflow);
  Host::FuzzCheck(!Fits || Parsed == (UINT64)Expected);

  // The same bytes as a packet of a download of the parsed size.
  BDS_TFTP_CONTEXT Context = {Fits && Parsed <= BDS_TFTP_MAX_BUFFER_SIZE ? Parsed : 0, 0, 0};
  CHAR16 Text[BDS_TFTP_PROGRESS_TEXT_LENGTH];
  for (int Round = 0; Round < 3; Round++) {
    UINT64 Before = Context.DownloadedNbOfBytes;
    BdsTftpProgressText(&Context, Data, Size, Text);
    Host::FuzzCheck(Context.DownloadedNbOfBytes == Before + (Size >= 4 && Data[0] == 0 && Data[1] == 3 ? Size - 4 : 0));
    UINTN Length = 0;
    while (Length < BDS_TFTP_PROGRESS_TEXT_LENGTH && Text[Length] != 0) {
      Length++;
    }
    Host::FuzzCheck(Length < BDS_TFTP_PROGRESS_TEXT_LENGTH);
  }
  return 0;
}
