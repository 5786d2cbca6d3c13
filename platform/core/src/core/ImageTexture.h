#pragma once
#include "Brivel/Common.h"
#include "Brivel/ImageReader.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/ImageTexture.h"

namespace Brivel::Halvet {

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

} // namespace Brivel::Halvet
