#pragma once
#include "Brivel/Vfs.h"
#include "Brivel/Xml.h"
#include "maps/MapBase.h"

namespace Brivel::Halvet {

class MtlParserXml;

/// The per-strand values of a hair strand map: one value written in the element (the fallback of every
/// strand), or one value per line of a ".csv" data file, line k holding strand k's value.
template <class T> struct HairStrandStack {
    Stack<T> values;
    /// What a strand without its own value gets.
    T fallback{};

    /// Fills the list from a `strands`, `tips` or `roots` element: its `dataFile` (a path taken from the
    /// root of the file system) when it has one, else its `value`.
    void parse(const Io::VirtualFileSystem& vfs, const XmlReaderNode& element);

    /// The value of strand `primitiveId`. Index 0 is never chosen: strand 0, negative ids and ids past the
    /// list take the fallback.
    const T& forStrand(std::int64_t primitiveId) const {
        return primitiveId > 0 && primitiveId < std::int64_t(values.size()) ? values[std::size_t(primitiveId)]
                                                                            : fallback;
    }
};

/// Map class "hairStrand": one grey value per strand.
class HairFurStrandMap final : public MapBase {
public:
    HairFurStrandMap(const XmlValidator& validator, const XmlReaderNode& mapNode, const Io::VirtualFileSystem& vfs);
    static SharedPtr<IMap> create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& mapNode,
                                  const SharedPtr<UvMapper>& mapper);

    /// The strand's value in every component; alpha 1.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The strand's value; alpha 1.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// No bump: zero.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const HairStrandStack<float>& strands() const { return mStrands; }

private:
    HairStrandStack<float> mStrands;
};

/// Map class "hairStrandColor": a root and a tip colour per strand, blended along the strand by the third
/// map coordinate (0 at the root, 1 at the tip; not clamped).
class HairFurStrandColorMap final : public MapBase {
public:
    HairFurStrandColorMap(const XmlValidator& validator, const XmlReaderNode& mapNode,
                          const Io::VirtualFileSystem& vfs);
    static SharedPtr<IMap> create(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& mapNode,
                                  const SharedPtr<UvMapper>& mapper);

    /// tip x w + root x (1 - w); alpha 1.
    Rgb evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// The mean of the colour; alpha 1.
    float evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const override;
    /// No bump: zero.
    Dir evalBump(const IShadeContext& ctx, MapCache* cache) const override;

    const HairStrandStack<Rgb>& tips() const { return mTips; }
    const HairStrandStack<Rgb>& roots() const { return mRoots; }

private:
    HairStrandStack<Rgb> mTips;
    HairStrandStack<Rgb> mRoots;
};

} // namespace Brivel::Halvet
