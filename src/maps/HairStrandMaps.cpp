/*
 * Looks up hair values by the primitive id of the shading point. Each map fills its strand lists
 * while it is constructed, from a data file or a single written value, and evaluation only reads
 * them. The grey map derives its colour from its mono value, whereas the root and tip map blends a
 * colour first and derives mono from it.
 */
#include "maps/HairStrandMaps.h"

#include "Brivel/Exception.h"
#include "Brivel/TextStream.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

template <class T> void HairStrandStack<T>::parse(const Io::VirtualFileSystem& vfs, const XmlReaderNode& element) {
    // An empty list is what makes forStrand return the fallback for each id, so old entries must
    // go before a single value is read.
    values.clear();
    String file;
    // A data file wins over a `value` element, which is then not read. The fallback keeps what it
    // held, T{} on a fresh object, and strand 0 and ids past the list get that.
    if (tryGetValue(element.getChild("dataFile"), file)) {
        const Io::Path path(file);
        if (path.extension() != "csv") throw Exception("Invalid extension of hair data file (expected '.csv')");
        // Held in a local declared before the text reader, so it is destroyed after the reader
        // that was built on it.
        const SharedPtr<Io::InputStream> stream = vfs.open(path);
        Io::TextInputStream text(*stream, path);
        String line;
        while (text.readLine(line)) {
            T value{};
            if (!fromStr<T>(line, value)) throw Exception("Invalid file format");
            values.push_back(value);
        }
        return;
    }
    if (!tryGetValue(element.getChild("value"), fallback))
        throw Exception("Missing child node: must contain either 'value' or 'datafile'");
}

// The body of parse lives in this source file, so each element type used elsewhere needs its
// instantiation here to link.
template struct HairStrandStack<float>;
template struct HairStrandStack<Rgb>;

HairFurStrandMap::HairFurStrandMap(const XmlValidator& validator, const XmlReaderNode& mapNode,
                                   const Io::VirtualFileSystem& vfs)
    : MapBase("HairFurMap") {
    validator.validateChildren(mapNode, {{"strands", 1, 1, 0}});
    mStrands.parse(vfs, *mapNode.getChild("strands"));
}

// The mapper is dropped because the lookup goes by primitive id. The reader's file system must be
// set, as it is dereferenced here.
SharedPtr<IMap> HairFurStrandMap::create(MtlParserXml& reader, const XmlValidator& validator,
                                         const XmlReaderNode& mapNode, const SharedPtr<UvMapper>&) {
    return makeSharedPtr<HairFurStrandMap>(validator, mapNode, *reader.vfs);
}

Rgb HairFurStrandMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    return colorFromMono(ctx, cache, alpha);
}

float HairFurStrandMap::evalMono(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    return mStrands.forStrand(ctx.getPrimitiveId(PrimitiveIdType::Primitive));
}

Dir HairFurStrandMap::evalBump(const IShadeContext&, MapCache*) const { return Dir(0, 0, 0); }

HairFurStrandColorMap::HairFurStrandColorMap(const XmlValidator& validator, const XmlReaderNode& mapNode,
                                             const Io::VirtualFileSystem& vfs)
    : MapBase("HairFurColorMap") {
    validator.validateChildren(mapNode, {{"tips", 1, 1, 0}, {"roots", 1, 1, 0}});
    mRoots.parse(vfs, *mapNode.getChild("roots"));
    mTips.parse(vfs, *mapNode.getChild("tips"));
}

SharedPtr<IMap> HairFurStrandColorMap::create(MtlParserXml& reader, const XmlValidator& validator,
                                              const XmlReaderNode& mapNode, const SharedPtr<UvMapper>&) {
    return makeSharedPtr<HairFurStrandColorMap>(validator, mapNode, *reader.vfs);
}

Rgb HairFurStrandColorMap::evalColor(const IShadeContext& ctx, MapCache*, float& alpha) const {
    alpha = 1.f;
    const std::int64_t strand = ctx.getPrimitiveId(PrimitiveIdType::Primitive);
    const Rgb& tip = mTips.forStrand(strand);
    const Rgb& root = mRoots.forStrand(strand);
    // With tip 1 and root 0, a weight of 0.25 gives 0.25, and a weight of 1.5 runs past the tip
    // colour to 1.5.
    const float w = ctx.getMapCoords(0).z;
    return Rgb(tip.x * w + root.x * (1 - w), tip.y * w + root.y * (1 - w), tip.z * w + root.z * (1 - w));
}

float HairFurStrandColorMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    return monoFromColor(ctx, cache, alpha);
}

Dir HairFurStrandColorMap::evalBump(const IShadeContext&, MapCache*) const { return Dir(0, 0, 0); }

} // namespace Brivel::Halvet
