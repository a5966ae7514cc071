// The encoder and decoder of the UEFI compressed format: an 8-byte header
// (compressed and original size, little-endian) and a bit stream of blocks
// of Huffman-coded literals and length/distance pairs over an 8 KiB window.
#pragma once

#include <Uefi.h>

// Compresses SourceSize bytes. *DestinationSize is the room at Destination
// on entry (Destination may be NULL for 0) and the size the whole output
// needs on return. EFI_BUFFER_TOO_SMALL when it did not fit (nothing is
// written past the room), EFI_INVALID_PARAMETER for a source or output of
// 4 GiB or more, EFI_OUT_OF_RESOURCES without working memory.
EFI_STATUS Compress(IN CONST VOID *Source, IN UINT64 SourceSize, OUT VOID *Destination, IN OUT UINT64 *DestinationSize);

// The original size a compressed stream claims, after checking that its
// header fits SourceSize. EFI_VOLUME_CORRUPTED for a damaged header.
EFI_STATUS DecompressGetInfo(IN CONST VOID *Source, IN UINT64 SourceSize, OUT UINT32 *DestinationSize);

// Decodes the stream into DestinationSize bytes, which must be the size
// DecompressGetInfo gave. Every table, count and distance is checked
// against the stream and the output: EFI_VOLUME_CORRUPTED on the first
// that does not fit, with the output then undefined.
EFI_STATUS Decompress(IN CONST VOID *Source, IN UINT64 SourceSize, OUT VOID *Destination, IN UINT32 DestinationSize);
