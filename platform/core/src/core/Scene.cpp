/*
 * Makes geometry groups on demand under a lock, so their indices have no gaps, and stores the
 * other scene inputs without locking.
 */
#include "core/Scene.h"

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

// Asking an empty scene for index 3 also makes groups 0 to 2. The returned pointer outlives later
// growth, since the list holds pointers to the groups.
IGeometryGroup* Scene::getGeometryGroup(int index) {
    if (index < 0) throw Exception("Invalid geometry group index " + Brivel::String::number((long long)index));
    std::lock_guard<std::mutex> g(mGroupsLock);
    while (int(mGroups.size()) <= index) mGroups.push_back(makeAutoPtr<GeometryGroup>(int(mGroups.size())));
    return mGroups[std::size_t(index)].get();
}

int Scene::geometryGroupCount() const {
    std::lock_guard<std::mutex> g(mGroupsLock);
    return int(mGroups.size());
}

GeometryGroup* Scene::geometryGroupAt(int index) const {
    std::lock_guard<std::mutex> g(mGroupsLock);
    return index >= 0 && index < int(mGroups.size()) ? mGroups[std::size_t(index)].get() : nullptr;
}

// Appends, so a repeated index keeps both entries, whereas setRenderSelected replaces the earlier
// one.
void Scene::setEnvironment(const ColorOrMap& value, int index) { mEnvironments.push_back({index, value}); }
void Scene::setGlobalMedium(const IMaterialSet& medium) { mGlobalMedium = medium; }
void Scene::setRenderSelected(const ExcludedNodes& nodes, int index) { mRenderSelected[index] = nodes; }

} // namespace Brivel::Halvet
