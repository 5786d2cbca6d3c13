/*
 * Mixes three values by weights that the wire shader works out for the shading point. The
 * constructor reads the widths first, since they decide whether the edge value is parsed at all.
 * The colour and mono evaluations apply the same blend, while the bump hands the three mono values
 * to the shader, which derives the perturbation itself.
 */
#include "maps/WireMap.h"

#include "maps/UvMapperReader.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

WireMap::WireMap(const XmlValidator& validator, const XmlReaderNode& node, MtlParserXml& reader,
                 const SharedPtr<UvMapper>& mapper)
    : MapBase("WireMap", mapper) {
    using namespace XmlKind;
    validator.validateChildren(node, {{"base", 1, 1, 0},
                                      {"edge", 0, 1, 0},
                                      {"vertex", 0, 1, 0},
                                      {"edgeWidth", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"vertexWidth", 0, 1, TEXT_PRESENT | FLOAT},
                                      {"worldSpace", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"allEdges", 0, 1, TEXT_PRESENT | BOOLEAN},
                                      {"falloff", 0, 1, TEXT_PRESENT | FLOAT}});
    validator.validateNode(node, CHILDREN);
    readValue(node.getChild("worldSpace"), mShader.worldSpace);
    readValue(node.getChild("allEdges"), mShader.allEdges);
    // Cleared before reading, so that an absent element means 0 and not the shader's own default.
    mShader.edgeWidth = mShader.vertexWidth = mShader.falloff = 0.f;
    readValue(node.getChild("edgeWidth"), mShader.edgeWidth);
    readValue(node.getChild("vertexWidth"), mShader.vertexWidth);
    readValue(node.getChild("falloff"), mShader.falloff);
    // Kept within [0, 1]: 1.7 becomes 1 and -0.2 becomes 0.
    mShader.falloff = std::max(0.f, std::min(1.f, mShader.falloff));
    mBase = reader.parseMap(validator, *node.getChild("base"), uvMapper);
    // An edge without a positive width is skipped unparsed and hasEdge is not set, so edgeWidth
    // must be read before this.
    if (const XmlReaderNode* c = node.getChild("edge"); c && mShader.edgeWidth > 0) {
        mEdge = reader.parseMap(validator, *c, uvMapper);
        mShader.hasEdge = true;
    }
    // Unlike the edge, a vertex value is taken whatever its width.
    if (const XmlReaderNode* c = node.getChild("vertex")) {
        mVertex = reader.parseMap(validator, *c, uvMapper);
        mShader.hasVertex = true;
    }
}

Rgb WireMap::evalColor(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const WireShader::Weights w = mShader.eval(ctx);
    const Rgb base = mBase.evalColor(ctx, cache), vertex = mVertex.evalColor(ctx, cache),
              edge = mEdge.evalColor(ctx, cache);
    // The base gets what the other two leave, so the weights add up to 1. With vertex 0.25 and
    // edge 0.25 the base counts 0.5: base 1, vertex 0 and edge 0.4 give 0.6.
    return base * (1.f - w.vertex - w.edge) + vertex * w.vertex + edge * w.edge;
}

float WireMap::evalMono(const IShadeContext& ctx, MapCache* cache, float& alpha) const {
    alpha = 1.f;
    const WireShader::Weights w = mShader.eval(ctx);
    const float base = mBase.evalMono(ctx, cache), vertex = mVertex.evalMono(ctx, cache),
                edge = mEdge.evalMono(ctx, cache);
    return base * (1.f - w.vertex - w.edge) + vertex * w.vertex + edge * w.edge;
}

Dir WireMap::evalBump(const IShadeContext& ctx, MapCache* cache) const {
    // The children's own evalBump is not called; their mono values serve as input. Mind the
    // argument order below: vertex, edge, base.
    const float vertex = mVertex.evalMono(ctx, cache), edge = mEdge.evalMono(ctx, cache),
                base = mBase.evalMono(ctx, cache);
    return mShader.evalPerturbation(ctx, Dir(0, 0, 0), vertex, edge, base);
}

} // namespace Brivel::Halvet
