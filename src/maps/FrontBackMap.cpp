/*
 * Parses both sides up front with the same mapper, so that shading only has to test which side was
 * hit and evaluates that one child alone.
 */
#include "maps/FrontBackMap.h"

#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

FrontBackMap::FrontBackMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                           const SharedPtr<UvMapper>& mapper)
    : MapBase("FrontBackMap", mapper) {
    validator.validateChildren(node, {{"uvMap", 0, 1, 0}, {"front", 1, 1, 0}, {"back", 1, 1, 0}});
    validator.validateNode(node, XmlKind::CHILDREN);
    mFront = reader.parseMap(validator, *node.getChild("front"), uvMapper);
    mBack = reader.parseMap(validator, *node.getChild("back"), uvMapper);
}

} // namespace Brivel::Halvet
