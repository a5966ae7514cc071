// Build-time settings. Each image's generated AutoGen.h defines every
// declared setting as a constant in namespace ZelSetting; these macros read
// them under the names the code uses.
#pragma once

#include <Base.h>

#define FixedPcdGetBool(TokenName) (::ZelSetting::TokenName)
#define FixedPcdGet8(TokenName) (::ZelSetting::TokenName)
#define FixedPcdGet16(TokenName) (::ZelSetting::TokenName)
#define FixedPcdGet32(TokenName) (::ZelSetting::TokenName)
#define FixedPcdGet64(TokenName) (::ZelSetting::TokenName)
#define FixedPcdGetPtr(TokenName) ((VOID *)(::ZelSetting::TokenName))

#define PcdGetBool(TokenName) FixedPcdGetBool(TokenName)
#define PcdGet8(TokenName) FixedPcdGet8(TokenName)
#define PcdGet16(TokenName) FixedPcdGet16(TokenName)
#define PcdGet32(TokenName) FixedPcdGet32(TokenName)
#define PcdGet64(TokenName) FixedPcdGet64(TokenName)
#define PcdGetPtr(TokenName) FixedPcdGetPtr(TokenName)
#define PcdGetSize(TokenName) (sizeof(::ZelSetting::TokenName))
