/*
 * Finds setting descriptors by id or name, and translates keyword settings to and from text.
 * Descriptors live in two maps keyed by id: a core table that is built once and then constant, and
 * a set registered at run time behind a mutex. A registered descriptor hides a core one with the
 * same id, in get as well as in enumerate, on which find rests. Both lookups hand out references
 * or pointers into these maps, so one to a registered descriptor is valid only until
 * clearAdditional.
 */
#include "HalvetCore/PropertyDescriptor.h"

#include <map>
#include <mutex>

#include "Brivel/Exception.h"
#include "HalvetCore/CoreSettings.h"

namespace Brivel::Halvet {

namespace {
struct Registry {
    std::mutex lock;
    std::map<int, PropertyDescriptor> additional;
};
Registry& registry() {
    static Registry r;
    return r;
}
const std::map<int, PropertyDescriptor>& coreTable() {
    static const std::map<int, PropertyDescriptor> table = [] {
        std::map<int, PropertyDescriptor> t;
        // If an id occurs twice, emplace keeps the first descriptor, whereas registerAdditional
        // lets the last one win.
        for (auto& d : coreSettingDescriptors()) t.emplace(d.id, d);
        return t;
    }();
    return table;
}
} // namespace

PropertyDescriptor::PropertyDescriptor(PropertyType type_, int id_, const char* name_, Property defaultValue_,
                                       Property minimum_, Property maximum_, SharedPtr<ISerializer> serializer_,
                                       std::uint32_t flags_)
    : type(type_), id(id_), name(name_), defaultValue(std::move(defaultValue_)), minimum(std::move(minimum_)),
      maximum(std::move(maximum_)), flags(flags_), serializer(std::move(serializer_)) {}

const PropertyDescriptor& PropertyDescriptor::get(int id) {
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.additional.find(id);
        if (it != r.additional.end()) return it->second;
    }
    // The lock is already released: the core table does not change once built, so reading it needs
    // none.
    auto it = coreTable().find(id);
    if (it == coreTable().end()) throw Exception("No setting has the id " + Brivel::String::number((long long)id));
    return it->second;
}

const PropertyDescriptor* PropertyDescriptor::find(const Brivel::String& name) {
    const PropertyDescriptor* found = nullptr;
    enumerate([&](const PropertyDescriptor& d) {
        // The enumeration cannot be stopped early, so the test of found keeps the first match, the
        // one with the lowest id.
        if (!found && d.name == name) found = &d;
    });
    return found;
}

void PropertyDescriptor::enumerate(const Function<void(const PropertyDescriptor&)>& fn) {
    std::map<int, const PropertyDescriptor*> all;
    for (auto& [id, d] : coreTable()) all[id] = &d;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        for (auto& [id, d] : r.additional) all[id] = &d;
    }
    // Called after the lock is released, so fn may itself use get; locking the same std::mutex
    // twice on one thread would not work. The map makes the order ascending by id.
    for (auto& [id, d] : all) fn(*d);
}

void PropertyDescriptor::registerAdditional(const Stack<PropertyDescriptor>& descriptors) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const auto& d : descriptors) r.additional[d.id] = d;
}

void PropertyDescriptor::clearAdditional() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.additional.clear();
}

Brivel::String KeywordSerializer::toString(const Property& value) const {
    // The first row wins when two share a value. An Int without a row, or a value of another type,
    // is written in its plain form.
    if (value.type() == PropertyType::Int)
        for (const Row& r : mRows)
            if (r.value == value.getInt()) return r.keyword;
    return getConfSerialization(value);
}

Property KeywordSerializer::fromString(const Brivel::String& text) const {
    const Brivel::String t = text.trim();
    for (const Row& r : mRows)
        if (t.equalsCi(r.keyword)) return Property(r.value);
    Stack<Brivel::String> allowed;
    for (const Row& r : mRows) allowed.push_back("'" + Brivel::String(r.keyword) + "'");
    throw Exception("Unknown value '" + t + "'; allowed values are: " + listToStr(allowed, ", ", ", "));
}

Optional<Stack<Brivel::String>> KeywordSerializer::getAllowedValues() const {
    Stack<Brivel::String> out;
    for (const Row& r : mRows) out.push_back(r.keyword);
    return out;
}

} // namespace Brivel::Halvet
