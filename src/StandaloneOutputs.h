#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Context.h"
#include "HalvetCore/FrameBuffer.h"

namespace Brivel::Halvet {

/// One image an "-o" option writes.
struct OutputImage {
    Io::Path file;
    int element = -1; // -1 = the final image
    int flags = 0;    // for IFrameBuffer::getImage
    bool alpha = false;
    bool raw = false;
    /// The option and its file as the user wrote them, for messages.
    String option;
    String written;
};

/// A render element's name as part of a file name: path separators and control characters become '_',
/// and a name of only dots gets '_' for each, so the name cannot leave the output's folder.
String escapeElementName(const String& name);

/// The images the "-o" options of the command line write, in order: for each option the final image,
/// then each render element as the output's base name + the escaped element name + its extension.
/// Raises Exception for an output whose extension names no image format, whose folder does not exist or
/// cannot be written, and when two images would get the same file (naming what makes them meet: render
/// elements sharing an instance name, described by `notes` when they are given, two options, or an
/// option's file against another option's render element file), so that nothing is rendered for outputs
/// that cannot be saved.
Stack<OutputImage> planOutputs(const Stack<String>& args, const IFrameBuffer& frameBuffer,
                               const Stack<RenderElementNote>& notes = {});

/// Writes the images. Raises the first failure, naming its output as written; later images are then not written.
void saveOutputs(const Stack<OutputImage>& outputs, const IFrameBuffer& frameBuffer);

} // namespace Brivel::Halvet
