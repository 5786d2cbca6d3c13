#pragma once
// Values written as text: numbers separated by white space, read and written without regard to the locale.
#include "Brivel/Math.h"
#include "Brivel/String.h"

namespace Brivel {

/// Reads a bare text as a value: numbers separated by white space, in field order (Rgb: r g b;
/// Dir, Pos: x y z; Vec4: x y z w; AffineTm: twelve numbers, row by row). Numbers are read without
/// regard to the locale. Returns false when the text does not read, including text after the last
/// field; the fields read before the failure are already stored.
template <class T> bool fromStr(const String& text, T& target);
template <> bool fromStr<float>(const String& text, float& target);
template <> bool fromStr<int>(const String& text, int& target);
template <> bool fromStr<unsigned char>(const String& text, unsigned char& target);
template <> bool fromStr<unsigned long long>(const String& text, unsigned long long& target);
template <> bool fromStr<Rgb>(const String& text, Rgb& target);
template <> bool fromStr<Dir>(const String& text, Dir& target);
template <> bool fromStr<Pos>(const String& text, Pos& target);
template <> bool fromStr<Vec4>(const String& text, Vec4& target);
template <> bool fromStr<AffineTm>(const String& text, AffineTm& target);
/// "true"/"false" in any letter case, or "1"/"0"; anything else leaves the target as it was.
template <> bool fromStr<bool>(const String& text, bool& target);
/// The whole text.
template <> bool fromStr<String>(const String& text, String& target);

/// The text form fromStr reads: the fields separated by one blank.
String toStr(float value);
String toStr(const Vec4& value);
String toStr(const AffineTm& value);

} // namespace Brivel
