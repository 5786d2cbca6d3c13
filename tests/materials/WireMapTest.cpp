/*
 * Checks a wire-frame map on two levels: reading it from XML definitions, and working out the
 * vertex and edge weights that blend its inputs. The reading test goes through MtlRun and inspects
 * the WireShader held by each parsed map. The weight test fills in a WireShader by hand and calls
 * eval at points of one fixed right triangle, where distances to the borders are easy to work out
 * on paper. The blending test joins both, evaluating parsed maps on that same triangle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/SettableShadeContext.h"
#include "maps/WireMap.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

std::string wire(const std::string& name, const std::string& settings) {
    return "<mapDefinition name='" + name + "'><map class='wire'>" + settings + "</map></mapDefinition>";
}

// Throws when the map is of another class, so the test ends with the map's name in the message.
// The reference keeps nothing alive, so run must outlive it.
const WireMap& wireOf(const MtlRun& run, const char* name) {
    const auto* m = dynamic_cast<const WireMap*>(run.map(name).map.get());
    if (!m) throw std::runtime_error(std::string("not a wire map: ") + name);
    return *m;
}

/// On the triangle (0,0,0), (1,0,0), (0,1,0) at the point with those x and y; edge 2 (corner 2 to 0) hidden.
SettableShadeContext onTriangle(float x, float y) {
    SettableShadeContext ctx;
    // The first three numbers are the barycentric weights of the corners in order: x = 0.5, y =
    // 0.05 gives 0.45, 0.5, 0.05. The point is inside while none of them is negative. In 0x3 bits
    // 0 and 1 are set and bit 2 is clear, which is what hides edge 2.
    ctx.triangle = TriangleHit{{1.f - x - y, x, y}, {Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}, 0x3};
    // Straight above the point, so the camera distance is 10 wherever the point lies. The check of
    // pixel widths depends on that.
    ctx.cameraPosition = Pos(x, y, 10);
    return ctx;
}

} // namespace

TEST(WireMap, ReadsWidthsFlagsAndInputs) {
    MtlRun run;
    ASSERT_EQ(
        run.readDefs(wire("base", "<base>0.5</base>") +
                     wire("ignoredEdge", "<base>0</base><edge><map class='nothing'/></edge><vertex>1</vertex>") +
                     wire("full", "<base>0</base><edge>1</edge><edgeWidth>2</edgeWidth><vertexWidth>x</vertexWidth>"
                                  "<worldSpace>true</worldSpace><allEdges>1</allEdges><falloff>3</falloff>") +
                     wire("low", "<base>0</base><falloff>-1</falloff>")),
        "");
    // "base" pins the defaults. In "ignoredEdge" an edge input of an unknown map class leaves
    // hasEdge false without failing the read. In "full" the unreadable vertexWidth ends as 0 and
    // falloff 3 is cut to 1; in "low" falloff -1 is raised to 0.
    struct Case {
        const char* name;
        bool hasVertex, hasEdge, worldSpace, allEdges;
        float edgeWidth, vertexWidth, falloff;
    } cases[] = {
        {"base", false, false, false, false, 0, 0, 0},
        {"ignoredEdge", true, false, false, false, 0, 0, 0},
        {"full", false, true, true, true, 2, 0, 1},
        {"low", false, false, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const WireShader& s = wireOf(run, c.name).shader();
        EXPECT_EQ(wireOf(run, c.name).name(), "WireMap");
        EXPECT_EQ(s.hasVertex, c.hasVertex) << c.name;
        EXPECT_EQ(s.hasEdge, c.hasEdge) << c.name;
        EXPECT_EQ(s.worldSpace, c.worldSpace) << c.name;
        EXPECT_EQ(s.allEdges, c.allEdges) << c.name;
        EXPECT_EQ(s.edgeWidth, c.edgeWidth) << c.name;
        EXPECT_EQ(s.vertexWidth, c.vertexWidth) << c.name;
        EXPECT_EQ(s.falloff, c.falloff) << c.name;
    }
    // The first pair spells out its type because a bare braced list gives the loop no element type
    // to deduce.
    for (const auto& [defs, message] :
         {std::pair<std::string, std::string>{wire("a", "<edge>1</edge>"), "Element 'map' must have a child 'base'"},
          {wire("a", "<base>0</base><uvMap><mode>uvw</mode></uvMap>"), "Unexpected element 'uvMap' in 'map'"}}) {
        MtlRun bad;
        const std::string e = bad.readDefs(defs);
        // Compares the start of the message only, so text after it may vary. A shorter or empty
        // message still fails.
        EXPECT_EQ(e.substr(0, message.size()), message) << e;
    }
}

TEST(WireShader, WeightsOfEdgesAndCornersStayWithinOne) {
    WireShader s;
    s.worldSpace = true;
    s.hasEdge = s.hasVertex = true;
    s.edgeWidth = 0.2f;
    s.vertexWidth = 0.3f;
    // An edge reaches half its width to each side, here 0.1: a distance of 0.05 is covered, 0.15
    // is not. The point (0.46, 0.46) is 0.08 / sqrt(2), about 0.057, from the long edge. At (0.02,
    // 0.02) both a line and a dot apply, and the dot takes the whole weight.
    struct Case {
        const char* name;
        float x, y;
        bool allEdges;
        float vertex, edge;
    } cases[] = {
        {"on a shown edge", 0.5f, 0.05f, false, 0, 1},
        {"beyond the half width", 0.5f, 0.15f, false, 0, 0},
        {"on the hidden edge", 0.05f, 0.5f, false, 0, 0},
        {"on the hidden edge, all edges drawn", 0.05f, 0.5f, true, 0, 1},
        {"on the long edge", 0.46f, 0.46f, false, 0, 1},
        {"in a corner: the dot over the line", 0.02f, 0.02f, false, 1, 0},
        {"inside", 0.3f, 0.3f, false, 0, 0},
    };
    for (const Case& c : cases) {
        s.allEdges = c.allEdges;
        const WireShader::Weights w = s.eval(onTriangle(c.x, c.y));
        EXPECT_EQ(w.vertex, c.vertex) << c.name;
        EXPECT_EQ(w.edge, c.edge) << c.name;
    }
    // Fading borders: between 0 and 1, and the two together never above 1.
    s.falloff = 1.f;
    s.allEdges = true;
    // Proves that the grid really meets a fading border; hard borders alone would also satisfy the
    // bounds below.
    bool between = false;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; i + j <= 20; ++j) {
            const WireShader::Weights w = s.eval(onTriangle(float(i) / 20.f, float(j) / 20.f));
            EXPECT_GE(w.vertex, 0.f);
            EXPECT_GE(w.edge, 0.f);
            EXPECT_LE(w.vertex + w.edge, 1.f) << i << ", " << j;
            between = between || (w.edge > 0.05f && w.edge < 0.95f);
        }
    EXPECT_TRUE(between);
    // No triangle, widths that hold nothing: no weight.
    EXPECT_EQ(s.eval(SettableShadeContext()).edge, 0.f);
    for (const float width : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()}) {
        // Works on a copy so that s keeps its widths. The point is 0.01 from two edges and close
        // to a corner, so a width wrongly taken as positive would show up as weight.
        WireShader z = s;
        z.edgeWidth = z.vertexWidth = width;
        const WireShader::Weights w = z.eval(onTriangle(0.01f, 0.01f));
        EXPECT_EQ(w.vertex + w.edge, 0.f) << width;
    }
    // Widths in pixels: the context's pixel size (0.001 per unit of distance) at distance 10.
    WireShader px;
    px.hasEdge = true;
    // One pixel covers 0.001 * 10 = 0.01 units here, so the half width is again 0.1 and the two
    // points below fall on either side of it.
    px.edgeWidth = 20.f; // 0.2 world units
    EXPECT_EQ(px.eval(onTriangle(0.5f, 0.05f)).edge, 1.f);
    EXPECT_EQ(px.eval(onTriangle(0.5f, 0.15f)).edge, 0.f);
}

TEST(WireMap, BlendsItsInputsNeverAboveTheBrightest) {
    MtlRun run;
    ASSERT_EQ(run.readDefs(
                  wire("w", "<base>0.1 0.1 0.1</base><edge>1 1 1</edge><vertex>1 0 0</vertex><edgeWidth>0.2</edgeWidth>"
                            "<vertexWidth>0.3</vertexWidth><worldSpace>true</worldSpace><falloff>0.5</falloff>") +
                  wire("baseOnly", "<base>0.3 0.6 0.9</base>")),
              "");
    float alpha = -1;
    // At 0.02 from the edge the weight is still full despite the falloff, so the edge colour
    // arrives unmixed.
    EXPECT_EQ(run.map("w").map->evalColor(onTriangle(0.5f, 0.02f), nullptr, alpha), Rgb(1, 1, 1));
    EXPECT_EQ(alpha, 1.f);
    EXPECT_EQ(run.map("w").map->evalColor(onTriangle(0.01f, 0.01f), nullptr, alpha), Rgb(1, 0, 0));
    EXPECT_NEAR(run.map("w").map->evalMono(onTriangle(0.3f, 0.3f), nullptr, alpha), 0.1f, 1e-6f);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; i + j <= 10; ++j) {
            const Rgb c = run.map("w").map->evalColor(onTriangle(float(i) / 10.f, float(j) / 10.f), nullptr, alpha);
            // Both edge and vertex have red 1, so weights that summed to more than 1 would push
            // red over the limit. The small margin allows for rounding.
            EXPECT_LE(c.x, 1.f + 1e-6f);
            EXPECT_LE(c.y, 1.f + 1e-6f);
            EXPECT_GE(c.y, 0.f);
        }
    // Without vertex and edge inputs: the base, everywhere.
    EXPECT_EQ(run.map("baseOnly").map->evalColor(onTriangle(0.5f, 0.f), nullptr, alpha), Rgb(0.3f, 0.6f, 0.9f));
    EXPECT_EQ(run.map("baseOnly").map->evalBump(onTriangle(0.5f, 0.f), nullptr), Dir(0, 0, 0));
    // A fading border leans the bump; a point off the borders has none.
    const Dir lean = run.map("w").map->evalBump(onTriangle(0.5f, 0.08f), nullptr);
    EXPECT_GT(length(lean), 0.f);
    EXPECT_EQ(run.map("w").map->evalBump(onTriangle(0.3f, 0.3f), nullptr), Dir(0, 0, 0));
}
