#pragma once
#include "Brivel/Common.h"
#include "Brivel/Xml.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// Reads a `uvMap` element into a new mapper.
AutoPtr<UvMapper> createUvMapper(const XmlValidator& validator, const XmlReaderNode& node);

} // namespace Brivel::Halvet
