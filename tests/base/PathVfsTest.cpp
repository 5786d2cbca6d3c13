/*
 * Runs path splitting and joining, a directory file system and a pack file system against real
 * files written into temporary directories. The archives are built by running the zip command
 * through std::system, so the tests need a POSIX shell with zip on its path. Sources go into src
 * and the archive beside it, so an archive never contains itself. The later tests cover stream
 * views, size limits checked through the peak memory of the process, and paths that are not
 * regular files.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <atomic>
#include <iterator>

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
    // Backslashes and doubled slashes both end up as one forward slash, so the remaining checks
    // work on "scenes/sub/a.scn".
    const Path p("scenes\\sub//a.scn");
    EXPECT_EQ(p.genericStr(), String("scenes/sub/a.scn"));
    EXPECT_EQ(p.parentDirectory().genericStr(), String("scenes/sub"));
    EXPECT_EQ(p.fileName(), String("a.scn"));
    EXPECT_EQ(p.extension(), String("scn"));
    EXPECT_EQ(p.stem(), String("a"));
    EXPECT_EQ((Path("a") / Path("b/c")).genericStr(), String("a/b/c"));
    // An absolute right-hand side replaces the left one instead of being appended to it.
    EXPECT_EQ((Path("a") / Path("/abs")).genericStr(), String("/abs"));
    EXPECT_EQ((Path() / Path("x")).genericStr(), String("x"));
    EXPECT_EQ(Path("file").parentDirectory().genericStr(), String());
    // A leading dot belongs to the name and does not start an extension.
    EXPECT_EQ(Path(".hidden").extension(), String());
}

namespace {
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the caller opens it. An existing file is truncated and rewritten in
    // place.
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
    // A directory does not count as existing, which agrees with open refusing it below.
    EXPECT_FALSE(vfs.exists(Path("sub")));
    EXPECT_THROW(vfs.open(Path("missing.txt")), Exception);
    EXPECT_THROW(vfs.open(Path("sub")), Exception);
}

TEST(PackFileVfs, ReadsEntriesAndRefusesOthers) {
    halvet_test::TempDir dir;
    writeFile(dir / "src/export.scn", "<scene/>");
    writeFile(dir / "src/geo/a.obj", "v 0 0 0\n");
    // Changing into src first makes the entry names relative, "export.scn" and "geo/a.obj", which
    // are the names looked up below.
    const std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q -r ../pack.zip export.scn geo";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Path pack((dir / "pack.zip"));
    ASSERT_TRUE(PackFileVfs::isPackFile(pack));
    PackFileVfs vfs(pack);
    EXPECT_EQ(vfs.open(Path("export.scn"))->readAllBytes(), "<scene/>");
    // The leading "./" must not matter: the entry is stored as "geo/a.obj".
    EXPECT_EQ(vfs.open(Path("./geo/a.obj"))->readAllBytes(), "v 0 0 0\n");
    EXPECT_THROW(vfs.open(Path("geo/missing.obj")), Exception);

    // Concurrent opens of the same archive.
    std::vector<std::thread> threads;
    // The threads only count matches, and the total is compared once after the joins: 8 threads
    // times 50 opens gives 400. A wrong read leaves the sum short.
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
    // The explicit length of 11 covers the four signature bytes and the seven letters. The
    // signature alone makes isPackFile answer true, while the constructor needs a readable archive
    // and throws.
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
    // Both casts are needed because a braced list in a range-for must deduce a single element
    // type.
    for (const VirtualFileSystem* vfs :
         {static_cast<const VirtualFileSystem*>(&folder), static_cast<const VirtualFileSystem*>(&pack)}) {
        SCOPED_TRACE(vfs->root().genericStr().toUtf8());
        const auto in = vfs->open(Path("a.obj"));
        ASSERT_TRUE(in->view());
        EXPECT_EQ(*in->view(), "v 1 2 3\n");
        char two[2];
        // Reading "v " moves the position to 2, so six of the eight bytes remain in the view.
        ASSERT_EQ(in->read(two, 2), 2u);
        EXPECT_EQ(*in->view(), "1 2 3\n");
        EXPECT_EQ(in->readAllBytes(), "1 2 3\n"); // the view leaves the position where it was
        const auto empty = vfs->open(Path("empty.obj"));
        // An empty file still yields a view, one of length zero. That differs from having no view
        // at all, which is what the resized file below reports.
        ASSERT_TRUE(empty->view());
        EXPECT_TRUE(empty->view()->empty());
    }
    // Opened while the file holds 8 bytes; the rewrite makes it 16. The stream then offers no
    // view, but reading returns all 16 new bytes.
    const auto grown = folder.open(Path("a.obj"));
    writeFile(dir / "src/a.obj", "v 1 2 3\nv 4 5 6\n");
    EXPECT_FALSE(grown->view());
    EXPECT_EQ(grown->readAllBytes(), "v 1 2 3\nv 4 5 6\n");
}

namespace {
/// Peak resident memory of the process so far, in bytes.
std::uint64_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. The value is a high-water mark and never falls, so only its
    // growth between two calls says anything.
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

void setLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // The lowest byte goes first: 0xfffffff0 is stored as f0 ff ff ff. Four bytes from the given
    // offset must already exist; the length stays the same, so no offset inside the archive moves.
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
}
} // namespace

TEST(PackFileVfs, EntriesAreBoundedByTheLimitAndByWhatTheArchiveHolds) {
    halvet_test::TempDir dir;
    // 64 MiB of zeros deflate to about 64 KiB.
    writeFile(dir / "src/big.obj", std::string(std::size_t(64) << 20, '\0'));
    writeFile(dir / "src/small.obj", std::string(4096, 'v'));
    ASSERT_EQ(std::system(("cd '" + (dir / "src").string() + "' && zip -q ../bomb.zip big.obj small.obj").c_str()), 0);
    // Taken after the 64 MiB string was built, so the peak already includes it and the difference
    // at the end shows only further growth.
    const std::uint64_t before = peakResidentBytes();
    // 16 << 20 is 16777216, the number expected in the message below.
    const PackFileVfs limited(Path(dir / "bomb.zip"), std::uint64_t(16) << 20);
    try {
        limited.open(Path("big.obj"));
        ADD_FAILURE() << "an entry above the limit was read";
    } catch (const Exception& e) {
        EXPECT_NE(e.message().find("big.obj"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("more than the limit of 16777216"), std::string::npos) << e.message();
    }
    // Refusing one entry leaves the archive usable for the others.
    EXPECT_EQ(limited.open(Path("small.obj"))->readAllBytes(), std::string(4096, 'v'));

    // An entry that claims nearly 4 GiB but stores a few bytes: nothing is allocated for the claim.
    std::ifstream zipIn(dir / "bomb.zip", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(zipIn)), std::istreambuf_iterator<char>());
    // big.obj was named first on the zip command line, so the first header of each kind belongs to
    // it.
    const std::size_t local = bytes.find(std::string("PK\x03\x04", 4));
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size sits 22 bytes into a local header and 24 bytes into a central one.
    // Both are changed so that they agree on the claim.
    setLittleEndian32(bytes, local + 22, 0xfffffff0u);
    setLittleEndian32(bytes, central + 24, 0xfffffff0u);
    writeFile(dir / "claim.zip", bytes);
    // The 8 GiB limit lies above the claimed size, so the limit cannot be the reason for the
    // refusal; the data actually held has to be.
    const PackFileVfs claiming(Path(dir / "claim.zip"), std::uint64_t(8) << 30);
    EXPECT_THROW(claiming.open(Path("big.obj")), Exception);
    EXPECT_LT(peakResidentBytes() - before, std::uint64_t(200) << 20);
}

TEST(DirectoryVfs, OnlyRegularFilesAreOpened) {
    // A FIFO without a writer would block an open for reading for ever.
    halvet_test::TempDir dir;
    const auto fifo = dir / "scene.scn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Must return without waiting for a writer, even though telling a pack file normally means
    // reading its signature.
    EXPECT_FALSE(PackFileVfs::isPackFile(Path(fifo)));
    const DirectoryVfs vfs(Path(dir.path));
    try {
        vfs.open(Path("scene.scn"));
        ADD_FAILURE() << "a FIFO was opened";
    } catch (const Exception& e) {
        EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.message();
    }
}
