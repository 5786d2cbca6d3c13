#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/TextStream.h"
#include "HalvetCore/Settings.h"

namespace Brivel::Halvet::Conf {

using WarningCallback = Function<void(const Brivel::String&)>;
using SecondCallback = Function<bool(int)>;

/// Applies a .conf file to the settings; problems in its lines go to the warning callback.
/// Raises Exception when the file cannot be opened.
void parse(const Io::Path& file, int flags, ISettings& settings, const WarningCallback& warning, const SecondCallback& second);
/// The same for text already opened (its path names the file in the warnings).
void parse(Io::TextInputStream& text, ISettings& settings, const WarningCallback& warning, const SecondCallback& second);

} // namespace Brivel::Halvet::Conf
