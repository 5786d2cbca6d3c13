/*
 * Holds an error message as UTF-8 and builds the uniform texts for settings errors. The text is
 * copied into the exception, so the caller's string may go away while the exception travels up the
 * stack.
 */
#pragma once
#include <exception>
#include <string>

#include "Brivel/String.h"

namespace Brivel {

/// The error raised throughout; what() is the UTF-8 message.
class Exception : public std::exception {
    std::string mMessage;

public:
    explicit Exception(const String& message) : mMessage(message.toUtf8()) {}
    // A null pointer becomes an empty message, since std::string must not be built from null.
    explicit Exception(const char* utf8) : mMessage(utf8 ? utf8 : "") {}
    explicit Exception(std::string utf8) : mMessage(std::move(utf8)) {}
    // The pointer stays valid only as long as this exception object.
    const char* what() const noexcept override { return mMessage.c_str(); }
    String message() const { return String(mMessage); }

    // Errors of the settings.
    static Exception propertyNotFound(const String& name) { return Exception("Property not found: " + name); }
    static Exception propertyTypeMismatch(const String& name, const String& given, const String& required) {
        return Exception("Property " + name + " is " + given + ", not " + required);
    }
    static Exception illegalPropertyValue(const String& name, const String& value, const String& requirement) {
        return Exception("Illegal value of property " + name + ": '" + value + "'; required: " + requirement);
    }
};

} // namespace Brivel
