// Information about tokens and the two enumerations: the plain tokens by
// number, the tokens of one token space, and the token spaces themselves.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

// A view of one database's GUID table and ex map. The pointers lead into the database and own
// nothing.
struct ExTables {
  CONST EFI_GUID *GuidTable;
  UINTN GuidTableSize;  // bytes
  CONST PCD_EX_MAP_ENTRY *ExMap;
  UINTN ExMapSize;  // bytes
};

ExTables ExTablesOf(BOOLEAN PeiFlag) {
  CONST UINT8 *Database = PcdDatabaseOf(PeiFlag);
  CONST PCD_DATABASE_HEADER *Header = PcdHeaderOf(PeiFlag);
  return {reinterpret_cast<CONST EFI_GUID *>(Database + Header->GuidTableOffset),
          PeiFlag ? mPcd.PeiGuidTableSize : mPcd.DxeGuidTableSize,
          reinterpret_cast<CONST PCD_EX_MAP_ENTRY *>(Database + Header->ExMapTableOffset),
          PeiFlag ? mPcd.PeiExMapTableSize : mPcd.DxeExMapTableSize};
}

// The type comes from the token's own table entry: a SKU-resolved
// descriptor carries no datum bits.
EFI_PCD_TYPE TypeOf(BOOLEAN PeiFlag, UINTN TokenNumber) {
  return PcdTypeOfToken(PcdRawLocalToken(PeiFlag, PcdTableIndex(PeiFlag, TokenNumber)));
}

// ExTokenNumber 0 asks about the token space itself and is answered from the first row that
// belongs to it, with size 0. Any other number must match a row of that space.
EFI_STATUS PcdExTokenInfo(BOOLEAN PeiFlag, CONST EFI_GUID *Guid, UINTN ExTokenNumber, EFI_PCD_INFO *PcdInfo) {
  ExTables Tables = ExTablesOf(PeiFlag);
  CONST EFI_GUID *Match = ScanGuid(Tables.GuidTable, Tables.GuidTableSize, Guid);
  if (Match == NULL) {
    return EFI_NOT_FOUND;
  }
  // Rows refer to their space by its place in the GUID table, so the match is turned into an
  // index: a hit 32 bytes in is index 2.
  UINTN GuidIndex = Match - Tables.GuidTable;
  for (UINTN Row = 0; Row < Tables.ExMapSize / sizeof(PCD_EX_MAP_ENTRY); Row++) {
    CONST PCD_EX_MAP_ENTRY &Entry = Tables.ExMap[Row];
    if (Entry.ExGuidIndex != GuidIndex) {
      continue;
    }
    if (ExTokenNumber == 0) {
      *PcdInfo = {EFI_PCD_TYPE_8, 0, PcdBuildName(TRUE, PeiFlag, Entry.TokenNumber)};
      return EFI_SUCCESS;
    }
    // The row's TokenNumber is the token's ordinary number, which the type, size and name lookups
    // take; ExTokenNumber has meaning only inside its space.
    if (Entry.ExTokenNumber == ExTokenNumber) {
      *PcdInfo = {TypeOf(PeiFlag, Entry.TokenNumber), DxePcdGetSize(Entry.TokenNumber),
                  PcdBuildName(FALSE, PeiFlag, Entry.TokenNumber)};
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Without a GUID the number is a plain token, and 0 stands for the default space, which has no
// name. With a GUID the earlier phase's database is asked first and the driver's own only if that
// finds nothing.
EFI_STATUS PcdTokenInfo(CONST EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *PcdInfo) {
  ASSERT_NOT_NULL(PcdInfo);
  if (PcdInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Guid == NULL) {
    if (TokenNumber == 0) {
      *PcdInfo = {EFI_PCD_TYPE_8, 0, NULL};
      return EFI_SUCCESS;
    }
    if (!PcdIsPlainToken(TokenNumber)) {
      return EFI_NOT_FOUND;
    }
    // Plain tokens of the earlier phase have the lowest numbers and its ex tokens were refused
    // above, so this one comparison settles which database holds the token.
    BOOLEAN PeiFlag = TokenNumber <= mPcd.PeiNonExTokenCount;
    *PcdInfo = {TypeOf(PeiFlag, TokenNumber), DxePcdGetSize(TokenNumber), PcdBuildName(FALSE, PeiFlag, TokenNumber)};
    return EFI_SUCCESS;
  }
  if (mPcd.PeiExMapEmpty && mPcd.DxeExMapEmpty) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (!mPcd.PeiExMapEmpty) {
    Status = PcdExTokenInfo(TRUE, Guid, TokenNumber, PcdInfo);
    if (!EFI_ERROR(Status)) {
      return Status;
    }
  }
  return mPcd.DxeExMapEmpty ? Status : PcdExTokenInfo(FALSE, Guid, TokenNumber, PcdInfo);
}

// Steps through one space in row order, whatever the numeric order of its tokens. If the space's
// rows hold 7, 3 and 9, then 0 gives 7, 7 gives 3, 3 gives 9, and 9 gives EFI_NOT_FOUND with the
// number set to 0. A number the space lacks is left unchanged.
EFI_STATUS PcdExNextToken(CONST EFI_GUID *Guid, UINTN *TokenNumber, CONST ExTables &Tables) {
  CONST EFI_GUID *Match = ScanGuid(Tables.GuidTable, Tables.GuidTableSize, Guid);
  if (Match == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN GuidIndex = Match - Tables.GuidTable;
  UINTN Rows = Tables.ExMapSize / sizeof(PCD_EX_MAP_ENTRY);
  UINTN Row = 0;
  while (Row < Rows && Tables.ExMap[Row].ExGuidIndex != GuidIndex) {
    Row++;
  }
  if (Row == Rows) {
    return EFI_NOT_FOUND;
  }
  if (*TokenNumber == 0) {
    *TokenNumber = Tables.ExMap[Row].ExTokenNumber;
    return EFI_SUCCESS;
  }
  // The search resumes at the space's first row, not after it, because that row may itself hold
  // the current token.
  while (Row < Rows &&
         (Tables.ExMap[Row].ExGuidIndex != GuidIndex || Tables.ExMap[Row].ExTokenNumber != *TokenNumber)) {
    Row++;
  }
  if (Row == Rows) {
    return EFI_NOT_FOUND;
  }
  for (Row++; Row < Rows; Row++) {
    if (Tables.ExMap[Row].ExGuidIndex == GuidIndex) {
      *TokenNumber = Tables.ExMap[Row].ExTokenNumber;
      return EFI_SUCCESS;
    }
  }
  *TokenNumber = 0;
  return EFI_NOT_FOUND;
}

// The distinct token spaces of one database's ex map, in order of first
// appearance; *Count is the row count on entry and the array's on return.
CONST EFI_GUID **PcdCollectTokenSpaces(UINTN *Count, CONST ExTables &Tables) {
  // Sized for the worst case, in which each row belongs to a different space. The caller frees the
  // array.
  auto **Spaces = static_cast<CONST EFI_GUID **>(AllocateZeroPool(*Count * sizeof(EFI_GUID *)));
  ASSERT_NOT_NULL(Spaces);
  if (Spaces == NULL) {
    *Count = 0;
    return NULL;
  }
  UINTN Found = 0;
  for (UINTN Row = 0; Row < *Count; Row++) {
    CONST EFI_GUID *Space = &Tables.GuidTable[Tables.ExMap[Row].ExGuidIndex];
    BOOLEAN Seen = FALSE;
    for (UINTN Index = 0; Index < Found && !Seen; Index++) {
      // Comparing addresses is enough within one database, because the database check refuses a
      // GUID table that holds the same GUID twice.
      Seen = Spaces[Index] == Space;
    }
    if (!Seen) {
      Spaces[Found++] = Space;
    }
  }
  *Count = Found;
  return Spaces;
}

// Merges both databases' spaces without repeats: A and B from the earlier phase with B and C from
// the driver give A, B, C. The temporary arrays are freed on leaving each block, but the listed
// GUIDs lie in the databases and stay valid.
VOID BuildTokenSpaceList(VOID) {
  UINTN Listed = 0;
  if (!mPcd.PeiExMapEmpty) {
    UINTN Count = PcdHeaderOf(TRUE)->ExTokenCount;
    Zel::PoolPtr<CONST EFI_GUID *> Spaces(PcdCollectTokenSpaces(&Count, ExTablesOf(TRUE)));
    for (UINTN Index = 0; Index < Count; Index++) {
      mPcd.TokenSpaceList[Listed++] = Spaces[Index];
    }
  }
  // Only the earlier phase's part of the list is searched for repeats, since the driver's spaces
  // are already distinct among themselves.
  UINTN PeiSpaces = Listed;
  if (!mPcd.DxeExMapEmpty) {
    UINTN Count = PcdHeaderOf(FALSE)->ExTokenCount;
    Zel::PoolPtr<CONST EFI_GUID *> Spaces(PcdCollectTokenSpaces(&Count, ExTablesOf(FALSE)));
    for (UINTN Index = 0; Index < Count; Index++) {
      BOOLEAN InPei = FALSE;
      for (UINTN Pei = 0; Pei < PeiSpaces && !InPei; Pei++) {
        // The same space has a different address in each database, so the GUIDs are compared by
        // value here.
        InPei = CompareGuid(mPcd.TokenSpaceList[Pei], Spaces[Index]);
      }
      if (!InPei) {
        mPcd.TokenSpaceList[Listed++] = Spaces[Index];
      }
    }
  }
  mPcd.TokenSpaceCount = Listed;
}

}  // namespace

EFI_STATUS EFIAPI DxePcdGetInfo(IN UINTN TokenNumber, OUT EFI_PCD_INFO *PcdInfo) {
  return PcdTokenInfo(NULL, TokenNumber, PcdInfo);
}

EFI_STATUS EFIAPI DxePcdGetInfoEx(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber, OUT EFI_PCD_INFO *PcdInfo) {
  return PcdTokenInfo(Guid, TokenNumber, PcdInfo);
}

// Without a GUID this walks the plain tokens, whose numbers are split by the earlier phase's ex
// tokens. With 3 plain tokens among that phase's 5 and 4 plain ones in the driver, the order is 1,
// 2, 3, 6, 7, 8, 9, and then 0 with EFI_NOT_FOUND.
EFI_STATUS EFIAPI DxePcdGetNextToken(IN CONST EFI_GUID *Guid OPTIONAL, IN OUT UINTN *TokenNumber) {
  if (TokenNumber == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Guid == NULL) {
    UINTN DxeEnd = mPcd.PeiLocalTokenCount + mPcd.DxeNonExTokenCount;
    auto InPeiExRange = [](UINTN Number) {
      return Number > mPcd.PeiNonExTokenCount && Number <= mPcd.PeiLocalTokenCount;
    };
    // An ex token or a number past the last plain token is no valid starting point and is left
    // unchanged.
    if (InPeiExRange(*TokenNumber) || *TokenNumber > DxeEnd) {
      return EFI_NOT_FOUND;
    }
    (*TokenNumber)++;
    // Stepping into the gap jumps to the driver's first token, or ends the enumeration if the
    // driver has no plain tokens.
    if (InPeiExRange(*TokenNumber)) {
      *TokenNumber = mPcd.DxeNonExTokenCount > 0 ? mPcd.PeiLocalTokenCount + 1 : 0;
      return *TokenNumber != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
    }
    if (*TokenNumber > DxeEnd) {
      *TokenNumber = 0;
      return EFI_NOT_FOUND;
    }
    return EFI_SUCCESS;
  }
  if (mPcd.PeiExMapEmpty && mPcd.DxeExMapEmpty) {
    return EFI_NOT_FOUND;
  }
  if (!mPcd.PeiExMapEmpty) {
    // When the earlier phase's rows of the space run out, the number is reset to 0, so the search
    // of the driver's database below starts at its first token of the same space. If the space or
    // token was not found, the number passes on unchanged.
    EFI_STATUS Status = PcdExNextToken(Guid, TokenNumber, ExTablesOf(TRUE));
    if (Status == EFI_SUCCESS) {
      return Status;
    }
  }
  return mPcd.DxeExMapEmpty ? EFI_NOT_FOUND : PcdExNextToken(Guid, TokenNumber, ExTablesOf(FALSE));
}

EFI_STATUS EFIAPI DxePcdGetNextTokenSpace(IN OUT CONST EFI_GUID **Guid) {
  ASSERT_NOT_NULL(Guid);
  if (Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPcd.PeiExMapEmpty && mPcd.DxeExMapEmpty) {
    return EFI_NOT_FOUND;
  }
  // The list is built on first use, and an empty first slot means that has not happened yet.
  if (mPcd.TokenSpaceList[0] == NULL) {
    BuildTokenSpaceList();
  }
  if (*Guid == NULL) {
    *Guid = mPcd.TokenSpaceList[0];
    return EFI_SUCCESS;
  }
  // The caller's GUID is matched by value, so it may be a copy and need not be the pointer
  // returned earlier. After the last space the pointer is set to NULL, which starts the
  // enumeration again on the next call; an unknown GUID is left as it was.
  for (UINTN Index = 0; Index < mPcd.TokenSpaceCount; Index++) {
    if (CompareGuid(*Guid, mPcd.TokenSpaceList[Index])) {
      if (Index + 1 == mPcd.TokenSpaceCount) {
        *Guid = NULL;
        return EFI_NOT_FOUND;
      }
      *Guid = mPcd.TokenSpaceList[Index + 1];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
