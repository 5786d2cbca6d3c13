/*
 * Checks the shared image cache against real files. The tests write small pictures into temporary
 * directories, open these through a directory file system and ask the one cache from instance()
 * for them. Since that cache outlives a single test, the checks rest on fresh directories, on
 * count differences and on object identity, not on a cache that starts empty. Picture widths are
 * chosen so that a width tells which file was read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ImageTextureCache.h"
#include "support/Process.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;

TEST(ImageTextureCache, ConcurrentRequestsForOneFileDecodeItOnce) {
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "tex/a.png", 16, 16, 1, halvet_test::checkerSamples(16, 16));
    const auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path));
    auto& cache = ImageTextureCache::instance();
    // The count runs on for the whole process, so only its growth during this test is meaningful.
    const auto before = cache.decodeCount();
    // The vector gets its full size before any thread starts: each thread writes its own element,
    // so nothing is reallocated and no lock is needed.
    std::vector<SharedPtr<IImageTexture>> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.get(Io::Path("tex/a.png"), vfs); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(cache.decodeCount() - before, 1u);
    for (const auto& g : got) {
        ASSERT_TRUE(g->isLoaded());
        // Equal addresses show that the eight callers share one image, not eight equal copies.
        EXPECT_EQ(g.get(), got[0].get());
    }
    EXPECT_EQ(got[0]->width(), 16);
}

TEST(ImageTextureCache, KeysAreExactPathsWithinOneFileSystem) {
    halvet_test::TempDir one, two;
    halvet_test::writeTestImage(one / "t.png", 2, 2, 1, halvet_test::checkerSamples(2, 2));
    halvet_test::writeTestImage(one / "T.png", 4, 4, 1, halvet_test::checkerSamples(4, 4));
    // Same name as the first file but in another directory; widths 2, 4 and 8 show which of the
    // three was delivered.
    halvet_test::writeTestImage(two / "t.png", 8, 8, 1, halvet_test::checkerSamples(8, 8));
    const auto vfsOne = makeSharedPtr<Io::DirectoryVfs>(Io::Path(one.path));
    const auto vfsTwo = makeSharedPtr<Io::DirectoryVfs>(Io::Path(two.path));
    auto& cache = ImageTextureCache::instance();
    const auto lower = cache.get(Io::Path("t.png"), vfsOne);
    const auto upper = cache.get(Io::Path("T.png"), vfsOne);
    const auto other = cache.get(Io::Path("t.png"), vfsTwo);
    EXPECT_EQ(lower->width(), 2);
    EXPECT_EQ(upper->width(), 4);
    EXPECT_EQ(other->width(), 8);
    // A new file system object over the same directory must lead to the same entry, while lower
    // still holds the image.
    EXPECT_EQ(cache.get(Io::Path("t.png"), makeSharedPtr<Io::DirectoryVfs>(Io::Path(one.path))).get(), lower.get());
}

TEST(ImageTextureCache, ReleasedAndFailedImagesAreReadAgain) {
    halvet_test::TempDir dir;
    const auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path));
    auto& cache = ImageTextureCache::instance();
    // A failed request still returns an object, which carries the error. It stays held through the
    // next request, so a failure must not be reused even while someone owns it.
    const auto missing = cache.get(Io::Path("later.png"), vfs);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_FALSE(missing->isTooLarge());
    EXPECT_FALSE(missing->loadError().empty());
    halvet_test::writeTestImage(dir / "later.png", 2, 2, 1, halvet_test::checkerSamples(2, 2));
    auto first = cache.get(Io::Path("later.png"), vfs);
    EXPECT_TRUE(first->isLoaded());
    // Once no one holds it, a changed file is read anew.
    first.reset();
    halvet_test::writeTestImage(dir / "later.png", 4, 4, 1, halvet_test::checkerSamples(4, 4));
    EXPECT_EQ(cache.get(Io::Path("later.png"), vfs)->width(), 4);
}

TEST(ImageTextureCache, ManyThreadsGettingAndReleasingTheSamePaths) {
    // Requests for one path race with the cleanup that other paths' requests do: every image handed out must
    // be whole, and an image still held must be the one a new request gets.
    halvet_test::TempDir dir;
    constexpr int kPaths = 4;
    const char* const names[kPaths] = {"s0.png", "s1.png", "s2.png", "s3.png"};
    for (int p = 0; p < kPaths; ++p)
        halvet_test::writeTestImage(dir / names[p], 4 << p, 4, 1, halvet_test::checkerSamples(4 << p, 4));
    const auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path(dir.path));
    auto& cache = ImageTextureCache::instance();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The thread number shifts the starting path, so at equal i neighbouring threads
                // ask for different files while three of the twelve ask for the same one.
                const int p = (t + i) % kPaths;
                const Io::Path path{String(names[p])};
                // The reference ends with the iteration, so images are released and requested
                // again all the time.
                auto held = cache.get(path, vfs);
                if (!held->isLoaded() || held->width() != (4 << p)) ++wrong;
                // With held still alive, a second request must give the same object. The other
                // iterations only get and release.
                if (i % 3 == 0 && cache.get(path, vfs).get() != held.get()) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
