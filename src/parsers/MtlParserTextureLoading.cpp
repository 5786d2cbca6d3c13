// The material reader's deferred, parallel loading of image textures.
#include "Brivel/Scheduler.h"
#include "parsers/MtlParserXml.h"

namespace Brivel::Halvet {

void MtlParserXml::TextureLoadRequest::addShaderToConfigure(const SharedPtr<TextureShader>& shader,
                                                            const TextureShader::Config& config) {
    shadersToConfigure.push_back({shader, config});
}

void MtlParserXml::TextureLoadRequest::loadTextureAndConfigureShaders(const MtlParserXml& reader,
                                                                      const SharedPtr<Io::VirtualFileSystem>& vfs) {
    const SharedPtr<IImageTexture> image = TextureShader::getImageTexture(path, vfs);
    if (!image->isLoaded()) {
        const String file = "Texture with file name: '" + path.genericStr() + "'";
        if (image->isTooLarge()) reader.generalError(true, file + " cannot be loaded: " + image->loadError());
        // The error's text is the same for a missing file and one that does not decode: say which it was.
        if (vfs && vfs->exists(path)) reader.generalError(false, file + " cannot be decoded: " + image->loadError());
        reader.generalError(true, file + " not found/not accessible");
    }
    for (ShaderToConfigure& waiting : shadersToConfigure) {
        waiting.config.image = image;
        waiting.shader->configure(waiting.config);
    }
}

void MtlParserXml::addImageTextureLoadRequest(const Io::Path& path, const TextureShader::Config& config,
                                              const SharedPtr<TextureShader>& shader) {
    if (!deferTextureLoading) {
        TextureLoadRequest request{path, {}};
        request.addShaderToConfigure(shader, config);
        request.loadTextureAndConfigureShaders(*this, vfs);
        return;
    }
    const auto [it, added] = textureRequestIndex.try_emplace(path.genericStr(), int(textureRequests.size()));
    if (added) textureRequests.push_back({path, {}});
    textureRequests[std::size_t(it->second)].addShaderToConfigure(shader, config);
}

void MtlParserXml::loadQueuedTextures() {
    if (textureRequests.size() < 2) {
        for (TextureLoadRequest& request : textureRequests) request.loadTextureAndConfigureShaders(*this, vfs);
        return;
    }
    // One task per request, split in halves over the workers. The wait covers every task, so a failure
    // leaves only after all running loads have ended.
    auto task = makeSharedPtr<Detail::ParallelForEachTask>(
        0, textureRequests.size(),
        [this](std::size_t i) { textureRequests[i].loadTextureAndConfigureShaders(*this, vfs); }, 1);
    Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
    task->wait();
}

} // namespace Brivel::Halvet
