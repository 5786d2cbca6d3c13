// The chunked parallel read of an OBJ file against the one-thread read: same group, same error, same
// warnings, dots and marks, whatever the chunk size.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "parsers/ObjTestSupport.h"

using halvet_test::chunked;
using halvet_test::ObjRun;
using halvet_test::oneThread;
using halvet_test::readObj;

namespace {

// Builds a random OBJ text of the given number of lines. With errorOneIn at 0 no bad line is put
// in; otherwise each line has a chance of 1 in errorOneIn of being one. "usemtl -1" among them
// does not fail by itself, but makes a later face fail if no other selection comes in between.
std::string randomFile(std::mt19937& rng, int lines, int errorOneIn) {
    std::string s;
    // Counts of the vertices, normals and map coordinates written so far. Faces draw their indices
    // from 1 up to these, so an ordinary face refers only to lines above it.
    int v = 0, n = 0, t = 0;
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < lines; ++i) {
        const int kind = r(0, 99);
        if (errorOneIn > 0 && r(0, errorOneIn - 1) == 0) {
            const char* bad[] = {"v 1 2",     "vx 1 2 3",         "f 1 2 3", "f 1/1/1 2/2/2", "f 999//1 1//1 1//1",
                                 "usemtl -1", "f 0//1 1//1 2//1", "vt 1"};
            s += bad[r(0, 7)];
        } else if (kind < 30) {
            // The coordinates come from a grid of 7 x 7 x 2 points, so repeated and collinear
            // corners are common and the runs get degenerate marks to compare.
            s.append("v ")
                .append(std::to_string(r(-3, 3)))
                .append(" ")
                .append(std::to_string(r(-3, 3)))
                .append(" ")
                .append(std::to_string(r(0, 1)));
            ++v;
        } else if (kind < 40) {
            s.append("vn 0 ").append(std::to_string(r(-1, 1))).append(" 1");
            ++n;
        } else if (kind < 48) {
            s.append("vt 0.").append(std::to_string(r(0, 9))).append(" 0.5");
            ++t;
        } else if (kind < 52) {
            s.append("usemtl ").append(std::to_string(r(0, 4)));
        } else if (kind < 54) {
            // Both choices make the parser warn without stopping it, so the order and line numbers
            // of warnings are compared too.
            s += r(0, 1) ? "usemtl x" : "mtllib a.mtl";
        } else if (kind < 58) {
            s += r(0, 1) ? "# note" : "";
        } else if (v > 0 && n > 0) {
            const bool quad = r(0, 2) == 0;
            const bool withT = t > 0 && r(0, 1);
            s += "f";
            for (int c = 0; c < (quad ? 4 : 3); ++c) {
                const std::string vi = std::to_string(r(1, v)), ni = std::to_string(r(1, n));
                s.append(" ").append(vi);
                if (withT)
                    s.append("/").append(std::to_string(r(1, t))).append("/");
                else
                    s.append("//");
                s.append(ni);
            }
        } else {
            s += "g g";
        }
        // About one line in ten ends in CR LF, so a chunk border can also fall between the two
        // characters.
        s += r(0, 9) == 0 ? "\r\n" : "\n";
    }
    return s;
}

void expectSameForEveryChunking(const std::string& text, const std::string& what) {
    const ObjRun reference = readObj(text, oneThread());
    // The sizes go from less than any line to more than many whole files, so borders fall inside
    // lines as well as between them.
    for (std::size_t bytes : {std::size_t(1), std::size_t(5), std::size_t(23), std::size_t(100), std::size_t(4096)}) {
        EXPECT_TRUE(readObj(text, chunked(bytes)) == reference) << what << ", chunks of " << bytes << " bytes";
        auto serial = chunked(bytes);
        // The same chunks without threads. If only the parallel run differs, the cause is the
        // threading and not the splitting or joining.
        serial.parallel = false;
        EXPECT_TRUE(readObj(text, serial) == reference) << what << ", serial chunks of " << bytes << " bytes";
    }
}

} // namespace

TEST(ObjChunks, RandomFilesReadTheSameInEveryChunking) {
    std::mt19937 rng(3);
    int failed = 0, read = 0;
    // Every fourth file starts without a material and every third has no bad lines put in. The
    // sizes grow from 40 to 335 random lines.
    for (int i = 0; i < 60; ++i) {
        // Some files read whole, others fail somewhere.
        const std::string text =
            (i % 4 == 0 ? std::string() : "usemtl 1\n") + randomFile(rng, 40 + i * 5, i % 3 == 0 ? 0 : 80);
        expectSameForEveryChunking(text, "file " + std::to_string(i));
        const ObjRun r = readObj(text, oneThread());
        ++(r.error.empty() ? read : failed);
    }
    // Guards the test itself: if nearly all files failed, or nearly none, one of the two paths
    // would hardly be compared.
    EXPECT_GT(failed, 10);
    EXPECT_GT(read, 10);
}

TEST(ObjChunks, MaterialSelectionCarriesAcrossChunks) {
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n";
    const std::string face = "f 1//1 2//1 3//1\n";
    const std::string cases[] = {
        head + face,                                                 // no material at all
        head + "usemtl 2\n" + face + face + "# x\n" + face,          // inherited by later chunks
        head + "usemtl 2\n" + face + "usemtl -1\n" + "# x\n" + face, // deselected, then a face
        head + "usemtl 2\n" + face + "usemtl -1\n" + "usemtl 3\n" + face,
        head + "# a\n# b\n# c\n" + face + "usemtl 1\n", // the face comes first
    };
    for (const std::string& text : cases) expectSameForEveryChunking(text, text);
    // Chunks of one byte separate the usemtl line from the faces, so material 2 has to be handed
    // on, also past the comment line.
    const ObjRun r = readObj(cases[1], chunked(1));
    ASSERT_EQ(r.triangles.size(), 3u);
    for (const auto& t : r.triangles) EXPECT_EQ(t.materialId, 2);
}

TEST(ObjChunks, DotsAndMarksAcrossChunks) {
    std::string text = "v 0 0 0\nv 1 1 1\nv 2 2 2\nvn 0 0 1\nusemtl 0\n";
    // With the 5 lines above this makes 20005 lines, and 20005 / 8192 gives two dots. The three
    // vertices are collinear, so the 20 faces, at i = 0, 1000 and so on up to 19000, each leave a
    // 'd' and no triangle.
    for (int i = 0; i < 20000; ++i) text += i % 1000 == 0 ? "f 1//1 2//1 3//1\n" : "# c\n";
    const ObjRun r = readObj(text, chunked(512));
    EXPECT_EQ(r.dots, "..");
    EXPECT_EQ(r.marks, std::string(20, 'd'));
    expectSameForEveryChunking(text, "dots");
}

TEST(ObjChunks, LongFaceLinesGetTheirTriangles) {
    // Corners padded with spaces and leading zeros: face lines of 20 to 400 bytes, whose slashes and line
    // feeds fall on every position of the reader's search steps.
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\nusemtl 0\n";
    std::size_t expected = 0;
    for (int pad = 0; pad < 96; ++pad) {
        const int corners = 3 + pad % 2;
        text += "f";
        for (int c = 0; c < corners; ++c) {
            const std::string zeros(std::size_t((pad * 7 + c) % 11), '0');
            // The padding grows with pad: for pad = 94 and c = 0 it is 1 + 4 * 94 / 8 = 48 spaces.
            // The leading zeros do not change the index that is read.
            text.append(std::size_t(1 + (pad + c) % 5 * pad / 8), ' ')
                .append(zeros + std::to_string(c + 1) + "/" + zeros + "1/" + zeros + "1");
        }
        text += pad % 3 == 0 ? " \n" : "\n";
        // A triangle counts 1 and a quad 2, so 48 of each give 144. None is lost as degenerate,
        // because the four vertices are the corners of a square.
        expected += std::size_t(corners - 2);
    }
    EXPECT_EQ(readObj(text, oneThread()).triangles.size(), expected);
    expectSameForEveryChunking(text, "long faces");
}

TEST(ObjChunks, RealModelsReadTheSameInEveryChunking) {
    for (const char* file : {"spot_triangulated.obj", "spot_quadrangulated.obj", "teapot.obj", "suzanne.obj"}) {
        std::ifstream in(std::string(HALVET_SHARED_MODELS) + "/" + file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        ASSERT_FALSE(text.empty()) << file;
        // Unconverted, these files stop at a face the parser refuses, so this compares the error
        // and what was read before it.
        expectSameForEveryChunking(text, file);
        // With a material and normals added the whole file reads.
        std::string converted = "usemtl 0\nvn 0 0 1\n";
        std::istringstream lines(text);
        for (std::string l; std::getline(lines, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.rfind("f ", 0) == 0) {
                std::istringstream corners(l.substr(2));
                converted += "f";
                // Keeps the vertex number and points at the normal put in front: "5/7" becomes
                // "5//1". A bare "5" has no slash, so substr takes it whole.
                for (std::string c; corners >> c;) converted.append(" ").append(c.substr(0, c.find('/'))).append("//1");
                converted += "\n";
            } else {
                converted += l + "\n";
            }
        }
        const ObjRun whole = readObj(converted, oneThread());
        EXPECT_EQ(whole.error, "") << file;
        EXPECT_FALSE(whole.triangles.empty()) << file;
        for (std::size_t bytes : {std::size_t(64), std::size_t(4096)})
            EXPECT_TRUE(readObj(converted, chunked(bytes)) == whole) << file << " converted, chunks of " << bytes;
    }
}
