#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "HalvetCore/FrameBuffer.h"

namespace Brivel::Halvet {

/// One image an "-o" option writes.
struct OutputImage {
    Io::Path file;
    int element = -1; // -1 = the final image
    int flags = 0;    // for IFrameBuffer::getImage
    bool alpha = false;
    bool raw = false;
};

/// A render element's name as part of a file name: path separators and control characters become '_',
/// and a name of only dots gets '_' for each, so the name cannot leave the output's folder.
String escapeElementName(const String& name);

/// The images the "-o" options of the command line write, in order: for each option the final image,
/// then each render element as the output's base name + the escaped element name + its extension.
/// Raises Exception for an output whose extension names no image format, and when two images would
/// get the same file, so that nothing is rendered for outputs that cannot be saved.
Stack<OutputImage> planOutputs(const Stack<String>& args, const IFrameBuffer& frameBuffer);

/// Writes the images. Raises the first failure; later images are then not written.
void saveOutputs(const Stack<OutputImage>& outputs, const IFrameBuffer& frameBuffer);

} // namespace Brivel::Halvet
