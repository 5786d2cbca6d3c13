#pragma once
#include "Brivel/Math.h"
#include "Brivel/Xml.h"
#include "HalvetCore/AnimatedType.h"

namespace Brivel::Halvet {

/// Reads a value that may move during the frame: the element's text (no child elements) is a static
/// value; a single `animatedTm` (transforms) or `animatedXyz` (positions, directions) child whose
/// `samples` attribute counts its `sample` children holds the time samples. False when the element is
/// absent or in neither form; `out` is then unchanged, also when a sample fails to read.
bool tryGetValue(const XmlReaderNode* node, AnimatedType<AffineTm>& out);
bool tryGetValue(const XmlReaderNode* node, AnimatedType<Pos>& out);
bool tryGetValue(const XmlReaderNode* node, AnimatedType<Dir>& out);

} // namespace Brivel::Halvet
