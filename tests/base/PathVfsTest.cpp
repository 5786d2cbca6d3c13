#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Brivel/Exception.h"
#include "Brivel/Path.h"
#include "Brivel/TextStream.h"
#include "Brivel/Vfs.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Io;

TEST(Path, Components) {
    const Path p("scenes\\sub//a.scn");
    EXPECT_EQ(p.genericStr(), String("scenes/sub/a.scn"));
    EXPECT_EQ(p.parentDirectory().genericStr(), String("scenes/sub"));
    EXPECT_EQ(p.fileName(), String("a.scn"));
    EXPECT_EQ(p.extension(), String("scn"));
    EXPECT_EQ(p.stem(), String("a"));
    EXPECT_EQ((Path("a") / Path("b/c")).genericStr(), String("a/b/c"));
    EXPECT_EQ((Path("a") / Path("/abs")).genericStr(), String("/abs"));
    EXPECT_EQ((Path() / Path("x")).genericStr(), String("x"));
    EXPECT_EQ(Path("file").parentDirectory().genericStr(), String());
    EXPECT_EQ(Path(".hidden").extension(), String());
}

namespace {
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
} // namespace

TEST(DirectoryVfs, RelativeAndAbsolute) {
    halvet_test::TempDir dir;
    writeFile(dir / "sub/a.txt", "hello");
    DirectoryVfs vfs(Path(dir.path));
    EXPECT_EQ(vfs.open(Path("sub/a.txt"))->readAllBytes(), "hello");
    EXPECT_EQ(vfs.open(Path((dir / "sub/a.txt")))->readAllBytes(), "hello");
    EXPECT_TRUE(vfs.exists(Path("sub/a.txt")));
    EXPECT_FALSE(vfs.exists(Path("sub")));
    EXPECT_THROW(vfs.open(Path("missing.txt")), Exception);
    EXPECT_THROW(vfs.open(Path("sub")), Exception);
}

TEST(PackFileVfs, ReadsEntriesAndRefusesOthers) {
    halvet_test::TempDir dir;
    writeFile(dir / "src/export.scn", "<scene/>");
    writeFile(dir / "src/geo/a.obj", "v 0 0 0\n");
    const std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q -r ../pack.zip export.scn geo";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Path pack((dir / "pack.zip"));
    ASSERT_TRUE(PackFileVfs::isPackFile(pack));
    PackFileVfs vfs(pack);
    EXPECT_EQ(vfs.open(Path("export.scn"))->readAllBytes(), "<scene/>");
    EXPECT_EQ(vfs.open(Path("./geo/a.obj"))->readAllBytes(), "v 0 0 0\n");
    EXPECT_THROW(vfs.open(Path("geo/missing.obj")), Exception);

    // Concurrent opens of the same archive.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (vfs.open(Path("geo/a.obj"))->readAllBytes() == "v 0 0 0\n") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 400);

    // The signature decides, not the extension.
    writeFile(dir / "fake.zip", "not a zip");
    EXPECT_FALSE(PackFileVfs::isPackFile(Path((dir / "fake.zip"))));
    writeFile(dir / "broken.scn", std::string("PK\x03\x04garbage", 11));
    EXPECT_TRUE(PackFileVfs::isPackFile(Path((dir / "broken.scn"))));
    EXPECT_THROW(PackFileVfs(Path((dir / "broken.scn"))), Exception);
    EXPECT_FALSE(PackFileVfs::isPackFile(Path(dir.path)));
}

// A stream's view holds the bytes from its position to the end, for a local file and a pack entry alike,
// and a local file whose size changed since it was opened is read instead of mapped.
TEST(InputStreamView, FromThePositionToTheEnd) {
    halvet_test::TempDir dir;
    writeFile(dir / "src/a.obj", "v 1 2 3\n");
    writeFile(dir / "src/empty.obj", "");
    ASSERT_EQ(std::system(("cd '" + (dir / "src").string() + "' && zip -q ../pack.zip a.obj empty.obj").c_str()), 0);
    const DirectoryVfs folder(Path(dir / "src"));
    const PackFileVfs pack(Path(dir / "pack.zip"));
    for (const VirtualFileSystem* vfs : {static_cast<const VirtualFileSystem*>(&folder), static_cast<const VirtualFileSystem*>(&pack)}) {
        SCOPED_TRACE(vfs->root().genericStr().toUtf8());
        const auto in = vfs->open(Path("a.obj"));
        ASSERT_TRUE(in->view());
        EXPECT_EQ(*in->view(), "v 1 2 3\n");
        char two[2];
        ASSERT_EQ(in->read(two, 2), 2u);
        EXPECT_EQ(*in->view(), "1 2 3\n");
        EXPECT_EQ(in->readAllBytes(), "1 2 3\n"); // the view leaves the position where it was
        const auto empty = vfs->open(Path("empty.obj"));
        ASSERT_TRUE(empty->view());
        EXPECT_TRUE(empty->view()->empty());
    }
    const auto grown = folder.open(Path("a.obj"));
    writeFile(dir / "src/a.obj", "v 1 2 3\nv 4 5 6\n");
    EXPECT_FALSE(grown->view());
    EXPECT_EQ(grown->readAllBytes(), "v 1 2 3\nv 4 5 6\n");
}
