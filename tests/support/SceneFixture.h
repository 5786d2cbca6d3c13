/*
 * Each run joins a temporary directory, a logger and a context whose core is created in the
 * constructor. read() saves the scene text into that directory, parses it from there into the
 * context and gives back an exception's message as text; the outcome is then examined through
 * scene(), core() and the logger. Other files a scene needs from the directory are put there with
 * write() before read().
 */
#pragma once
// Reads scene texts through the scene reader into a fresh core instance.
#include <fstream>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "Context.h"
#include "StandaloneSettings.h"
#include "core/RenderingCore.h"
#include "parsers/ScnParserXml.h"
#include "support/Process.h"

namespace halvet_test {

struct RecordingLogger : Brivel::Halvet::ILogger {
    Brivel::Stack<Brivel::Halvet::LogMsg> messages;
    Brivel::Stack<Brivel::Halvet::ErrorMsg> errors;
    void logMsg(const Brivel::Halvet::LogMsg& m) override { messages.push_back(m); }
    void logErrorMsg(const Brivel::Halvet::ErrorMsg& m) override { errors.push_back(m); }
    // Entries in errors are kept apart and do not appear here.
    std::string allMessages() const {
        std::string s;
        for (const auto& m : messages) s += m.text.toUtf8() + "\n";
        return s;
    }
};

/// One scene run: a directory for the scene's files, a context with its own core instance.
struct SceneRun {
    TempDir dir;
    Brivel::SharedPtr<RecordingLogger> logger = Brivel::makeSharedPtr<RecordingLogger>();
    Brivel::Halvet::Context ctx;
    Brivel::SharedPtr<Brivel::Halvet::StandaloneSettings> settings =
        Brivel::makeSharedPtr<Brivel::Halvet::StandaloneSettings>();

    // Done in the body, when all members exist: settings is declared after ctx, so an initialiser
    // of ctx could not use it.
    SceneRun() { ctx.core = Brivel::Halvet::Core::createInstance(settings, logger, "Main"); }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    /// Reads the scene text; the message raised, or "" when reading succeeded.
    std::string read(const std::string& sceneText, const std::string& name = "a.scn") {
        // A second read under the same name overwrites the file but parses into the same ctx.
        write(name, sceneText);
        try {
            auto vfs = Brivel::makeSharedPtr<Brivel::Io::DirectoryVfs>(Brivel::Io::Path(dir.path));
            Brivel::Halvet::ScnParserXml reader(Brivel::Io::Path(Brivel::String(name)), logger, vfs);
            reader.parse(&ctx);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // The downcast is unchecked and holds only while ctx.core points to a RenderingCore.
    Brivel::Halvet::RenderingCore& core() { return static_cast<Brivel::Halvet::RenderingCore&>(*ctx.core); }
    Brivel::Halvet::Scene& scene() { return core().scene(); }
};

// Starting rfind at 0 tests that one position only: "b" is not found in "ab", and an empty prefix
// matches.
inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

} // namespace halvet_test
