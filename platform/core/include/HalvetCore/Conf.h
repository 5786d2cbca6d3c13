#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/TextStream.h"
#include "HalvetCore/Settings.h"

namespace Brivel::Halvet::Conf {

/// Receives one message per line that could not be applied, naming the file and the line.
using WarningCallback = Function<void(const Brivel::String&)>;
/// Asked with the id of the setting a line names; false skips the line without a warning. May be empty.
using SecondCallback = Function<bool(int)>;

/// Applies a .conf file to the settings: one "name = value" per line, the value in the text form "-confHelp"
/// prints; '#' starts a comment, blank lines are skipped (docs/conf.md). A line that names no setting, whose
/// value does not read or that the settings refuse goes to the warning callback, and the rest still applies.
/// Raises Exception when the file cannot be read. flags: none are defined, pass 0.
void parse(const Io::Path& file, int flags, ISettings& settings, const WarningCallback& warning,
           const SecondCallback& second);
/// The same for text already opened; the warnings name the stream's path.
void parse(Io::TextInputStream& text, ISettings& settings, const WarningCallback& warning,
           const SecondCallback& second);

} // namespace Brivel::Halvet::Conf
