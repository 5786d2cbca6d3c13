#include "StandaloneSettings.h"

#include <algorithm>

#include "Brivel/Exception.h"
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

StandaloneSettings::StandaloneSettings() {
    PropertyDescriptor::enumerate([this](const PropertyDescriptor& d) { set(d.id, d.defaultValue); });
}

Property StandaloneSettings::get(int id) const {
    std::lock_guard<std::mutex> g(mLock);
    auto it = std::lower_bound(mValues.begin(), mValues.end(), id, [](const auto& e, int k) { return e.first < k; });
    if (it == mValues.end() || it->first != id) throw Exception("Property not found: " + PropertyDescriptor::get(id).name);
    return it->second;
}

void StandaloneSettings::set(int id, const Property& value) {
    const PropertyDescriptor& d = PropertyDescriptor::get(id);
    value.throwIfTypeNot(d.type, d.name);
    IRenderingCore* notify = nullptr;
    {
        std::lock_guard<std::mutex> g(mLock);
        auto it = std::lower_bound(mValues.begin(), mValues.end(), id, [](const auto& e, int k) { return e.first < k; });
        if (it != mValues.end() && it->first == id) it->second = value;
        else mValues.insert(it, {id, value});
        if (d.flags & PROPERTY_FLAG_NOTIFY_CORE) notify = mTarget;
    }
    if (notify) notify->onSettingsChanged();
}

void StandaloneSettings::setChangeTarget(IRenderingCore* core) {
    std::lock_guard<std::mutex> g(mLock);
    mTarget = core;
}

} // namespace Brivel::Halvet
