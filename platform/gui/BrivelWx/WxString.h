#pragma once
#include <wx/string.h>

#include "Brivel/String.h"

namespace Brivel::Wx {

inline wxString toWx(const String& s) { return wxString::FromUTF8(s.toUtf8()); }
inline String fromWx(const wxString& s) { return String(std::string(s.utf8_str())); }

} // namespace Brivel::Wx
