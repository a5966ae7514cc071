// MD5 against the test suite of RFC 1321 (appendix A.5), fed whole and in
// uneven pieces, and the CHAP response built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../IScsiCHAP.h"
#include "../IScsiMd5.h"

namespace {

// Compares MD5 digests with known values as lower-case hexadecimal text, then uses the same digest
// to check the CHAP response. Digest runs one message through Md5Init, Md5Update and Md5Final, in
// that order, and Hex makes the result readable. Cutting the message into pieces exercises the
// buffering between updates, which must not change the hash.
std::string Hex(const UINT8 *Bytes, size_t Length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  for (size_t Index = 0; Index < Length; Index++) {
    Out.push_back(kDigits[Bytes[Index] >> 4]);
    Out.push_back(kDigits[Bytes[Index] & 0xF]);
  }
  return Out;
}

// Piece must not be 0, or the loop would not advance. The last piece is cut to what is left, and
// an empty message goes from Md5Init straight to Md5Final.
std::string Digest(const std::string &Message, size_t Piece) {
  MD5_CTX Context;
  Md5Init(&Context);
  for (size_t At = 0; At < Message.size(); At += Piece) {
    Md5Update(&Context, Message.data() + At, std::min(Piece, Message.size() - At));
  }
  UINT8 Hash[MD5_HASHSIZE];
  Md5Final(&Context, Hash);
  return Hex(Hash, sizeof(Hash));
}

TEST(IScsiMd5, MatchesTheRfc1321Vectors) {
  struct Case {
    std::string Message;
    const char *Digest;
  };
  const Case Cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &Each : Cases) {
    // Single bytes, a size that does not divide the 64-byte block, the block itself, and a size
    // longer than any message here, which feeds it whole.
    for (size_t Piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
      EXPECT_EQ(Digest(Each.Message, Piece), Each.Digest) << Each.Message << " in pieces of " << Piece;
    }
  }
}

// Padding adds at least one byte and an 8-byte length: 56 + 1 + 8 = 65 spills into a second block.
// With 64 bytes the first block is already full and the padding gets one of its own.
TEST(IScsiMd5, PadsAcrossABlockBoundary) {
  // 56 to 63 bytes leave no room for the length in the last block.
  EXPECT_EQ(Digest(std::string(56, 'a'), 56), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Digest(std::string(64, 'a'), 3), "014842d480b571495a4a0363793f7367");
}

TEST(IScsiChap, ResponseHashesIdentifierSecretAndChallengeAndNeedsElevenSecretBytes) {
  const std::string Secret = "twelve bytes";
  const std::vector<UINT8> Challenge(16, 0x5A);
  // The hash covers the identifier byte, the secret without its NUL, and the challenge: 1 + 12 +
  // 16 = 29 bytes.
  std::string Message(1, '\x01');
  Message += Secret;
  Message.append(Challenge.begin(), Challenge.end());
  ASSERT_EQ(Message.size(), 29u);
  UINT8 Response[ISCSI_CHAP_RSP_LEN];
  // Only the identifier's low byte enters the hash.
  ASSERT_EQ(IScsiCHAPCalculateResponse(0x101, Secret.c_str(), 12, Challenge.data(), 16, Response), EFI_SUCCESS);
  EXPECT_EQ(Hex(Response, sizeof(Response)), Digest(Message, 29));
  // Ten secret bytes are refused and eleven accepted, so the lower limit is 11.
  EXPECT_EQ(IScsiCHAPCalculateResponse(1, "0123456789", 10, Challenge.data(), 16, Response), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(IScsiCHAPCalculateResponse(1, "0123456789A", 11, Challenge.data(), 16, Response), EFI_SUCCESS);
}

}  // namespace
