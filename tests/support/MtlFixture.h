/*
 * A run owns a temporary directory, a naming object and two libraries, and builds a new parser
 * over them for each text it reads. The text goes to the parser straight from memory; write() puts
 * other files into the directory behind vfs. Exceptions from parsing come back as strings, and
 * results are then fetched by name with map() and material(). The libraries live as long as the
 * run and are not cleared between reads.
 */
#pragma once
// Reads material library texts into fresh libraries.
#include <fstream>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "parsers/MtlParserXml.h"
#include "support/Process.h"
#include "support/ScriptedMap.h"
#include "support/SceneFixture.h"

namespace halvet_test {

struct MtlRun {
    // Stays ahead of vfs, because members are initialised in declaration order and vfs takes its
    // root from dir.path.
    TempDir dir;
    Brivel::Halvet::NodeNaming naming;
    Brivel::Halvet::ResourceLibrary<Brivel::Halvet::ColorOrMap> maps;
    Brivel::Halvet::ResourceLibrary<Brivel::Halvet::StandaloneMaterial> materials;
    Brivel::SharedPtr<Brivel::Io::VirtualFileSystem> vfs =
        Brivel::makeSharedPtr<Brivel::Io::DirectoryVfs>(Brivel::Io::Path(dir.path));
    Brivel::Io::Path libraryPath{"lib/test.xml"};

    Brivel::Halvet::MtlParserXml reader() {
        return Brivel::Halvet::MtlParserXml(libraryPath, nullptr, naming, maps, materials, vfs);
    }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    /// Reads a library text; the message raised, or "" when reading succeeded.
    std::string read(const std::string& text) {
        try {
            reader().parseLibrary(Brivel::String(text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    /// A library holding the given definitions.
    std::string readDefs(const std::string& definitions) { return read("<mtlLib>" + definitions + "</mtlLib>"); }

    /// A scripted map stored in the map library under `name`, over the constant black.
    Brivel::SharedPtr<Brivel::Halvet::TestSupport::ScriptedMap>
    addScripted(const char* name, const Brivel::Rgb& color, float mono, float alpha,
                const Brivel::Dir& bump = Brivel::Dir(0, 0, 0)) {
        // The caller gets the same object the library entry is built from, so its counters can be
        // read after parsing.
        auto map = Brivel::makeSharedPtr<Brivel::Halvet::TestSupport::ScriptedMap>(color, mono, alpha, bump);
        maps.add(name, Brivel::Halvet::ColorOrMap(map, Brivel::Rgb(0, 0, 0)));
        return map;
    }

    const Brivel::Halvet::ColorOrMap& map(const char* name) const {
        const auto* m = maps.find(name);
        // An unknown name raises with that name in the text instead of dereferencing null.
        if (!m) throw std::runtime_error(std::string("no map ") + name);
        return *m;
    }
    const Brivel::Halvet::StandaloneMaterial& material(const char* name) const {
        const auto* m = materials.find(name);
        if (!m) throw std::runtime_error(std::string("no material ") + name);
        return *m;
    }
};

} // namespace halvet_test
