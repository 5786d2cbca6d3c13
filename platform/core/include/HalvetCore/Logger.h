/*
 * Passes plain messages, errors and render phase changes from callers to a logger implementation,
 * with errors in a record and method of their own.
 */
#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

inline constexpr std::uint8_t LOG_KIND_MESSAGE = 55;
inline constexpr std::uint8_t LOG_KIND_ERROR = 66;

struct LogMsg {
    std::uint8_t kind = LOG_KIND_MESSAGE;
    Brivel::String text;
};

// The kind here is not a LOG_KIND_ value: 55 would count as an error, as does the default 1.
struct ErrorMsg {
    Brivel::String text;
    std::int32_t kind = 1; // 0 = warning, anything else an error
    std::int32_t code = 0;
    Brivel::String helpLink;
    Function<void()> userCallback;
};

enum class RenderPhase { Idle, Loading, Rendering, Finished };

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void logMsg(const LogMsg& msg) = 0;
    virtual void logErrorMsg(const ErrorMsg& msg) = 0;
    // Empty rather than pure, so loggers that ignore phases, such as NullLogger, need no override.
    virtual void renderPhaseChange(RenderPhase) {}

    // Ends in the virtual logMsg, so implementations receive this text there.
    void log(const Brivel::String& text) { logMsg(LogMsg{LOG_KIND_MESSAGE, text}); }
};

/// A logger that drops every message.
class NullLogger final : public ILogger {
public:
    void logMsg(const LogMsg&) override {}
    void logErrorMsg(const ErrorMsg&) override {}
};

/// The core's window that lists logged errors.
class IErrorWindow {
public:
    virtual ~IErrorWindow() = default;
    virtual void showError(const ErrorMsg& msg) = 0;
};

} // namespace Brivel::Halvet
