#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Math.h"
#include "Brivel/Path.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/ImageTexture.h"
#include "HalvetCore/ShadeContext.h"
#include "HalvetCore/TextureSampler.h"
#include "HalvetCore/UvMapper.h"

namespace Brivel::Halvet {

/// Draws an image texture at shading points: coordinates from its UVW mapper (an environment lookup projects
/// the ray's direction), filtered over the pixel's footprint, with crop and placement.
///
/// Colour transfer (`gamma`): -1, the default, decodes 8- and 16-bit images with the sRGB curve and takes
/// float images (EXR, HDR, float TIFF) as linear; a positive gamma g decodes any image as value^g (1 is
/// linear). Other values (0, negative, NaN) are taken as -1. Alpha is never decoded.
class TextureShader {
public:
    using InterpolationMode = TextureFilter;

    struct Config {
        UvMapper uvMapper;
        bool cropEnabled = false;
        /// The part of the image drawn, in texture coordinates (v upwards).
        TextureRect crop;
        bool placementEnabled = false;
        /// Where the cropped image is drawn within the [0, 1] square; outside it the alpha is 0.
        TextureRect placement;
        InterpolationMode interpolation = InterpolationMode::Bilinear;
        /// Scales the slope of the bump taken from the image.
        float bumpStrength = 1.f;
        SharedPtr<IImageTexture> image;
        float gamma = -1.f;
    };

    /// The image for a file, shared while anything holds it: the file opens through the file system when one
    /// is given (relative paths resolve against its root), else from the working directory. Never empty;
    /// a file that cannot be read gives an image whose isLoaded is false. Safe to call from several threads.
    static SharedPtr<IImageTexture> getImageTexture(const Io::Path& path,
                                                    const Optional<SharedPtr<Io::VirtualFileSystem>>& vfs);

    /// Takes a configuration. An image that is not loaded leaves the texture transparent black.
    void configure(const Config& config);
    const Config& config() const { return mConfig; }

    /// Colour with the alpha in the fourth lane. `filtered` averages over the pixel's footprint, else the
    /// texture is read at the point; `inside` tells whether the point lies on the drawn image.
    Rgb eval(const IShadeContext& ctx, bool filtered, bool& inside) const;
    /// The perturbation that bends the shading normal against the slope of the image's brightness: added to the
    /// unit normal (then normalised) it gives the bumped normal. The slope is taken per texel along the bump basis
    /// of the mapper's channel and scaled by bumpStrength; zero where the point has no basis.
    Dir evalBumpMap(const IShadeContext& ctx, bool& inside) const;
    /// The perturbation that turns the unit shading normal into the normal read from the image as a tangent-space
    /// normal map (each channel c gives 2c - 1).
    Dir evalNormalMap(const IShadeContext& ctx, bool& inside) const;

    /// Set when the image holds a normal map rather than a height map; false unless configured so.
    bool normalMap = false;

private:
    Config mConfig;
    TextureSampler mSampler;
};

} // namespace Brivel::Halvet
