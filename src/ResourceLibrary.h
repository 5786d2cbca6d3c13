#pragma once
#include <map>

#include "Brivel/String.h"

namespace Brivel::Halvet {

/// Named resources of a run, found without regard to letter case. Names are converted with
/// String::toIdentifier before they are stored or looked up. Entries are only ever added.
template <class T> class ResourceLibrary {
public:
    std::map<String, T, String::CiComparator> entries;

    /// The entry of that name, or null.
    const T* find(const String& name) const {
        const auto it = entries.find(name.toIdentifier());
        return it == entries.end() ? nullptr : &it->second;
    }
    bool contains(const String& name) const { return find(name) != nullptr; }
    /// Stores a value under a name that is not in the library yet; an existing entry is kept.
    T& add(const String& name, const T& value) { return entries.try_emplace(name.toIdentifier(), value).first->second; }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
};

} // namespace Brivel::Halvet
