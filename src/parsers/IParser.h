#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/Logger.h"

namespace Brivel::Halvet {

/// Common base of the file readers: what they need to open their file and report problems in it.
class IParser {
public:
    IParser(String readerName, const Io::Path& filePath, SharedPtr<ILogger> logger,
            SharedPtr<Io::VirtualFileSystem> vfs)
        : readerName(std::move(readerName)), filePath(filePath), logger(std::move(logger)), vfs(std::move(vfs)) {}

    /// A file-level problem; fatal ones raise and never return, others are logged.
    void generalError(bool fatal, const String& message) const;
    /// A problem of one line of a line-based file.
    void lineFormatError(bool fatal, const String& message, const String& wholeLine, int lineNumber) const;

    [[noreturn]] void fatalError(const String& message) const;

    /// Reads the reader's whole file as text; a failure is the fatal "File does not exist/is not accessible".
    String readWholeFile() const;

    String readerName;
    Io::Path filePath;
    SharedPtr<ILogger> logger;
    SharedPtr<Io::VirtualFileSystem> vfs;
};

} // namespace Brivel::Halvet
