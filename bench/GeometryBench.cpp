// OBJ reading throughput against tinyobjloader (one thread and all cores, with peak memory), and the
// scaling of the parallel geometry-group build. Run: build/release/bench/bench_geometry [work-dir]
// GCC 12 reports false -Wrestrict warnings in std::string concatenation (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <tbb/global_control.h>
#include <tiny_obj_loader.h>

#include "Brivel/Vfs.h"
#include "Context.h"
#include "StandaloneSettings.h"
#include "core/RenderingCore.h"
#include "core/Scene.h"
#include "parsers/DisplacementGroups.h"
#include "parsers/ObjParser.h"

using namespace Brivel;
using namespace Brivel::Halvet;
namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The figure is the highest resident size the process has reached so far (KiB on Linux) and it
// never falls again. A second reader measured in the same process would inherit the first one's
// peak, which is why runOnce starts a new process for each figure.
long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Resident memory now, in KiB.
long residentKb() {
    // The second field of statm is the resident size in pages. If the file can't be opened or
    // parsed the result is 0, and measure() then reports the whole peak with nothing taken off.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // Takes a page as 4 KiB, which gives the same unit as peakKb, so that the two can be
    // subtracted.
    return resident * 4;
}

// A grid of n x n cells with a position, a normal and a map coordinate per vertex; every other cell is one
// quad, the others two triangles, so the file holds 2 n^2 triangles.
void writeGrid(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    std::string buf;
    // The buffer is flushed once it is within 200 bytes of 1 MiB. One append adds fewer than 160
    // bytes, so the reserved space is never outgrown and the string doesn't reallocate.
    buf.reserve(1 << 20);
    // Must hold the longest text of one snprintf, because the returned length is passed to append
    // unchecked. That text is the two-triangle face: with seven-digit indices, as for n = 1000, it
    // has 148 characters. Eight-digit indices would need 166 and so a larger array.
    char line[160];
    auto flush = [&] {
        out.write(buf.data(), std::streamsize(buf.size()));
        buf.clear();
    };
    buf += "# generated grid\nmtllib unused.mtl\nusemtl 0\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / float(n), fy = float(y) / float(n);
            buf.append(line, std::size_t(std::snprintf(
                                 line, sizeof line, "v %.6f %.6f %.6f\nvn %.5f %.5f %.5f\nvt %.6f %.6f\n", fx * 10,
                                 fy * 10, 0.25 * (x % 7) / 7.0, 0.1 * (x % 3), 0.1 * (y % 3), 1.0, fx, fy)));
            if (buf.size() > (1 << 20) - 200) flush();
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // OBJ indices start at 1 and a row has n + 1 vertices. For n = 2 the first cell gets a
            // = 1, b = 2, c = 5, d = 4, which runs round the cell.
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            int len;
            // Quads and triangle pairs alternate like a chessboard. Each vertex wrote one v, one
            // vn and one vt, so one number serves all three indices of a corner.
            if ((x + y) % 2 == 0)
                len = std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c,
                                    c, c, d, d, d);
            else
                len = std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n",
                                    a, a, a, b, b, b, c, c, c, a, a, a, c, c, c, d, d, d);
            buf.append(line, std::size_t(len));
            if (buf.size() > (1 << 20) - 200) flush();
        }
    flush();
}

// One measurement in this process: prints "seconds triangles meshBytes peakKb", the peak counted from
// what the process held before reading (its libraries and static data are not the reader's).
int measure(const std::string& which, const std::string& file) {
    // Takes the parser's progress and marks, because runOnce reads the first four numbers on
    // standard output as the result.
    std::ostringstream sink;
    const long baseline = residentKb();
    if (which == "tinyobj") {
        const auto start = std::chrono::steady_clock::now();
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The last argument asks for triangulation. The quads are split as well, so the count is
        // comparable with the 2 n^2 triangles of the file.
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, file.c_str(), nullptr, true);
        const double t = seconds(start);
        // Counted after the clock has stopped. Each face is a triangle by now, so the entries of
        // num_face_vertices are the triangle count. The bytes are those of the elements in use,
        // without spare vector capacity.
        std::size_t triangles = 0,
                    bytes = (attrib.vertices.size() + attrib.normals.size() + attrib.texcoords.size()) * sizeof(float);
        for (const auto& s : shapes) {
            triangles += s.mesh.num_face_vertices.size();
            bytes += s.mesh.indices.size() * sizeof(tinyobj::index_t) + s.mesh.material_ids.size() * sizeof(int);
        }
        std::printf("%f %zu %zu %ld\n", t, triangles, bytes, peakKb() - baseline);
        return 0;
    }
    ObjParser::Options options;
    // Both "one" and "all" reach this point; only "all" turns the parallel reading on.
    options.parallel = which == "all";
    options.progress = &sink;
    options.marks = &sink;
    auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path("/"));
    GeometryGroup group(0);
    const auto start = std::chrono::steady_clock::now();
    ObjParser(Io::Path(String(file)), makeSharedPtr<NullLogger>(), vfs).parse(&group, options);
    const double t = seconds(start);
    const std::size_t bytes = group.positions(0).size() * sizeof(Pos) + group.normals(0).size() * sizeof(PackedNormal) +
                              group.mapCoords().size() * sizeof(Float3) + group.mapCoordIndices().size() * sizeof(int) +
                              group.triangles().size() * sizeof(TriangleRecord);
    std::printf("%f %zu %zu %ld\n", t, group.triangles().size(), bytes, peakKb() - baseline);
    return 0;
}

// The fields stand in the order in which measure() prints them and runOnce scans them.
struct Figures {
    double seconds = 0;
    std::size_t triangles = 0, meshBytes = 0;
    long peakKb = 0;
};

Figures runOnce(const std::string& self, const std::string& which, const std::string& file) {
    // The quotes keep a path with spaces in one argument. The child is this same program, which
    // main sends straight to measure().
    const std::string command = "'" + self + "' --measure " + which + " '" + file + "'";
    Figures f;
    FILE* p = popen(command.c_str(), "r");
    // On failure the command is printed and the benchmark goes on; fields that were not read keep
    // their zeros.
    if (!p || std::fscanf(p, "%lf %zu %zu %ld", &f.seconds, &f.triangles, &f.meshBytes, &f.peakKb) != 4) {
        std::cerr << "measurement failed: " << command << "\n";
    }
    if (p) pclose(p);
    return f;
}

// The fastest of seven runs of each reader, each run in its own process so that its peak memory is its own.
// The readers take turns, so a busy spell on a shared machine does not fall on one of them only.
Stack<Figures> fastestRuns(const std::string& self, const Stack<std::string>& which, const std::string& file) {
    Stack<Figures> best(which.size());
    for (int run = 0; run < 7; ++run)
        for (std::size_t i = 0; i < which.size(); ++i) {
            const Figures f = runOnce(self, which[i], file);
            // The first run has to be taken unconditionally, since the zero seconds of a fresh
            // Figures would beat every real time. The whole record is copied, so the peak shown
            // belongs to the fastest run and is not a minimum of its own.
            if (run == 0 || f.seconds < best[i].seconds) best[i] = f;
        }
    return best;
}

// Writes the large grid once, has each reader load it in child processes, prints the comparison
// and removes the file.
void objThroughput(const std::string& self, const fs::path& dir) {
    const fs::path file = dir / "grid.obj";
    const int n = 1000; // 2,000,000 triangles
    writeGrid(file, n);
    ::sync(); // no write-back of the new file during the measurements
    const double mb = double(fs::file_size(file)) / 1e6;
    // Half of the n^2 cells are one quad line and the other half two triangle lines each: 500,000
    // quads and 1,000,000 triangle lines for n = 1000, together 2,000,000 triangles.
    std::printf("OBJ file: %.1f MB, %d triangles (%d quads, %d triangle lines)\n", mb, 2 * n * n, n * n / 2, n * n);
    const Stack<Figures> runs = fastestRuns(self, {"tinyobj", "one", "all"}, file.string());
    // The references follow the order of the names passed above; a reader added there must be
    // matched here.
    const Figures &tiny = runs[0], &one = runs[1], &all = runs[2];
    auto row = [&](const char* name, const Figures& f) {
        // The budget is 1.5 times file and mesh, in KiB. The printed ratio multiplies by 1.5
        // again, so it is the peak over file + mesh: with 100,000 KiB of both the budget is
        // 150,000, and a peak of 120,000 shows as 1.20x.
        const double budget = 1.5 * (mb * 1e6 + double(f.meshBytes)) / 1024.0;
        std::printf(
            "  %-22s %7.3f s %8.1f MB/s %8.2f Mtri/s  peak %7.1f MB over the start (%.2fx of file + mesh)  %s\n", name,
            f.seconds, mb / f.seconds, double(f.triangles) / f.seconds / 1e6, double(f.peakKb) / 1024.0,
            double(f.peakKb) * 1.5 / budget, f.triangles == std::size_t(2 * n * n) ? "" : "(triangle count differs!)");
    };
    row("tinyobjloader", tiny);
    row("ours, one thread", one);
    row("ours, all cores", all);
    std::printf("  speed-up over tinyobjloader: one thread %.1fx (target 4x), all cores %.1fx (target 10x)\n",
                tiny.seconds / one.seconds, tiny.seconds / all.seconds);
    fs::remove(file);
}

// Builds the same 16 groups under a limit of one and of eight threads. Equal groups divide evenly
// among the threads, so an uneven load doesn't hide the scaling.
void buildScaling(const fs::path& dir) {
    const int groups = 16;
    const int GRID = 250; // 125,000 triangles a group
    for (int i = 0; i < groups; ++i) writeGrid(dir / ("g" + std::to_string(i) + ".obj"), GRID);
    std::string scene = "<scene>";
    for (int i = 0; i < groups; ++i)
        scene += "<geometryGroup><object class='file'>g" + std::to_string(i) +
                 ".obj</object><instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
                 "<material class='EnviroPortal'/></instance></geometryGroup>";
    scene += "</scene>";
    const XmlReaderNode doc{String(scene)};
    auto run = [&](int threads) {
        // The limit holds as long as this object lives, so it must stay in scope until the build
        // is done.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        Context ctx;
        auto logger = makeSharedPtr<NullLogger>();
        ctx.core = Core::createInstance(makeSharedPtr<StandaloneSettings>(), logger, "Main");
        const XmlValidator validator("XML Scene", Io::Path("bench.scn"));
        const GeometryReading reading{ctx, validator, Io::Path("bench.scn"), logger,
                                      makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir))};
        Stack<DisplacementGroup> list;
        // The groups are collected into a new list for each run and before the clock starts, so
        // only buildDisplacementGroups is timed.
        for (const XmlReaderNode* e : doc.getFirstChild()->getAllChildren("geometryGroup"))
            collectGeometryGroup(reading, *e, list);
        // A stream in a failed state discards what is written to it. The clear() after the build
        // makes std::cout usable again; printf is not affected.
        std::cout.setstate(std::ios::failbit); // progress dots
        const auto start = std::chrono::steady_clock::now();
        buildDisplacementGroups(reading, list);
        const double t = seconds(start);
        std::cout.clear();
        return t;
    };
    run(8); // warm the file cache
    // The better of two runs for each thread count lessens the effect of other load. Times of 2.4
    // s and 0.4 s would print as 6.0x.
    const double t1 = std::min(run(1), run(1)), t8 = std::min(run(8), run(8));
    std::printf(
        "Parallel build of %d equal groups (%d triangles each): 1 thread %.3f s, 8 threads %.3f s, %.1fx (target 5x)\n",
        groups, 2 * GRID * GRID, t1, t8, t1 / t8);
    for (int i = 0; i < groups; ++i) fs::remove(dir / ("g" + std::to_string(i) + ".obj"));
}

} // namespace

int main(int argc, char** argv) {
    // Must come before everything else: the children started by runOnce enter here, and would
    // otherwise run the whole benchmark themselves.
    if (argc == 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--write-obj") {
        writeGrid(argv[2], 1000);
        return 0;
    }
    // The resolved path of the running program, unlike argv[0], doesn't depend on the working
    // directory or on a PATH search, so the shell in runOnce finds it.
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "halvet-bench";
    fs::create_directories(dir);
    objThroughput(self, dir);
    buildScaling(dir);
    return 0;
}
