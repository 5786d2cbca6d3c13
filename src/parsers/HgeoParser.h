#pragma once
#include "HalvetCore/GeometryGroup.h"
#include "StandaloneMaterial.h"
#include "parsers/IParser.h"

namespace Brivel::Halvet {

/// Loads an HGeo file, every time sample of it, into a geometry group with the group's displacement
/// settings (one per material slot).
class HgeoParser : public IParser {
public:
    HgeoParser(const Io::Path& file, SharedPtr<ILogger> logger, const SharedPtr<Io::VirtualFileSystem>& fileSystem);
    void parse(const Stack<StandaloneDisplacementParams>& displacements, IGeometryGroup& group);

    /// The core's displacement entry for a material's displacement settings.
    static DisplacedTriangleData::Displacement toDisplacement(const StandaloneDisplacementParams& params);
};

} // namespace Brivel::Halvet
