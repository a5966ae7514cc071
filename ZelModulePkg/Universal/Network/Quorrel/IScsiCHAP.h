// The security stage of the iSCSI login: the keys of each request and the
// checks of each response, with CHAP (RFC 1994) over MD5, one-way or mutual.
#pragma once

#include <Uefi.h>
#include "IScsiConfigNVData.h"

#define ISCSI_CHAP_AUTH_MAX_LEN 1024
#define ISCSI_CHAP_RSP_LEN 16
#define ISCSI_CHAP_ALGORITHM_MD5 5
// A secret shorter than this gives a response that is easy to attack.
#define ISCSI_CHAP_SECRET_MIN_LEN 11

#define ISCSI_CHAP_INITIAL 0
#define ISCSI_CHAP_STEP_ONE 1
#define ISCSI_CHAP_STEP_TWO 2
#define ISCSI_CHAP_STEP_THREE 3
#define ISCSI_CHAP_STEP_FOUR 4

struct ISCSI_CHAP_AUTH_DATA {
  ISCSI_CHAP_AUTH_CONFIG_NVDATA AuthConfig;
  UINT32 InIdentifier;
  UINT8 InChallenge[ISCSI_CHAP_AUTH_MAX_LEN];
  UINT32 InChallengeLength;
  UINT8 CHAPResponse[ISCSI_CHAP_RSP_LEN];
  UINT32 OutIdentifier;
  UINT8 OutChallenge[ISCSI_CHAP_AUTH_MAX_LEN];
  UINT32 OutChallengeLength;
};

struct ISCSI_CONNECTION;
struct NET_BUF;

EFI_STATUS IScsiCHAPToSendReq(IN ISCSI_CONNECTION *Conn, IN OUT NET_BUF *Pdu);
EFI_STATUS IScsiCHAPOnRspReceived(IN ISCSI_CONNECTION *Conn);

// MD5 of the identifier's low byte, the secret and the challenge.
EFI_STATUS IScsiCHAPCalculateResponse(IN UINT32 ChapIdentifier, IN CONST CHAR8 *ChapSecret, IN UINT32 SecretLength,
                                      IN CONST UINT8 *ChapChallenge, IN UINT32 ChallengeLength,
                                      OUT UINT8 *ChapResponse);

// Checks the target's answer to our challenge, comparing in constant time.
EFI_STATUS IScsiCHAPAuthTarget(IN ISCSI_CHAP_AUTH_DATA *AuthData, IN CONST UINT8 *TargetResponse);

// Refuses settings that cannot make a safe exchange: mutual CHAP with the
// same secret in both directions.
EFI_STATUS IScsiCHAPCheckConfig(IN CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA *AuthConfig);
