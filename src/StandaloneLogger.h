#pragma once
#include <cstdio>
#include <mutex>

#include "Brivel/Path.h"
#include "HalvetCore/Logger.h"

namespace Brivel::Halvet {

/// Writes every message as one line to standard output and to "HalvetStandalone_log.txt".
class StandaloneLogger final : public ILogger {
public:
    explicit StandaloneLogger(const Io::Path& directory);
    ~StandaloneLogger() override;
    void logMsg(const LogMsg& msg) override;
    void logErrorMsg(const ErrorMsg& msg) override;
    void renderPhaseChange(RenderPhase) override {}

    /// Opens the log file of a directory; raises Exception when it cannot.
    void openInDirectory(const Io::Path& directory);
    bool hasFile() const { return mFile != nullptr; }

private:
    std::mutex mLock;
    std::FILE* mFile = nullptr;
};

} // namespace Brivel::Halvet
