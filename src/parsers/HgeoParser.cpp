/*
 * Loads the time samples of an HGeo mesh into a geometry group, one snapshot for each sample, all
 * sharing the same converted displacement list.
 */
#include "parsers/HgeoParser.h"

#include "HalvetCore/MeshFile.h"

namespace Brivel::Halvet {

HgeoParser::HgeoParser(const Io::Path& file, SharedPtr<ILogger> logger,
                       const SharedPtr<Io::VirtualFileSystem>& fileSystem)
    : IParser("HGeo", file, std::move(logger), fileSystem) {}

DisplacedTriangleData::Displacement HgeoParser::toDisplacement(const StandaloneDisplacementParams& p) {
    DisplacedTriangleData::Displacement d;
    // Without a map the entry is returned as constructed, but it still takes its slot in the list
    // so that later material ids keep their positions.
    if (p.map) {
        d.map = p.map;
        d.min = p.min;
        d.max = p.max;
        d.waterLevel = p.waterLevel;
        d.enabled = true;
        d.keepContinuity = true;
        d.constant = false;
        d.vectorDisplacement = false;
        d.mode = 1;
    }
    return d;
}

void HgeoParser::parse(const Stack<StandaloneDisplacementParams>& displacements, IGeometryGroup& group) {
    const AutoPtr<Io::IMeshFile> mesh = Io::IMeshFile::create(filePath, AxisConvention::AsStored, vfs);
    if (!mesh->isValid()) {
        // Existence is asked of the same file system, so an entry of a pack file is found.
        generalError(true, vfs->exists(filePath) ? "Invalid format" : "File does not exist/is not accessible");
    }
    const int n = mesh->getTimeSampleCount();
    // Segments lie between samples: three samples give two segments, a still mesh with one sample
    // gives zero.
    group.setTimeSegments(n - 1);
    group.prepareSamples(0);

    Stack<DisplacedTriangleData::Displacement> list;
    list.reserve(displacements.size());
    for (const StandaloneDisplacementParams& p : displacements) list.push_back(toDisplacement(p));

    for (int i = 0; i < n; ++i) {
        GeometryGroupSnapshot snapshot(group, i, list);
        if (!mesh->loadSample(i, snapshot)) generalError(true, "Could not load geometry file");
        snapshot.finalize(1.0f);
    }
    // A group left without any mapping gets a single zero coordinate and an index to it, so
    // neither array is empty afterwards.
    if (group.getMapCoordIndices().empty() && group.getMapCoords().empty()) {
        group.getMapCoords().push_back(Float3{0, 0, 0});
        group.getMapCoordIndices().push_back(0);
    }
}

} // namespace Brivel::Halvet
