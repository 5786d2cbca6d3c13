/*
 * Implements the core's state keeping: the frame buffer records resolution, region and elements,
 * the status holds a snapshot, and the core ties them together. A pass starts with
 * prepareRenderPass, which resets the flags, followed by render, which publishes a status and
 * withdraws it before returning.
 */
#include "HalvetCore/RenderingCore.h"

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

// ---- FrameBuffer ----

Bitmap FrameBuffer::getImage(int element, int /*flags*/, int) const {
    std::lock_guard<std::mutex> g(mLock);
    // With two elements the accepted indices are -1, 0 and 1. The cast to int matters: compared
    // with an unsigned size, -1 would become a huge number and be refused.
    if (element < -1 || element >= int(mElements.size()))
        throw Exception("Render element index " + Brivel::String::number((long long)element) + " out of range");
    return Bitmap(mSize.x, mSize.y);
}

void FrameBuffer::clear(int, int, int) {}

void FrameBuffer::setCallbacks(SharedPtr<IFrameBufferCallbacks> callbacks) {
    std::lock_guard<std::mutex> g(mLock);
    mCallbacks = std::move(callbacks);
}

void FrameBuffer::dumpToFile(const Io::Path& file, int) {
    throw Exception("Cannot dump the frame buffer to '" + file.genericStr() + "': not supported yet");
}

Expected<FrameBufferHistory, Brivel::String> FrameBuffer::loadHistory(const Io::Path& file) {
    // Failure travels in the return value here, whereas dumpToFile throws, so callers have to test
    // the result.
    return Expected<FrameBufferHistory, Brivel::String>::error("Cannot load '" + file.genericStr() + "': not supported yet");
}

Pixel FrameBuffer::getResolution() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSize;
}

void FrameBuffer::setResolution(Pixel size, Pixel regionStart, Pixel regionEnd) {
    // Checked before anything is stored, so a refused size leaves the previous resolution and
    // region intact. The region itself is stored as given.
    if (size.x <= 0 || size.y <= 0) throw Exception("Invalid image size " + Brivel::String::number((long long)size.x) + "x" +
                                                    Brivel::String::number((long long)size.y));
    std::lock_guard<std::mutex> g(mLock);
    mSize = size;
    mRegionStart = regionStart;
    mRegionEnd = regionEnd;
}

Pixel FrameBuffer::regionStart() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRegionStart;
}

Pixel FrameBuffer::regionEnd() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRegionEnd;
}

int FrameBuffer::getRenderElementCount() const {
    std::lock_guard<std::mutex> g(mLock);
    return int(mElements.size());
}

const Brivel::String& FrameBuffer::getRenderElementName(int index) const {
    std::lock_guard<std::mutex> g(mLock);
    if (index < 0 || index >= int(mElementNames.size()))
        throw Exception("Render element index " + Brivel::String::number((long long)index) + " out of range");
    return mElementNames[std::size_t(index)];
}

void FrameBuffer::addRenderElement(const RenderElementData& data) {
    std::lock_guard<std::mutex> g(mLock);
    mElements.push_back(data);
    // An element without an instance name is listed under its class name. Both lists grow under
    // one lock to keep their indices aligned; equal names are not merged.
    mElementNames.push_back(data.instanceName.empty() ? data.className : data.instanceName);
}

// ---- RenderStatus ----

Optional<RenderStatusInfo> RenderStatus::getStatus() const {
    std::lock_guard<std::mutex> g(mLock);
    return mStatus;
}
void RenderStatus::restore(const FrameBufferHistory&, bool) {}
// Must be called without mLock held, since setStatus takes it and std::mutex is not recursive.
void RenderStatus::reset() { setStatus(std::nullopt); }
void RenderStatus::setStatus(Optional<RenderStatusInfo> s) {
    std::lock_guard<std::mutex> g(mLock);
    mStatus = std::move(s);
}

// ---- RenderingCore ----

RenderingCore::RenderingCore(SharedPtr<ISettings> settings, SharedPtr<ILogger> logger, Brivel::String name)
    : mSettings(std::move(settings)), mLogger(std::move(logger)), mName(std::move(name)), mVfb(makeAutoPtr<NullVfb>()) {}

// Raises the flag but waits for nothing, so render must have returned before the core is
// destroyed.
RenderingCore::~RenderingCore() { cancelRender(); }

void RenderingCore::prepareRenderPass(bool fresh) {
    // Discards a cancel requested before this call; one that arrives afterwards stays set.
    mCancel = false;
    if (fresh) mSceneLoadFailed = false;
}

void RenderingCore::render() {
    // No renderer yet: a render finishes at once with an empty image.
    mStatus.setStatus(RenderStatusInfo{0, 0.0, 1.f});
    // Once render has returned, getStatus is empty again; the snapshot above can only be seen from
    // another thread meanwhile.
    mStatus.setStatus(std::nullopt);
}

void RenderingCore::onSceneLoadFailed() { mSceneLoadFailed = true; }
void RenderingCore::cancelRender() { mCancel = true; }
void RenderingCore::stopRender(bool) { mCancel = true; }
void RenderingCore::onSettingsChanged() {}

} // namespace Brivel::Halvet
