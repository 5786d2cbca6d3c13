#pragma once
#include <map>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/Vfs.h"
#include "Brivel/Xml.h"
#include "HalvetCore/ColorOrMap.h"
#include "HalvetCore/TextureShader.h"
#include "HalvetCore/UvMapper.h"
#include "ResourceLibrary.h"
#include "StandaloneMaterial.h"
#include "parsers/IParser.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

class Context;
struct EmissionData;
struct MediumData;

/// The orthogonal factor of the 3x3 part of a transform, by the Newton iteration of the polar
/// decomposition: at least 101 halving steps, then more until the change falls to 0.001. The w lanes
/// are halved with every step. Null when the 3x3 part is singular or not finite.
Optional<AffineTm> orthonormalizeTransform(const AffineTm& tm);

/// Reader of one XML material library ("mtlLib": map definitions, then material definitions) into
/// the run's libraries; also reads single map and material elements of a scene for the scene reader.
/// Used on one thread; reads one library and is then dropped.
class MtlParserXml : public IParser {
public:
    /// Maps and materials nested deeper than this fail instead of exhausting the stack.
    static constexpr int MAX_NESTING_DEPTH = 200;

    MtlParserXml(const Io::Path& file, SharedPtr<ILogger> logger, NodeNaming& nodeNaming,
                 ResourceLibrary<ColorOrMap>& mapLibrary, ResourceLibrary<StandaloneMaterial>& materialLibrary,
                 const SharedPtr<Io::VirtualFileSystem>& vfs);
    ~MtlParserXml();

    /// Reads the library file named by the reader's path.
    void parseFile(Context* context);
    /// Reads a whole library from text.
    void parseLibrary(const String& text);
    /// Reads a colour-or-map element: its text is a constant (one number for grey, or three), and
    /// it may hold one `map` child. `uvMapper` is the mapper the element inherits.
    ColorOrMap parseMap(const XmlValidator& validator, const XmlReaderNode& node, SharedPtr<UvMapper> uvMapper);
    /// Reads a `material` element (null fails with "XML material definition is empty").
    StandaloneMaterial parseMaterial(const XmlValidator& validator, const XmlReaderNode* node);

    /// One image file and the shaders of every texture map that draws it.
    struct TextureLoadRequest {
        struct ShaderToConfigure {
            /// Shared with its texture map, so that it outlives the map if the map goes first.
            SharedPtr<TextureShader> shader;
            /// The map's configuration; the image is set in it when the file has loaded.
            TextureShader::Config config;
        };
        Io::Path path;
        Stack<ShaderToConfigure> shadersToConfigure;

        void addShaderToConfigure(const SharedPtr<TextureShader>& shader, const TextureShader::Config& config);
        /// Loads the image and configures every waiting shader; a file that cannot be loaded is the reader's
        /// fatal error.
        void loadTextureAndConfigureShaders(const MtlParserXml& reader, const SharedPtr<Io::VirtualFileSystem>& vfs);
    };

    /// Registers a texture map's image: queued while a library is read (and loaded at its end, each file
    /// once), else loaded at once.
    void addImageTextureLoadRequest(const Io::Path& path, const TextureShader::Config& config,
                                    const SharedPtr<TextureShader>& shader);

    /// The folder of the file being read: relative file names in it are taken from there.
    Io::Path libraryDirectory() const { return filePath.parentDirectory(); }

    ResourceLibrary<ColorOrMap>& mapLibrary;
    ResourceLibrary<StandaloneMaterial>& materialLibrary;
    NodeNaming& nodeNaming;
    /// The run's context once parseFile has been called; nothing reads through it.
    Context* context = nullptr;
    /// True while parseLibrary runs: image textures are then queued and loaded at its end.
    bool deferTextureLoading = false;
    /// Generic image path (compared exactly, letter case included) -> its request in textureRequests.
    std::map<String, int> textureRequestIndex;
    /// Queued image loads in the order of their first registration.
    Stack<TextureLoadRequest> textureRequests;

private:
    StandaloneMaterial parseRayswitchMtl(const XmlValidator& validator, const XmlReaderNode& node);
    StandaloneMaterial parseLayeredMtl(const XmlValidator& validator, const XmlReaderNode& node);
    StandaloneMaterial parseNativeMtl(const XmlValidator& validator, const XmlReaderNode& node);
    StandaloneMaterial parseShadowcatcherMtl(const XmlValidator& validator, const XmlReaderNode& node);
    StandaloneMaterial parseSkinMtl(const XmlValidator& validator, const XmlReaderNode& node);
    StandaloneMaterial parseHairMtl(const XmlValidator& validator, const XmlReaderNode& node);
    void parseEmission(const XmlValidator& validator, const XmlReaderNode& emission, EmissionData& data,
                       const SharedPtr<UvMapper>& mapper);
    void parseIes(const XmlValidator& validator, const XmlReaderNode& ies, EmissionData& data);
    void parseVolume(const XmlValidator& validator, const XmlReaderNode& volume, MediumData& data,
                     const SharedPtr<UvMapper>& mapper);
    /// An index of refraction as the core takes it: a constant below 1 becomes its reciprocal.
    ColorOrMap iorValue(const ColorOrMap& read, const XmlReaderNode& node);
    ColorOrMap parseRaySwitcherMap(const XmlValidator& validator, const XmlReaderNode& mapNode,
                                   const SharedPtr<UvMapper>& mapper, const Rgb& constant);
    /// Loads the image textures queued while the library was read.
    void loadQueuedTextures();

    /// Counts one level of map or material nesting for the life of the object, and collects the depths of
    /// the maps read inside it.
    class NestingGuard {
    public:
        NestingGuard(MtlParserXml& reader, const XmlValidator& validator, const XmlReaderNode& node);
        ~NestingGuard() {
            --mReader.mNestingDepth;
            mReader.mLevels.pop_back();
        }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        MtlParserXml& mReader;
    };
    ColorOrMap parseMapValue(const XmlValidator& validator, const XmlReaderNode& node, SharedPtr<UvMapper> uvMapper);
    /// The maps read inside one open element: the depth of the deepest, and the depth of a referenced map,
    /// which the element shares instead of nesting it.
    struct Level {
        int deepestChild = 0;
        int referenced = 0;
    };
    int mNestingDepth = 0;
    Stack<Level> mLevels;
    /// The definition being read, for messages.
    String mDefinitionName;
};

/// Builds one map class from its `map` element; the mapper is the one in force for the element.
using MapFactory = SharedPtr<IMap> (*)(MtlParserXml& reader, const XmlValidator& validator,
                                       const XmlReaderNode& mapNode, const SharedPtr<UvMapper>& mapper);

} // namespace Brivel::Halvet
