// The four protocol instances the driver installs on its handle.
#include "PcdDatabase.h"

// Four tables of function pointers that route callers to one shared set of DxePcd functions. The
// initialisers are positional, so each entry must stay in the member order of its protocol
// structure; swapping two entries of the same signature would still compile and call the wrong
// one.
PCD_PROTOCOL mPcdInstance = {
    DxePcdSetSku,

    DxePcdGet8,          DxePcdGet16,          DxePcdGet32,        DxePcdGet64,
    DxePcdGetPtr,        DxePcdGetBool,        DxePcdGetSize,

    DxePcdGet8Ex,        DxePcdGet16Ex,        DxePcdGet32Ex,      DxePcdGet64Ex,
    DxePcdGetPtrEx,      DxePcdGetBoolEx,      DxePcdGetSizeEx,

    DxePcdSet8,          DxePcdSet16,          DxePcdSet32,        DxePcdSet64,
    DxePcdSetPtr,        DxePcdSetBool,

    DxePcdSet8Ex,        DxePcdSet16Ex,        DxePcdSet32Ex,      DxePcdSet64Ex,
    DxePcdSetPtrEx,      DxePcdSetBoolEx,

    DxePcdCallbackOnSet, DxePcdCancelCallback, DxePcdGetNextToken, DxePcdGetNextTokenSpace,
};

// Gets and sets here are the Ex forms only, so a caller names a token by GUID and ex token number.
EFI_PCD_PROTOCOL mEfiPcdInstance = {
    DxePcdSetSku,         DxePcdGet8Ex,       DxePcdGet16Ex,           DxePcdGet32Ex,   DxePcdGet64Ex,
    DxePcdGetPtrEx,       DxePcdGetBoolEx,    DxePcdGetSizeEx,         DxePcdSet8Ex,    DxePcdSet16Ex,
    DxePcdSet32Ex,        DxePcdSet64Ex,      DxePcdSetPtrEx,          DxePcdSetBoolEx, DxePcdCallbackOnSet,
    DxePcdCancelCallback, DxePcdGetNextToken, DxePcdGetNextTokenSpace,
};

GET_PCD_INFO_PROTOCOL mPcdInfoInstance = {DxePcdGetInfo, DxePcdGetInfoEx, DxePcdGetSku};

EFI_GET_PCD_INFO_PROTOCOL mEfiPcdInfoInstance = {DxePcdGetInfoEx, DxePcdGetSku};
