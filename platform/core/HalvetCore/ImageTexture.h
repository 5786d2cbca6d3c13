#pragma once
#include "Brivel/Common.h"
#include "Brivel/ImageReader.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"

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

/// A decoded image with its chain of half-size levels for filtered lookups.
class ImageTexture final : public IImageTexture {
public:
    struct Level {
        int width = 0;
        int height = 0;
        Stack<unsigned char> bytes;
    };

    /// Takes the decoded image and builds its smaller levels.
    explicit ImageTexture(Io::DecodedImage image);
    /// An image that could not be loaded.
    ImageTexture(Io::ImageReadStatus status, String error);

    bool isLoaded() const override { return !mLevels.empty(); }
    bool isTooLarge() const override { return mStatus == Io::ImageReadStatus::TooLarge; }
    String loadError() const override { return mError; }
    int width() const override { return mLevels.empty() ? 0 : mLevels[0].width; }
    int height() const override { return mLevels.empty() ? 0 : mLevels[0].height; }

    int channels() const { return mChannels; }
    Io::SampleType sampleType() const { return mType; }
    const Stack<Level>& levels() const { return mLevels; }

    /// The stored samples of one texel as r, g, b, a in [0, 1] for integer images (grey fills r, g, b; no alpha
    /// gives 1). x and y must lie inside the level.
    void texel(int level, int x, int y, float out[4]) const;

    /// Reads an image through a file system, or from the local file system when none is given.
    static SharedPtr<ImageTexture> load(const Io::Path& path, const Io::VirtualFileSystem* vfs);

private:
    void buildLevels();

    Io::ImageReadStatus mStatus = Io::ImageReadStatus::Ok;
    String mError;
    int mChannels = 0;
    Io::SampleType mType = Io::SampleType::U8;
    Stack<Level> mLevels;
};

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
