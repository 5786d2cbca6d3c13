/*
 * Checks what the OBJ parser stores, reports and refuses, using short texts whose expected line
 * numbers are counted by hand, and then real models. readObj parses a text into a new group and
 * returns an ObjRun with the geometry, error, warnings, progress dots and degenerate marks.
 * readObjInto does this with a group the caller keeps, which shows how indices shift when several
 * files are read. Because a failed read still returns its geometry, the tests can also check what
 * was added before the error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "parsers/ObjTestSupport.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::ObjRun;
using halvet_test::readObj;
using halvet_test::readObjInto;

namespace {
// Seven lines without a material: three vertices, one normal and three map coordinates. The line
// numbers expected below build on that seven, so a line added here shifts them.
const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n";

// The full text is compared, so the wording, the line number and the echoed line are all part of
// what is tested. The echoed line has no line end.
std::string fatal(int line, const std::string& message, const std::string& whole) {
    return "Fatal error in OBJ file: 'm.obj' (line " + std::to_string(line) + "): " + message +
           "\nWhole line: " + whole;
}
std::string warning(int line, const std::string& message, const std::string& whole) {
    return "Warning in OBJ file: 'm.obj' (line " + std::to_string(line) + "): " + message + "\nWhole line: " + whole;
}
} // namespace

TEST(ObjParser, FatalLinesGiveTheMessageTheLineNumberAndTheWholeLine) {
    struct Case {
        std::string text;
        int line;
        std::string message;
        std::string whole;
    };
    const std::string tri = TRIANGLE + "usemtl 0\n"; // 8 lines
    // Some rows fix which check comes first. "vx 1 2" is refused for its missing number, while "vx
    // 1 2 3" gets as far as the unknown type. A map coordinate out of range, as in 2/4/1, is
    // reported with the vertex message. 4294967297 is 2^32 + 1, which would turn into the valid
    // index 1 if it were cut to 32 bits.
    const Case cases[] = {
        {"vt 0.5\n", 1, "Illegal coordinates definition", "vt 0.5"},
        {"v 1 2\n", 1, "Illegal coordinates definition", "v 1 2"},
        {"v\n", 1, "Illegal coordinates definition", "v"},
        {"vx 1 2 3\n", 1, "Unknown coordinate type", "vx 1 2 3"},
        {"vx 1 2\n", 1, "Illegal coordinates definition", "vx 1 2"},
        {"# c\n\nvn 1 2\n", 3, "Illegal coordinates definition", "vn 1 2"},
        {tri + "f 1 2 3\n", 9, "Invalid face declaration", "f 1 2 3"},
        {tri + "f 1/1 2/2 3/3\n", 9, "Invalid face declaration", "f 1/1 2/2 3/3"},
        {tri + "f 1/1/1 2/2/1\n", 9, "Invalid face declaration", "f 1/1/1 2/2/1"},
        {tri + "f 0/1/1 2/2/1 3/3/1\n", 9, "Invalid vertex index", "f 0/1/1 2/2/1 3/3/1"},
        {tri + "f 1/1/1 -2/2/1 3/3/1\n", 9, "Invalid vertex index", "f 1/1/1 -2/2/1 3/3/1"},
        {tri + "f 1/1/1 2/2/1 4/3/1\n", 9, "Invalid vertex index", "f 1/1/1 2/2/1 4/3/1"},
        {tri + "f 1/1/1 2/2/2 3/3/1\n", 9, "Invalid normal index", "f 1/1/1 2/2/2 3/3/1"},
        {tri + "f 1/1/1 2/4/1 3/3/1\n", 9, "Invalid vertex index", "f 1/1/1 2/4/1 3/3/1"},
        {tri + "f 1//1 2//1 3//0\n", 9, "Invalid normal index", "f 1//1 2//1 3//0"},
        // Numbers too large for an int are out of range, not wrapped onto a valid index.
        {tri + "f 4294967297/1/1 2/2/1 3/3/1\n", 9, "Invalid vertex index", "f 4294967297/1/1 2/2/1 3/3/1"},
        {tri + "f 1/1/4294967297 2/2/1 3/3/1\n", 9, "Invalid normal index", "f 1/1/4294967297 2/2/1 3/3/1"},
        {tri + "f 1/1/1 2/2/1 99999999999999999999999/3/1\n", 9, "Invalid vertex index",
         "f 1/1/1 2/2/1 99999999999999999999999/3/1"},
        {tri + "f 1/1/1 2/2/1 -99999999999999999999999/3/1\n", 9, "Invalid vertex index",
         "f 1/1/1 2/2/1 -99999999999999999999999/3/1"},
        // The index checks come before the material check.
        {TRIANGLE + "f 1/1/1 2/2/1 3/3/1\n", 8, "You must select a material with 'usemtl' before declaring any faces",
         "f 1/1/1 2/2/1 3/3/1"},
        {TRIANGLE + "f 1/1/1 2/2/1 5/3/1\n", 8, "Invalid vertex index", "f 1/1/1 2/2/1 5/3/1"},
        {tri + "usemtl -1\nf 1//1 2//1 3//1\n", 10,
         "You must select a material with 'usemtl' before declaring any faces", "f 1//1 2//1 3//1"},
        // A face may only use vertices defined above it.
        {"usemtl 0\nvn 0 0 1\nf 1//1 2//1 3//1\nv 0 0 0\n", 3, "Invalid vertex index", "f 1//1 2//1 3//1"},
    };
    for (const Case& c : cases) {
        const ObjRun r = readObj(c.text);
        EXPECT_EQ(r.error, fatal(c.line, c.message, c.whole)) << c.text;
    }
}

TEST(ObjParser, StoresCoordinatesAndPackedNormals) {
    // Covers map coordinates of two and three numbers, normals that are not of unit length, a tab
    // as separator and a negative zero. The missing third map coordinate becomes 0.
    const ObjRun r =
        readObj("v 1 2 3\nvt 0.5 0.25\nvt 1 2 3\nvn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn 0 0 5\nvn 0 0 0\nvn\t0 -0 0\n");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.vertices.size(), 1u);
    EXPECT_EQ(r.vertices[0], Pos(1, 2, 3));
    EXPECT_EQ(r.mapCoords, (std::vector<Float3>{{0.5f, 0.25f, 0}, {1, 2, 3}}));
    // Each map coordinate gets one index entry, in file order, even though no face uses it.
    EXPECT_EQ(r.mapCoordIndices, (std::vector<int>{0, 1}));
    // A zero normal stays a zero normal ("use the geometric normal"), never NaN.
    EXPECT_EQ(r.normals,
              (std::vector<PackedNormal>{{0, 2, 0}, {0, -2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 0}}));
    // The normals in this text have y = 0. Their packed second number is 2 for z of 0 or more and
    // -2 for z below 0, so a real normal differs from the packed zero {0, 0, 0}. (0, 0, 5) packs
    // like (0, 0, 1), as the length is dropped.
    for (const PackedNormal& n : r.normals) EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y));
}

TEST(ObjParser, PackedNormalsUnpackToTheUnitNormal) {
    // Besides the axes there are vectors that need scaling, such as (-2, 3, -6) with length 7, and
    // one so small that its squares are near 1e-40. Both signs of z are present.
    const double cases[][3] = {{0, 0, 1},        {0, 0, -1},  {1, 0, 0},         {0, -1, 0},
                               {0.3, -0.4, 0.5}, {-2, 3, -6}, {1e-20, 0, -1e-20}};
    for (const auto& c : cases) {
        const Dir d = unpackNormal(packNormal(c[0], c[1], c[2]));
        // Packing loses the length, so the result is compared with the input divided by its
        // length, within a small rounding error.
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        EXPECT_NEAR(d.x, c[0] / l, 1e-5);
        EXPECT_NEAR(d.y, c[1] / l, 1e-5);
        EXPECT_NEAR(d.z, c[2] / l, 1e-5);
    }
    EXPECT_EQ(unpackNormal(packNormal(0, 0, 0)), Dir(0, 0, 0));
    // A NaN component ends up as the zero normal and does not spread into the unpacked direction.
    EXPECT_EQ(unpackNormal(packNormal(NAN, 0, 1)), Dir(0, 0, 0));
}

TEST(ObjParser, FacesQuadsAndDegenerateMarks) {
    // The corners of a unit square, in order around it, with material 3. The cases below add
    // vertices after these four, so the first one added has number 5.
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nusemtl 3\n";
    {
        const ObjRun r = readObj(quad + "f 1//1 2//1 3//1 4//1\n");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.triangles.size(), 2u);
        // The diagonal 1-3 is hidden from a wireframe: edge 2-0 of the first triangle, edge 0-1 of the second.
        EXPECT_EQ(r.triangles[0], (TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, 3, 0x3}));
        // Bits 0, 1 and 2 of the last value stand for the edges 0-1, 1-2 and 2-0, and a set bit
        // means the edge is drawn. 0x3 leaves out 2-0 and 0x6 leaves out 0-1, which is the shared
        // diagonal in both halves.
        EXPECT_EQ(r.triangles[1], (TriangleRecord{{0, 2, 3}, {0, 0, 0}, {0, 0, 0}, 3, 0x6}));
        // Without map coordinate lines the file gets (0, 0, 0), which the faces use.
        EXPECT_EQ(r.mapCoords, (std::vector<Float3>{{0, 0, 0}}));
        EXPECT_EQ(r.mapCoordIndices, (std::vector<int>{0}));
        EXPECT_EQ(r.marks, "");
    }
    {
        const ObjRun r = readObj(TRIANGLE + "usemtl 1\nf 1/3/1 2/2/1 3/1/1\n");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.triangles.size(), 1u);
        // The map coordinates run backwards in the face, so {2, 1, 0} shows that they are not
        // simply copied from the vertex indices.
        EXPECT_EQ(r.triangles[0], (TriangleRecord{{0, 1, 2}, {0, 0, 0}, {2, 1, 0}, 1}));
    }
    struct Case {
        std::string face;
        std::string marks;
        std::vector<TriangleRecord> triangles;
    };
    // The added vertices 5 to 8 lie on one line through the origin, 9 is NaN and 10 has an
    // infinite x. A triangle that is dropped leaves 'd', and each dropped half of a quad leaves
    // 'D'. In "f 1//1 6//1 7//1 2//1" the half 1, 6, 7 is collinear and goes, while 1, 7, 2 stays
    // with its own edge bits, 0x6. Dropping is not an error, so the read continues.
    const Case cases[] = {
        {"f 1//1 1//1 2//1\n", "d", {}},
        {"f 1//1 6//1 7//1 2//1\n", "D", {{{0, 6, 1}, {0, 0, 0}, {0, 0, 0}, 3, 0x6}}}, // first half degenerate
        {"f 1//1 2//1 3//1 1//1\n", "D", {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, 3, 0x3}}}, // second half degenerate
        {"f 1//1 1//1 1//1 1//1\n", "DD", {}},
        {"f 5//1 6//1 7//1 8//1\n", "DD", {}}, // four collinear corners
        // A corner that is not a number, or an infinite one whose cross product is not a number.
        {"f 9//1 2//1 3//1\n", "d", {}},
        {"f 2//1 3//1 9//1\n", "d", {}},
        {"f 10//1 2//1 3//1\n", "d", {}},
        {"f 1//1 2//1 3//1 9//1\n", "D", {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, 3, 0x3}}},
        {"f 10//1 2//1 3//1 4//1\n", "DD", {}},
    };
    // Both ways of reading must drop the same triangles; with chunks of 16 bytes the face and its
    // vertices come from different chunks.
    for (const ObjParser::Options& options : {halvet_test::oneThread(), halvet_test::chunked(16)}) {
        for (const Case& c : cases) {
            const ObjRun r =
                readObj(quad + "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 3 3 3\nv nan nan nan\nv inf 0 0\n" + c.face, options);
            EXPECT_EQ(r.error, "") << c.face;
            EXPECT_EQ(r.marks, c.marks) << c.face;
            EXPECT_EQ(r.triangles, c.triangles) << c.face;
        }
    }
}

TEST(ObjParser, MaterialSelectionAndWarnings) {
    const std::string head = TRIANGLE;                   // 7 lines
    // usemtl is accepted in capitals and after spaces, but MTLLIB in capitals is an unrecognized
    // line. A usemtl without a usable number warns and selects material 0; it does not keep the
    // earlier one, which is why the second triangle has 0 and not 2. The last number is larger
    // than an int can hold and is treated the same way.
    const ObjRun r = readObj(head + "USEMTL 2\n"         // 8
                                    "f 1//1 2//1 3//1\n" // 9
                                    "usemtl wood\n"      // 10: warns, selects 0
                                    "f 1//1 2//1 3//1\n" // 11
                                    "  usemtl 7\n"       // 12
                                    "f 1//1 2//1 3//1\n" // 13
                                    "mtllib a.mtl\n"     // 14
                                    "MTLLIB a.mtl\n"     // 15
                                    "l 1 2\n"            // 16
                                    " \t\n"              // 17
                                    "g group\no obj\ns 1\n# comment\n\n"
                                    "usemtl 99999999999\n" // 23: not an int
                                    "f 1//1 2//1 3//1\n"); // 24
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.triangles.size(), 4u);
    EXPECT_EQ(r.triangles[0].materialId, 2);
    EXPECT_EQ(r.triangles[1].materialId, 0);
    EXPECT_EQ(r.triangles[2].materialId, 7);
    EXPECT_EQ(r.triangles[3].materialId, 0);
    const std::string usemtl = "Incorrect usemtl declaration - Only numerical indices are allowed in OBJ files.";
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  warning(10, usemtl, "usemtl wood"),
                  warning(14, "mtllib line ignored, you must set path to MTL in the SCN file", "mtllib a.mtl"),
                  warning(15, "Unrecognized line", "MTLLIB a.mtl"),
                  warning(16, "Unrecognized line", "l 1 2"),
                  warning(17, "Unrecognized line", " \t"),
                  warning(23, usemtl, "usemtl 99999999999"),
              }));
}

TEST(ObjParser, OneDotPer8192Lines) {
    // The values lie on both sides of a full block: 8191 lines give no dot, 8192 give one, 16383
    // still one, and 40000 give four.
    for (int lines : {0, 8191, 8192, 16383, 16384, 40000}) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "# line\n";
        const ObjRun r = readObj(text);
        EXPECT_EQ(r.dots, std::string(std::size_t(lines / 8192), '.')) << lines;
    }
    // Lines up to the failing one count; nothing after it.
    std::string text;
    // The failing line becomes number 8192 and completes the first block, hence one dot. The 16382
    // empty lines after it would complete another block if they were counted.
    for (int i = 0; i < 8191; ++i) text += "\n";
    const ObjRun r = readObj(text + "v 1\n" + text + text);
    EXPECT_EQ(r.dots, ".");
    EXPECT_NE(r.error.find("(line 8192)"), std::string::npos);
}

TEST(ObjParser, FileEndingsAndEncodings) {
    // CR LF line ends, no final line end, a UTF-8 byte order mark.
    const ObjRun r = readObj("\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvn 0 0 1\r\nusemtl 0\r\nf 1//1 2//1 3//1");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.triangles.size(), 1u);
    // The whole line in a message is decoded text.
    const ObjRun bad = readObj("v\xC3\xA9 1 2 3\n");
    EXPECT_EQ(bad.error, fatal(1, "Unknown coordinate type", "v\xC3\xA9 1 2 3"));
}

TEST(ObjParser, SeveralFilesInOneGroupOffsetTheirIndices) {
    // Kept across the reads below, so each file starts where the arrays ended after the one
    // before.
    GeometryGroup group(0);
    const std::string file1 = TRIANGLE + "usemtl 0\nf 1/1/1 2/2/1 3/3/1\n";
    // Two normals and no map coordinates. The group already holds one normal, so 1 and 2 in this
    // file become 1 and 2 counted from zero, and the face gets {2, 2, 1}.
    const std::string file2 = "v 5 0 0\nv 6 0 0\nv 5 1 0\nvn 1 0 0\nvn 0 1 0\nusemtl 1\nf 1//2 2//2 3//1\n";
    const std::string file3 = "v 7 0 0\nv 8 0 0\nv 7 1 0\nvn 0 0 1\nvt 0.5 0.5\nusemtl 2\nf 1/1/1 2/1/1 3/1/1\n";
    ASSERT_EQ(readObjInto(group, file1).error, "");
    ASSERT_EQ(readObjInto(group, file2).error, "");
    const ObjRun r = readObjInto(group, file3);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.triangles.size(), 3u);
    EXPECT_EQ(r.triangles[0], (TriangleRecord{{0, 1, 2}, {0, 0, 0}, {0, 1, 2}, 0}));
    // The second file has no map coordinates: it gets its own (0, 0, 0) at index 3.
    EXPECT_EQ(r.triangles[1], (TriangleRecord{{3, 4, 5}, {2, 2, 1}, {3, 3, 3}, 1}));
    // Nine vertices are numbered from 0, so the third file starts at 6. Its normal comes after 1 +
    // 2 others, at 3, and its map coordinate after 3 + 1 others, at 4.
    EXPECT_EQ(r.triangles[2], (TriangleRecord{{6, 7, 8}, {3, 3, 3}, {4, 4, 4}, 2}));
    EXPECT_EQ(r.mapCoords, (std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.5f, 0.5f, 0}}));
    // Each file appends indices only for the coordinates it added.
    EXPECT_EQ(r.mapCoordIndices, (std::vector<int>{0, 1, 2, 3, 4}));
    // A file's index refers to its own vertices only.
    const ObjRun bad = readObjInto(group, "vn 0 0 1\nusemtl 0\nf 1//1 2//1 3//1\n");
    EXPECT_EQ(bad.error, fatal(3, "Invalid vertex index", "f 1//1 2//1 3//1"));
}

TEST(ObjParser, AFailureKeepsWhatTheLinesBeforeItAdded) {
    const ObjRun r =
        readObj(TRIANGLE + "usemtl 0\nf 1//1 2//1 3//1\nv 9 9 9\nf 1//1 2//1 9//1\nv 1 1 1\nf 1//1 2//1 3//1\n");
    EXPECT_EQ(r.error, fatal(11, "Invalid vertex index", "f 1//1 2//1 9//1"));
    EXPECT_EQ(r.vertices.size(), 4u);
    EXPECT_EQ(r.triangles.size(), 1u);
    EXPECT_TRUE(r.mapCoordIndices.empty()); // the end-of-file steps do not run
}

TEST(ObjParser, AMissingFileIsReported) {
    auto vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    GeometryGroup group(0);
    try {
        // Nothing was put in the file system. No line has been read at this point, so the message
        // carries no line number.
        ObjParser(Io::Path("none.obj"), makeSharedPtr<halvet_test::MemoryLogger>(), vfs).parse(&group);
        // Without this the test would pass if parse returned normally and the catch block never
        // ran.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Fatal error in OBJ file: 'none.obj': File does not exist/is not accessible");
    }
}

namespace {
// Gives an empty text if the file cannot be opened, so the caller has to check for that. Binary
// mode keeps the line ends as they are in the file.
std::string readModel(const std::string& name) {
    std::ifstream in(std::string(HALVET_SHARED_MODELS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds one normal per vertex and "usemtl 0", and writes every face corner as v/t/n or v//n.
std::string convertModel(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    bool material = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("v ", 0) == 0) {
            // Writing the normal right after its vertex keeps at least as many normals as vertices
            // at any point in the file. A face can therefore use its vertex number as normal index
            // too, even if the model has vn lines of its own, which pass through unchanged.
            out << line << "\nvn 0 0 1\n";
        } else if (line.rfind("f ", 0) == 0) {
            // Selected once, just before the first face, and it stays in force for the rest of the
            // file.
            if (!material) out << "usemtl 0\n";
            material = true;
            std::istringstream corners(line.substr(2));
            std::string c;
            out << "f";
            while (corners >> c) {
                // Traced for vertex 5: "5" gives "5//5", "5/7" and "5/7/2" both give "5/7/5", and
                // "5//3" gives "5//5", because the part between the slashes is empty.
                const auto slash = c.find('/');
                const std::string v = c.substr(0, slash);
                std::string t = slash == std::string::npos ? "" : c.substr(slash + 1);
                if (const auto s2 = t.find('/'); s2 != std::string::npos) t = t.substr(0, s2);
                out << ' ' << v << (t.empty() ? "//" + v : "/" + t + "/" + v);
            }
            out << '\n';
        } else {
            out << line << '\n';
        }
    }
    return out.str();
}
} // namespace

TEST(ObjParser, RealModels) {
    // The refusal is the message the model must give before conversion.
    struct Case {
        std::string file;
        std::string refusal;
    };
    const std::string noMaterial = "You must select a material with 'usemtl' before declaring any faces";
    const Case cases[] = {
        {"spot_triangulated.obj", "Invalid face declaration"}, // vertex/texture pairs
        {"spot_quadrangulated.obj", "Invalid face declaration"},
        {"teapot.obj", "Invalid face declaration"}, // bare vertex numbers
        {"suzanne.obj", noMaterial},                // vertex//normal faces, no usemtl
    };
    for (const Case& c : cases) {
        const std::string& file = c.file;
        const std::string text = readModel(file);
        ASSERT_FALSE(text.empty()) << file;
        // As written by other tools: bare vertex numbers or vertex/texture pairs, and no usemtl.
        const ObjRun asIs = readObj(text);
        // The line number is left out of the search, but the text after the message must begin
        // with "f ", so the read has to stop at a face and not earlier.
        EXPECT_NE(asIs.error.find("): " + c.refusal + "\nWhole line: f "), std::string::npos)
            << file << ": " << asIs.error;

        const std::string converted = convertModel(text);
        const ObjRun r = readObj(converted);
        EXPECT_EQ(r.error, "") << file;
        std::size_t faces = 0, quads = 0, vertices = 0;
        std::istringstream lines(converted);
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("v ", 0) == 0) ++vertices;
            if (l.rfind("f ", 0) == 0) {
                ++faces;
                // convertModel puts exactly one space before each corner, so a triangle line has 3
                // spaces and a quad has 4.
                if (std::count(l.begin(), l.end(), ' ') >= 4) ++quads;
            }
        }
        EXPECT_EQ(r.vertices.size(), vertices) << file;
        // A triangle is either stored or leaves one mark, so the two together must equal one per
        // face plus one more per quad: 10 faces with 4 quads among them give 14.
        EXPECT_EQ(r.triangles.size() + r.marks.size(), faces + quads) << file;
        for (const TriangleRecord& t : r.triangles) {
            for (int k = 0; k < 3; ++k) {
                // The cast turns a negative index into a huge number, so this one comparison
                // catches indices that are too low as well as too high.
                ASSERT_LT(std::size_t(t.vertices[k]), r.vertices.size());
                // Map coordinate numbers in a triangle point into the index list, not straight
                // into the coordinates, so that list sets the limit.
                ASSERT_LT(std::size_t(t.mapCoords[k]), r.mapCoordIndices.size());
            }
        }
    }
}
