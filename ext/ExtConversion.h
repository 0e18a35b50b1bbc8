// EBCDIC tables: the byte mapping between ISO-8859-1 and EBCDIC code page
// 037 in both directions, the in-place buffer conversions built on it, and
// the "EBCDIC" character-encoding handler the XML parser is given, so that
// documents declaring encoding="EBCDIC" can be read (and written) as well.
#pragma once

#include <cstdint>

/// The name under which the XML parser knows the handler.
inline constexpr const char* kEbcdicEncodingName = "EBCDIC";

/// The EBCDIC byte of an ISO-8859-1 character, and back.  Values outside
/// 0..255 pass through unchanged.
int EbcdicFromLatin1(int c);
int Latin1FromEbcdic(int c);

/// In-place conversion of length bytes of buffer with the tables.
void AsciiToEbcdic(char* buffer, int64_t length);
void EbcdicToAscii(char* buffer, int64_t length);

/// The handler's two halves, in the shape the XML parser's encoding handlers
/// have: convert from *inLength bytes of in into at most *outLength bytes of
/// out, set both lengths to the bytes consumed and written, and return the
/// bytes written, -2 for input that cannot be converted (a character beyond
/// ISO-8859-1 or a malformed UTF-8 sequence) or -1 when nothing could be
/// done.  An incomplete UTF-8 sequence at the end of the input is left
/// unconsumed for the next call.
int EbcdicToUtf8(unsigned char* out, int* outLength, const unsigned char* in, int* inLength);
int Utf8ToEbcdic(unsigned char* out, int* outLength, const unsigned char* in, int* inLength);

/// Registers the "EBCDIC" handler with the XML parser (once per process).
/// 1, or 0 when the parser refused it.
int RegisterEbcdicEncoding();
