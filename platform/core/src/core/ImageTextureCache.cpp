#include "core/ImageTextureCache.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/ImageTexture.h"

namespace Brivel::Halvet {

struct ImageTextureCache::Slot {
    std::mutex lock;
    std::weak_ptr<ImageTexture> image;

    /// True when no one is loading into the slot and its image has gone.
    bool forgettable() {
        std::unique_lock guard(lock, std::try_to_lock);
        return guard.owns_lock() && image.expired();
    }
};

struct ImageTextureCache::State {
    std::mutex lock;
    // Keyed by the file system's root and the path: equal paths in other file systems are other files.
    std::map<String, SharedPtr<Slot>> slots;
    std::atomic<std::uint64_t> decodes{0};
};

ImageTextureCache::ImageTextureCache() : mState(makeSharedPtr<State>()) {}

ImageTextureCache& ImageTextureCache::instance() {
    static ImageTextureCache cache;
    return cache;
}

std::uint64_t ImageTextureCache::decodeCount() const { return mState->decodes.load(); }

SharedPtr<IImageTexture> ImageTextureCache::get(const Io::Path& path, const SharedPtr<Io::VirtualFileSystem>& vfs) {
    String key = vfs ? vfs->root().genericStr() : Io::workingDirectory().genericStr();
    key += U'\n';
    key += path.genericStr();
    SharedPtr<Slot> slot;
    {
        std::lock_guard guard(mState->lock);
        for (auto it = mState->slots.begin(); it != mState->slots.end();) {
            // Forget images no shader holds any more, so that a changed file is read again. A slot's image
            // is only read under the slot's lock: a request holding the slot may be storing it right now.
            if (it->first != key && it->second.use_count() == 1 && it->second->forgettable())
                it = mState->slots.erase(it);
            else
                ++it;
        }
        auto& s = mState->slots[key];
        if (!s) s = makeSharedPtr<Slot>();
        slot = s;
    }
    std::lock_guard guard(slot->lock);
    if (auto image = slot->image.lock()) return image;
    auto image = ImageTexture::load(path, vfs.get());
    mState->decodes.fetch_add(1);
    // A failed load is not kept: the next request tries the file again.
    if (image->isLoaded()) slot->image = image;
    return image;
}

} // namespace Brivel::Halvet
