// The user documentation's examples: every XML block of the format pages reads and renders.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

// Taking the parent relies on HALVET_EXAMPLES having no trailing slash, since parent_path would
// then strip just the slash.
const std::filesystem::path ROOT = std::filesystem::path(HALVET_EXAMPLES).parent_path();

// A file that cannot be opened gives an empty string, which later shows up as too few blocks on
// that page.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The text of every fenced block marked xml, in page order.
std::vector<std::string> xmlBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    // [\s\S] is used because a dot does not match line ends here, and the lazy *? stops at the
    // first closing fence instead of running on to the last one of the page.
    const std::regex fence("```xml\n([\\s\\S]*?)```");
    // The iterator refers to both page and fence, so neither may be a temporary. A
    // default-constructed iterator marks the end.
    for (auto it = std::sregex_iterator(page.begin(), page.end(), fence); it != std::sregex_iterator(); ++it)
        blocks.push_back((*it)[1].str());
    return blocks;
}

/// A scene that shows every material a library block defines, one sphere each.
std::string sceneShowing(const std::string& library) {
    std::string instances;
    // Matches just those definitions where name directly follows the element name after one space.
    const std::regex name("materialDefinition name=\"([^\"]+)\"");
    int i = 0;
    for (auto it = std::sregex_iterator(library.begin(), library.end(), name); it != std::sregex_iterator(); ++it, ++i)
        instances += "<instance><material class=\"reference\">" + (*it)[1].str() + "</material><transform name=\"m" +
                     std::to_string(i) + "\">0.4 0 0 " + std::to_string(i) +
                     "  0 0.4 0 0  0 0 0.4 0</transform></instance>\n";
    return "<scene><mtlLib>lib.xml</mtlLib><environment>0.5 0.5 0.5</environment>"
           "<camera class=\"perspective\"><fov>60</fov><origin>2 -6 1</origin><target>2 0 0</target><roll>0 0 "
           "1</roll></camera>"
           "<geometryGroup><object class=\"sphere\"><materialId>0</materialId></object>\n" +
           instances + "</geometryGroup></scene>\n";
}

} // namespace

TEST(DocsProgram, EveryExampleOfTheFormatPagesReadsAndRenders) {
    for (const char* page : {"scene.md", "materials.md"}) {
        const std::vector<std::string> blocks = xmlBlocks(readText(ROOT / "docs" / page));
        // Without a minimum, a missing page or a changed fence style would leave the loop empty
        // and the test would pass having checked nothing.
        EXPECT_GE(blocks.size(), 5u) << page;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::string& block = blocks[b];
            // Each block gets its own folder with a copy of the example's files, so a file written
            // for one block cannot help the next. copy_file refuses directories, so the example
            // folder has to stay flat.
            TempDir dir;
            for (const auto& e : std::filesystem::directory_iterator(ROOT / "examples" / "cornell"))
                std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
            // rfind with position 0 is a prefix test, so a block has to open with its root tag,
            // without a leading blank or XML declaration.
            const bool scene = block.rfind("<scene>", 0) == 0;
            ASSERT_TRUE(scene || block.rfind("<mtlLib>", 0) == 0) << page << " block " << b;
            // A library block becomes lib.xml, the name that the scene from sceneShowing refers
            // to. A scene block uses the copied files alone.
            if (!scene) std::ofstream(dir / "lib.xml") << block;
            std::ofstream(dir / "doc.scn") << (scene ? block : sceneShowing(block));
            std::ofstream(dir / "tiny.conf") << "image.width = 24\nimage.height = 16\nprogressive.passLimit = 1\n";
            halvet_test::ProcessOptions o;
            o.workingDirectory = dir.path.string();
            const auto r = runProcess(HALVET_PROGRAM, {"doc.scn", "-silent", "-c", "tiny.conf", "-o", "doc.png"}, o);
            EXPECT_EQ(r.exitCode, 0) << page << " block " << b << ":\n" << block << r.err;
            // Warnings do not have to change the exit code, so standard output is searched for
            // them separately.
            EXPECT_EQ(r.out.find("Warning"), std::string::npos) << page << " block " << b << ":\n" << r.out;
            EXPECT_TRUE(std::filesystem::exists(dir / "doc.png")) << page << " block " << b;
        }
    }
}
