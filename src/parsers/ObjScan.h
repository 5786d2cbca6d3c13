#pragma once
#include <cstdint>
#include <string_view>

namespace Brivel::Halvet::ObjScan {

/// White space as the C library's isspace sees it in the "C" locale.
inline bool isSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

/// Reads up to three floats from text the way the scan format "%g %g %g" does: each number may be preceded
/// by white space; a dangling exponent mark is consumed; "inf", "infinity", "nan" and hexadecimal forms are
/// numbers. Returns how many were read (0 to 3).
int scanFloats(std::string_view text, float out[3]);
/// The same, faster for the usual short numbers when `readable` holds the 8 bytes before text and the 48
/// from its start (text's own end may come earlier).
int scanFloats(std::string_view text, float out[3], std::string_view readable);

/// Reads the corners of a face line the way "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d" (withMapCoords) or
/// "f %d//%d %d//%d %d//%d %d//%d" does and returns the number of integers read (at most 12 or 8; -1 when
/// the text ended before the first). Integers are read into 64 bits; larger ones saturate.
int scanFace(std::string_view line, bool withMapCoords, std::int64_t out[12]);

/// The usual face line, "f " and three or four corners of one to seven digits each ("a/b/c" or "a//c"),
/// one space apart (the line may end in one more): returns the corners (3 or 4) and the integers as
/// scanFace would read them, with the form the corners take. 0 for any other line, which scanFace reads.
int scanPlainFace(std::string_view line, std::int64_t out[12], bool& withMapCoords);

/// Reads a signed integer after optional white space, as a stream extracts an int; false when there is
/// none or it does not fit an int.
bool scanStreamInt(std::string_view text, int& out);

} // namespace Brivel::Halvet::ObjScan
