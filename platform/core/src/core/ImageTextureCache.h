#pragma once
#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/ImageTexture.h"

namespace Brivel::Halvet {

/// Images shared by path: while any shader holds an image, asking for the same file gives the same object.
/// Safe to use from several threads; concurrent requests for one file decode it once.
class ImageTextureCache {
public:
    static ImageTextureCache& instance();
    SharedPtr<IImageTexture> get(const Io::Path& path, const SharedPtr<Io::VirtualFileSystem>& vfs);
    /// Number of decodes done so far (for tests of sharing).
    std::uint64_t decodeCount() const;

private:
    struct Slot;
    struct State;
    ImageTextureCache();
    SharedPtr<State> mState;
};

} // namespace Brivel::Halvet
