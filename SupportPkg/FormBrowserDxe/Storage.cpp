// Varstores: read from their drivers through configuration routing (buffer
// and name/value varstores) or from UEFI variables (EFI varstores), kept as an edit buffer
// beside the values last read or written, and written back element by
// element for the questions whose bytes changed.
#include "FormBrowser.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/HiiConfigStringLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// A byte range of a varstore, counted from the start of its buffers. Elements() builds these from
// the questions, and Request() turns each into one OFFSET and WIDTH pair.
struct ELEMENT {
  UINT16 Offset;
  UINT16 Width;
};

// "&OFFSET=ffff&WIDTH=ffff": the longest element this browser writes.
constexpr UINTN kElementLength = 23;

// Statements without a varstore are visited too, so each callback filters for itself. A return in
// the callback skips one statement only; the walk cannot be stopped early.
template <typename Visit>
VOID ForEachQuestion(BROWSER_FORMSET *FormSet, Visit Each) {
  for (LIST_ENTRY *FormLink = FormSet->Forms.ForwardLink; FormLink != &FormSet->Forms;
       FormLink = FormLink->ForwardLink) {
    BROWSER_FORM *Form = FORM_FROM_LINK(FormLink);
    for (LIST_ENTRY *Link = Form->Statements.ForwardLink; Link != &Form->Statements; Link = Link->ForwardLink) {
      Each(STATEMENT_FROM_LINK(Link));
    }
  }
}

// The element must lie inside the varstore, since no bound is applied here.
BOOLEAN ElementChanged(CONST BROWSER_STORAGE *Storage, ELEMENT Element) {
  return CompareMem(Storage->EditBuffer + Element.Offset, Storage->Original + Element.Offset, Element.Width) != 0;
}

// The varstore's question elements in offset order, each once; only those
// whose bytes changed when ChangedOnly. A varstore no question uses is one
// element over all of it.
ELEMENT *Elements(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage, BOOLEAN ChangedOnly, UINTN *Count) {
  // The 1 keeps room for the whole-varstore element that is added when no question gives one.
  UINTN Capacity = 1;
  // Counts duplicates and zero-width statements as well, so it is an upper bound and the
  // insertions below never need to grow the list.
  ForEachQuestion(FormSet, [&](BROWSER_STATEMENT *Statement) { Capacity += Statement->Storage == Storage; });
  auto *List = static_cast<ELEMENT *>(AllocateZeroPool(Capacity * sizeof(ELEMENT)));
  *Count = 0;
  // NULL means only that memory ran out. A list that ends up empty is still a valid pointer with a
  // Count of 0, and FormSetChanged relies on the difference.
  if (List == NULL) {
    return NULL;
  }
  ForEachQuestion(FormSet, [&](BROWSER_STATEMENT *Statement) {
    if (Statement->Storage != Storage || Statement->Width == 0) {
      return;
    }
    ELEMENT Element = {Statement->VarOffset, Statement->Width};
    UINTN At = *Count;
    // Insertion from the back, ordered by offset and then by width. With {0,1} and {4,2} in the
    // list, {2,1} passes {4,2}, stops after {0,1} and goes in at index 1.
    while (At > 0 && (List[At - 1].Offset > Element.Offset ||
                      (List[At - 1].Offset == Element.Offset && List[At - 1].Width > Element.Width))) {
      --At;
    }
    // The walk above stops at an equal element, so a duplicate can only sit directly before At.
    // Elements that share an offset but differ in width are both kept.
    if (At > 0 && List[At - 1].Offset == Element.Offset && List[At - 1].Width == Element.Width) {
      return;
    }
    // Source and target overlap, which CopyMem allows. At the end of the list the length is 0 and
    // nothing moves.
    CopyMem(&List[At + 1], &List[At], (*Count - At) * sizeof(ELEMENT));
    List[At] = Element;
    ++*Count;
  });
  // Decided before the changed-only filter, so a varstore without questions is still compared as a
  // whole, while one whose questions are all unchanged ends with a Count of 0.
  if (*Count == 0) {
    List[(*Count)++] = {0, Storage->Size};
  }
  if (ChangedOnly) {
    UINTN Kept = 0;
    // Compacts in place: Kept never runs ahead of Index, so no element is overwritten before it
    // was looked at.
    for (UINTN Index = 0; Index < *Count; ++Index) {
      if (ElementChanged(Storage, List[Index])) {
        List[Kept++] = List[Index];
      }
    }
    *Count = Kept;
  }
  return List;
}

// The header and the elements as a request; NULL when none is left.
CHAR16 *Request(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage, BOOLEAN ChangedOnly) {
  UINTN Count = 0;
  Zel::PoolPtr<ELEMENT> List(Elements(FormSet, Storage, ChangedOnly, &Count));
  if (!List || Count == 0 || Storage->ConfigHeader == NULL) {
    return NULL;
  }
  UINTN HeaderLength = StrLen(Storage->ConfigHeader);
  // In bytes, with one character for the terminator: a header of 10 characters and 2 elements take
  // (10 + 2 * 23 + 1) * 2 = 114 bytes.
  UINTN Size = (HeaderLength + Count * kElementLength + 1) * sizeof(CHAR16);
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Text == NULL) {
    return NULL;
  }
  // Copied without its terminator. The first element is printed right behind the header, and the
  // zeroed pool ends the text until then.
  CopyMem(Text, Storage->ConfigHeader, HeaderLength * sizeof(CHAR16));
  UINTN Used = HeaderLength;
  for (UINTN Index = 0; Index < Count; ++Index) {
    // UnicodeSPrint takes the room left in bytes but returns characters without the terminator, so
    // Used always points at the terminator the next element overwrites. Offset 3 and width 1 give
    // "&OFFSET=3&WIDTH=1".
    Used += UnicodeSPrint(Text + Used, Size - Used * sizeof(CHAR16), u"&OFFSET=%x&WIDTH=%x",
                          static_cast<UINT32>(List[Index].Offset), static_cast<UINT32>(List[Index].Width));
  }
  return Text;
}

// Asks for every question element, changed or not, and lets ConfigToBlock decode the driver's
// answer into the edit buffer. Original is left to the caller, which decides what counts as the
// new base.
EFI_STATUS LoadBuffer(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage) {
  if (gHiiConfigRouting == NULL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR16> Ask(Request(FormSet, Storage, FALSE));
  if (!Ask) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING Progress = NULL;
  Zel::PoolPtr<CHAR16> Results;
  // Results becomes the owner of the returned string. Progress only points into the request text,
  // so it must not be freed.
  EFI_STATUS Status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Ask.Get(), &Progress, Results.Out());
  if (EFI_ERROR(Status) || !Results) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // ConfigToBlock writes its own result back through this argument. The copy keeps Storage->Size,
  // the length of both buffers, intact.
  UINTN Size = Storage->Size;
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Results.Get(), Storage->EditBuffer, &Size, &Progress);
}

// Sends only the elements that differ from Original: BlockToConfig adds their values from the edit
// buffer to the request, and RouteConfig hands the text to the driver. Values the driver changed
// itself for other questions are therefore not overwritten.
EFI_STATUS SubmitBuffer(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage) {
  if (gHiiConfigRouting == NULL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR16> Ask(Request(FormSet, Storage, TRUE));
  if (!Ask) {
    return EFI_SUCCESS;
  }
  EFI_STRING Progress = NULL;
  Zel::PoolPtr<CHAR16> Configuration;
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Ask.Get(), Storage->EditBuffer, Storage->Size,
                                                       Configuration.Out(), &Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Configuration.Get(), &Progress);
}

// Works like LoadBuffer, but NameValueElements makes the request and NameValueTake stores the
// answer, because these values are found by name and not by offset.
EFI_STATUS LoadNameValue(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage) {
  if (gHiiConfigRouting == NULL || Storage->ConfigHeader == NULL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR16> Ask(NameValueElements(FormSet, Storage, Storage->ConfigHeader, FALSE, FALSE));
  if (!Ask) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING Progress = NULL;
  Zel::PoolPtr<CHAR16> Results;
  EFI_STATUS Status = gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Ask.Get(), &Progress, Results.Out());
  if (EFI_ERROR(Status) || !Results) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // Results from the driver: bounded before they are searched.
  if (StrnLenS(Results.Get(), HII_CONFIG_STRING_MAX_LENGTH) == HII_CONFIG_STRING_MAX_LENGTH) {
    // StrnLenS returns the limit itself when it meets no terminator before it, so only a shorter,
    // terminated string goes on to NameValueTake.
    return EFI_INVALID_PARAMETER;
  }
  return NameValueTake(FormSet, Storage, Results.Get());
}

// Needs no BlockToConfig step: the text from NameValueElements is already in the form RouteConfig
// takes.
EFI_STATUS SubmitNameValue(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage) {
  if (gHiiConfigRouting == NULL || Storage->ConfigHeader == NULL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<CHAR16> Configuration(NameValueElements(FormSet, Storage, Storage->ConfigHeader, TRUE, TRUE));
  if (!Configuration) {
    return EFI_SUCCESS;
  }
  EFI_STRING Progress = NULL;
  return gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Configuration.Get(), &Progress);
}

// Reads the varstore's values from its driver or variable into the edit
// buffer; one its driver cannot give reads as zeros.
EFI_STATUS LoadStorage(BROWSER_FORMSET *FormSet, BROWSER_STORAGE *Storage) {
  EFI_STATUS Status;
  if (Storage->Kind == StorageKind::Buffer) {
    Status = LoadBuffer(FormSet, Storage);
  } else if (Storage->Kind == StorageKind::NameValue) {
    Status = LoadNameValue(FormSet, Storage);
  } else {
    // GetVariable overwrites the size with that of the variable, hence the copy. A variable larger
    // than the varstore fails with EFI_BUFFER_TOO_SMALL and ends as zeros below.
    UINTN Size = Storage->Size;
    Status = gRT->GetVariable(Storage->Name, &Storage->Guid, NULL, &Size, Storage->EditBuffer);
  }
  // Also clears what a failed conversion may have written halfway. Callers that want the old
  // contents back must copy them first, as RefreshStorages does.
  if (EFI_ERROR(Status)) {
    ZeroMem(Storage->EditBuffer, Storage->Size);
  }
  return Status;
}

}  // namespace

// Makes the first load of all varstores. One that fails does not stop the others and is not
// reported: the result is EFI_SUCCESS in every case.
EFI_STATUS LoadStorages(IN BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    // LoadStorage has to stay the left operand, as it does the loading for every kind. The other
    // kinds can return EFI_NOT_FOUND too, for instance without a routing protocol, and they keep
    // their zeros.
    if (LoadStorage(FormSet, Storage) == EFI_NOT_FOUND && Storage->Kind == StorageKind::Efi) {
      // No variable yet: its questions start at the formset's standard
      // defaults, not at zeros that may lie outside their ranges (and would
      // be written with the first saved change).
      ForEachQuestion(FormSet, [&](BROWSER_STATEMENT *Statement) {
        if (Statement->Storage == Storage) {
          ApplyQuestionDefault(FormSet, Statement, EFI_HII_DEFAULT_CLASS_STANDARD);
        }
      });
    }
    // Comes after the defaults, so a freshly loaded varstore never counts as changed, even when
    // its values are defaults that no variable holds yet.
    CopyMem(Storage->Original, Storage->EditBuffer, Storage->Size);
  }
  return EFI_SUCCESS;
}

// Reloads every varstore while the operator's pending edits survive: the edit buffer is copied,
// overwritten by the load, then merged back byte by byte.
VOID RefreshStorages(IN BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    Zel::PoolPtr<UINT8> Edited(static_cast<UINT8 *>(AllocateCopyPool(Storage->Size, Storage->EditBuffer)));
    // Without a copy the edits could not be restored, so this varstore is left as it is, not
    // reloaded.
    if (!Edited) {
      continue;
    }
    // What the driver cannot give now stays as the operator sees it.
    BOOLEAN Loaded = !EFI_ERROR(LoadStorage(FormSet, Storage));
    // A changed byte stays pending against the value it was changed from,
    // whatever the driver holds now (drivers that mirror the browser's
    // answers give them back as their own).
    for (UINTN Byte = 0; Byte < Storage->Size; ++Byte) {
      // With Original 1 and an edit of 2, a driver value of 5 leaves the edit at 2 and Original at
      // 1. Without an edit both become 5. After a failed load the copy is restored and Original
      // stays.
      if (!Loaded || Edited.Get()[Byte] != Storage->Original[Byte]) {
        Storage->EditBuffer[Byte] = Edited.Get()[Byte];
      } else {
        Storage->Original[Byte] = Storage->EditBuffer[Byte];
      }
    }
    // The copy holds the operator's answers, so it is cleared before its pool is freed.
    ZeroMem(Edited.Get(), Storage->Size);
  }
}

// Compares the whole buffer, bytes outside any question included. FormSetChanged narrows this down
// for buffer varstores.
BOOLEAN StorageChanged(IN CONST BROWSER_STORAGE *Storage) {
  return CompareMem(Storage->EditBuffer, Storage->Original, Storage->Size) != 0;
}

// Accepts the present contents of bytes no question covers as their base, so that they stop
// counting as changes. With 4 bytes and one check box at offset 3, bytes 0 to 2 are settled and
// byte 3 stays pending. A varstore without questions is covered by its single element, so nothing
// in it is settled.
VOID SettleUncoveredBytes(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage) {
  if (Storage->Kind != StorageKind::Buffer) {
    return;
  }
  UINTN Count = 0;
  Zel::PoolPtr<ELEMENT> List(Elements(FormSet, Storage, FALSE, &Count));
  if (!List) {
    return;
  }
  for (UINTN Byte = 0; Byte < Storage->Size; ++Byte) {
    BOOLEAN Covered = FALSE;
    for (UINTN Index = 0; Index < Count && !Covered; ++Index) {
      // The end is exclusive: offset 2 with width 2 covers bytes 2 and 3, not 4.
      Covered = Byte >= List.Get()[Index].Offset && Byte < List.Get()[Index].Offset + List.Get()[Index].Width;
    }
    if (!Covered) {
      Storage->Original[Byte] = Storage->EditBuffer[Byte];
    }
  }
}

// Stops at the first varstore with a change. Nothing is modified, so it can be asked at any time.
BOOLEAN FormSetChanged(IN BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    if (!StorageChanged(Storage)) {
      continue;
    }
    // A driver may write its whole buffer back, bytes no question shows
    // included; only what a submit would send counts as a change.
    if (Storage->Kind != StorageKind::Buffer) {
      return TRUE;
    }
    UINTN Count = 0;
    Zel::PoolPtr<ELEMENT> Changed(Elements(FormSet, Storage, TRUE, &Count));
    // If the list could not be allocated the answer is a change, so that edits are not passed over
    // unnoticed.
    if (!Changed || Count != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Stops at the first failure. Varstores before it are already written and settled, while the
// failing one and those after it stay pending, so another call sends just these.
EFI_STATUS SubmitStorages(IN BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    if (!StorageChanged(Storage)) {
      continue;
    }
    EFI_STATUS Status;
    if (Storage->Kind == StorageKind::Buffer) {
      Status = SubmitBuffer(FormSet, Storage);
    } else if (Storage->Kind == StorageKind::NameValue) {
      Status = SubmitNameValue(FormSet, Storage);
    } else {
      // A variable has no elements: it is written whole, unchanged bytes included.
      Status = gRT->SetVariable(Storage->Name, &Storage->Guid, Storage->Attributes, Storage->Size, Storage->EditBuffer);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Only after success, because Original is what the next submit compares with and what
    // DiscardStorages goes back to.
    CopyMem(Storage->Original, Storage->EditBuffer, Storage->Size);
  }
  return EFI_SUCCESS;
}

// Drops pending edits without asking a driver: the values return to those last read or written.
VOID DiscardStorages(IN BROWSER_FORMSET *FormSet) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    CopyMem(Storage->EditBuffer, Storage->Original, Storage->Size);
  }
}

// Gives every element with its value from the edit buffer, pending edits included, as text without
// a header. The caller owns the returned pool; NULL means there is nothing to give or a step
// failed.
CHAR16 *StorageResults(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage) {
  if (Storage->Kind == StorageKind::NameValue) {
    Zel::PoolPtr<CHAR16> Elements(NameValueElements(FormSet, Storage, u"", TRUE, FALSE));
    // Without the "&" in front of the first element.
    return Elements ? static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Elements.Get() + 1), Elements.Get() + 1)) : NULL;
  }
  if (gHiiConfigRouting == NULL) {
    return NULL;
  }
  Zel::PoolPtr<CHAR16> Ask(Request(FormSet, Storage, FALSE));
  if (!Ask) {
    return NULL;
  }
  EFI_STRING Progress = NULL;
  Zel::PoolPtr<CHAR16> Configuration;
  if (EFI_ERROR(gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Ask.Get(), Storage->EditBuffer, Storage->Size,
                                                 Configuration.Out(), &Progress))) {
    return NULL;
  }
  // The elements without the header and the "&" after it.
  UINTN HeaderLength = StrLen(Storage->ConfigHeader);
  // Makes sure something follows the header before the pointer moves past it and the "&".
  if (StrLen(Configuration.Get()) <= HeaderLength) {
    return NULL;
  }
  CONST CHAR16 *Elements = Configuration.Get() + HeaderLength + 1;
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Elements), Elements));
}

// The counterpart of StorageResults: puts the header back and decodes the text into the edit
// buffer. Original is not touched, so values that differ from it are pending changes. Results must
// not begin with "&", since the format below adds it.
EFI_STATUS TakeStorageResults(IN BROWSER_FORMSET *FormSet, IN BROWSER_STORAGE *Storage, IN CONST CHAR16 *Results) {
  if (Storage->Kind == StorageKind::NameValue) {
    return NameValueTake(FormSet, Storage, Results);
  }
  if (gHiiConfigRouting == NULL || Storage->ConfigHeader == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN HeaderLength = StrLen(Storage->ConfigHeader);
  // Header, "&", results and terminator, in bytes.
  UINTN Size = (HeaderLength + 1 + StrLen(Results) + 1) * sizeof(CHAR16);
  Zel::PoolPtr<CHAR16> Response(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
  if (!Response) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeSPrint(Response.Get(), Size, u"%s&%s", Storage->ConfigHeader, Results);
  UINTN BlockSize = Storage->Size;
  EFI_STRING Progress = NULL;
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Response.Get(), Storage->EditBuffer, &BlockSize,
                                          &Progress);
}

// Returns the first match in list order. A NULL argument matches everything, so two NULLs give the
// first varstore, and a varstore without a name never matches a given one.
BROWSER_STORAGE *FindStorage(IN BROWSER_FORMSET *FormSet, IN CONST EFI_GUID *Guid OPTIONAL,
                             IN CONST CHAR16 *Name OPTIONAL) {
  for (LIST_ENTRY *Link = FormSet->Storages.ForwardLink; Link != &FormSet->Storages; Link = Link->ForwardLink) {
    BROWSER_STORAGE *Storage = STORAGE_FROM_LINK(Link);
    if ((Guid == NULL || CompareGuid(Guid, &Storage->Guid)) &&
        (Name == NULL || (Storage->Name != NULL && StrCmp(Name, Storage->Name) == 0))) {
      return Storage;
    }
  }
  return NULL;
}
