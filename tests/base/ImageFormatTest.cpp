/*
 * Checks how an image format is chosen from a file name and how the filter text for file dialogs
 * is built. The filter is one string of labels and patterns separated by bars, so a helper first
 * cuts it into pairs. The expected number of pairs comes from the library's own format table, so a
 * format added there must also appear in the filter.
 */
#include <gtest/gtest.h>

#include "Brivel/ImageFormat.h"

using namespace Brivel;

TEST(ImageFormat, FromFileName) {
    struct Case {
        const char* file;
        Optional<ImageFormat> format;
    };
    // Letter case is ignored and only the extension of the last path component counts:
    // "dir.png/out" and the bare name "png" have none.
    const Case cases[] = {
        {"out.exr", ImageFormat::Exr},  {"dir/out.PNG", ImageFormat::Png}, {"a.b/out.jpeg", ImageFormat::Jpeg},
        {"out.JpG", ImageFormat::Jpeg}, {"out.tif", ImageFormat::Tiff},    {"out.tiff", ImageFormat::Tiff},
        {"out.hdr", ImageFormat::Hdr},  {"out.tga", ImageFormat::Tga},     {"out.bmp", ImageFormat::Bmp},
        {"out", std::nullopt},          {"out.gif", std::nullopt},         {"png", std::nullopt},
        {"dir.png/out", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(getImageFormatFromFileName(Io::Path(c.file)), c.format) << c.file;
}

// Each "label|pattern" pair of a filter, split.
static Stack<std::pair<std::string, std::string>> entries(const String& filter) {
    Stack<std::string> parts;
    std::string s = filter.toUtf8(), cur;
    for (char ch : s) {
        if (ch == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // No bar follows the last piece, so the loop leaves it in cur.
    parts.push_back(cur);
    Stack<std::pair<std::string, std::string>> out;
    // Comparing i + 1 with the size skips an unpaired last piece instead of reading past the end;
    // the parity check below then reports it.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) out.emplace_back(parts[i], parts[i + 1]);
    EXPECT_EQ(parts.size() % 2, 0u) << s;
    return out;
}

TEST(ImageFormat, DialogFilterListsEveryFormat) {
    const auto both = entries(
        getImageFormatsFileDialogFilter(ImageFilterFeatures::ALL_IMAGES_ENTRY, ImageFilterFeatures::PER_FORMAT));
    // The extra entry is the one for all images, and it comes first, which is why format i is
    // found at i + 1 below.
    ASSERT_EQ(both.size(), imageFormats().size() + 1);
    EXPECT_NE(both[0].second.find("*.exr"), std::string::npos);
    EXPECT_NE(both[0].second.find("*.jpeg"), std::string::npos);
    EXPECT_NE(both[0].second.find("*.BMP"), std::string::npos);
    for (std::size_t i = 0; i < imageFormats().size(); ++i) {
        const auto& info = imageFormats()[i];
        // rfind with position 0 matches only at the start, so the label must begin with the
        // format's name.
        EXPECT_EQ(both[i + 1].first.rfind(info.name, 0), 0u) << both[i + 1].first;
        for (const char* e : info.extensions)
            EXPECT_NE(both[i + 1].second.find(std::string("*.") + e), std::string::npos) << info.name;
    }
    EXPECT_EQ(entries(getImageFormatsFileDialogFilter(ImageFilterFeatures::PER_FORMAT)).size(), imageFormats().size());
    EXPECT_EQ(entries(getHalvetExrFileDialogFilter()).size(), 1u);
}
