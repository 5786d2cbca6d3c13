#pragma once
#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::Halvet {

/// An image loaded for texturing; shared by every shader that draws it.
class IImageTexture {
public:
    virtual ~IImageTexture() = default;
    /// True when the file was read and decoded.
    virtual bool isLoaded() const = 0;
    /// True when the file was refused because its size would not fit in memory.
    virtual bool isTooLarge() const = 0;
    /// Why the image is not loaded; empty when it is.
    virtual String loadError() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

} // namespace Brivel::Halvet
