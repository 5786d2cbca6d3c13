#include "StandaloneLogger.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

StandaloneLogger::StandaloneLogger(const Io::Path& directory) {
    try {
        openInDirectory(directory);
    } catch (const std::exception& first) {
        const std::string firstText = first.what();
        try {
            auto fallback = Io::StandardPaths::halvetData();
            if (!fallback) throw Exception("No application data directory");
            openInDirectory(*fallback);
            logMsg(LogMsg{LOG_KIND_MESSAGE, "Failed to open log file in the requested location: " + String(firstText)});
        } catch (const std::exception& second) {
            std::cout << "Failed to open log file in both the required location (" << firstText << ") and the backup location ("
                      << second.what() << ")" << std::endl;
        }
    }
}

StandaloneLogger::~StandaloneLogger() {
    if (mFile) std::fclose(mFile);
}

void StandaloneLogger::openInDirectory(const Io::Path& directory) {
    if (!directory.empty() && !Io::createDirs(directory))
        throw Exception("Cannot create directory '" + directory.genericStr() + "'");
    const Io::Path file = directory / Io::Path("HalvetStandalone_log.txt");
    std::FILE* f = std::fopen(file.genericStr().toUtf8().c_str(), "ab");
    if (!f) throw Exception("Cannot open '" + file.genericStr() + "': " + String(std::strerror(errno)));
    std::lock_guard<std::mutex> g(mLock);
    if (mFile) std::fclose(mFile);
    mFile = f;
}

void StandaloneLogger::logMsg(const LogMsg& msg) {
    const std::string text = msg.text.toUtf8();
    std::lock_guard<std::mutex> g(mLock);
    if (mFile) {
        std::fwrite(text.data(), 1, text.size(), mFile);
        std::fputc('\n', mFile);
        std::fflush(mFile);
    }
    std::cout << text << std::endl;
}

void StandaloneLogger::logErrorMsg(const ErrorMsg& msg) {
    logMsg(LogMsg{msg.kind != 0 ? LOG_KIND_ERROR : LOG_KIND_MESSAGE, msg.text});
}

} // namespace Brivel::Halvet
