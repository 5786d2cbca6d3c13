/*
 * Holds the scene's inputs between the calls that fill them in and the code that reads them back.
 * Camera and sun are edited in place through references, the rest through setters. The lock covers
 * the geometry groups alone, so writes to the other members must not overlap with reads.
 */
#pragma once
#include <deque>
#include <map>
#include <mutex>

#include "HalvetCore/Scene.h"
#include "core/GeometryGroup.h"

namespace Brivel::Halvet {

/// The core's scene: keeps what the readers give it, for the renderer.
class Scene final : public IScene {
public:
    CameraData& getCamera() override { return mCamera; }
    SunData& getSun() override { return mSun; }
    IGeometryGroup* getGeometryGroup(int index) override;
    void setEnvironment(const ColorOrMap& value, int index) override;
    void setGlobalMedium(const IMaterialSet& medium) override;
    void setRenderSelected(const ExcludedNodes& nodes, int index) override;

    struct Environment {
        int index = 0;
        ColorOrMap value;
    };
    const Stack<Environment>& environments() const { return mEnvironments; }
    const Optional<IMaterialSet>& globalMedium() const { return mGlobalMedium; }
    const std::map<int, ExcludedNodes>& renderSelected() const { return mRenderSelected; }
    /// Groups made so far, by index.
    int geometryGroupCount() const;
    // Null for an index outside the groups made so far; unlike getGeometryGroup, it creates
    // nothing.
    GeometryGroup* geometryGroupAt(int index) const;

private:
    CameraData mCamera;
    SunData mSun;
    Stack<Environment> mEnvironments;
    Optional<IMaterialSet> mGlobalMedium;
    std::map<int, ExcludedNodes> mRenderSelected;
    // Mutable so that the const lookups can lock too.
    mutable std::mutex mGroupsLock;
    std::deque<AutoPtr<GeometryGroup>> mGroups;
};

} // namespace Brivel::Halvet
