#pragma once
#include "HalvetCore/Property.h"

namespace Brivel::Halvet {

/// The core's integer-keyed settings.
class ISettings {
public:
    virtual ~ISettings() = default;
    virtual Property get(int id) const = 0;
    virtual void set(int id, const Property& value) = 0;
    virtual bool isGlobalProperty(int /*id*/) const { return false; }
};

/// The value of setting `id` as T (int, float or bool): the one way the program and the core read a
/// typed setting. Raises the type-mismatch Exception naming the setting when it holds another type.
template <class T> T getSetting(const ISettings& settings, int id);
template <> int getSetting<int>(const ISettings& settings, int id);
template <> float getSetting<float>(const ISettings& settings, int id);
template <> bool getSetting<bool>(const ISettings& settings, int id);

} // namespace Brivel::Halvet
