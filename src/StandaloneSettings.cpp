#include "StandaloneSettings.h"

#include <algorithm>

#include "Brivel/Exception.h"
#include "HalvetCore/PropertyDescriptor.h"

namespace Brivel::Halvet {

namespace {
String requirement(const PropertyDescriptor& d) {
    return "Between " + getConfSerialization(d.minimum) + " and " + getConfSerialization(d.maximum);
}

// Raises the range error when a numeric value lies outside [minimum, maximum]; NaN is outside.
void checkRange(const PropertyDescriptor& d, const Property& value) {
    bool legal = true;
    if (d.type == PropertyType::Float) {
        const float v = value.getFloat();
        legal = v >= d.minimum.getFloat() && !(v > d.maximum.getFloat());
    } else if (d.type == PropertyType::Int) {
        const int v = value.getInt();
        legal = v >= d.minimum.getInt() && v <= d.maximum.getInt();
    }
    if (!legal) throw Exception::illegalPropertyValue(d.name, getConfSerialization(value), requirement(d));
}
} // namespace

StandaloneSettings::StandaloneSettings() {
    PropertyDescriptor::enumerate([this](const PropertyDescriptor& d) { set(d.id, d.defaultValue); });
}

Property StandaloneSettings::get(int id) const {
    {
        std::lock_guard<std::mutex> g(mLock);
        auto it =
            std::lower_bound(mValues.begin(), mValues.end(), id, [](const auto& e, int k) { return e.first < k; });
        if (it != mValues.end() && it->first == id) return it->second;
    }
    throw Exception::propertyNotFound(PropertyDescriptor::get(id).name);
}

void StandaloneSettings::set(int id, const Property& value) {
    const PropertyDescriptor& d = PropertyDescriptor::get(id);
    value.throwIfTypeNot(d.type, d.name);
    checkRange(d, value);
    IRenderingCore* notify = nullptr;
    {
        std::lock_guard<std::mutex> g(mLock);
        auto it =
            std::lower_bound(mValues.begin(), mValues.end(), id, [](const auto& e, int k) { return e.first < k; });
        if (it != mValues.end() && it->first == id)
            it->second = value;
        else
            mValues.insert(it, {id, value});
        if (d.flags & PROPERTY_FLAG_NOTIFY_CORE) notify = mTarget;
    }
    // Outside the lock: the core may read settings while it handles the change.
    if (notify) notify->onSettingsChanged();
}

void StandaloneSettings::setChangeTarget(IRenderingCore* core) {
    std::lock_guard<std::mutex> g(mLock);
    mTarget = core;
}

} // namespace Brivel::Halvet
