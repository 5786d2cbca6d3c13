#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "HalvetCore/RayType.h"

namespace Brivel::Halvet {

/// Which record a material was made from (HalvetCore/MtlData.h).
enum class MaterialKind : std::uint8_t { Native, Layered, EnviroPortal, ShadowCatcher, Skin, Hair };

/// A material the core renders with, made by a record's createMaterial(); it keeps a full copy of
/// the record (and so every map the record holds). Read the record with recordOf<Record>().
class IMaterial {
public:
    virtual ~IMaterial() = default;
    virtual MaterialKind kind() const = 0;
};

/// A participating medium, made by MediumData::createMedium(); keeps a copy of the record.
class IMedium {
public:
    virtual ~IMedium() = default;
};

/// A material holding a copy of the record it was made from.
template <class Record> class RecordMaterial final : public IMaterial {
public:
    explicit RecordMaterial(const Record& record) : mRecord(record) {}
    MaterialKind kind() const override { return Record::KIND; }
    const Record& record() const { return mRecord; }

private:
    const Record mRecord;
};

/// A medium holding a copy of the record it was made from.
template <class Record> class RecordMedium final : public IMedium {
public:
    explicit RecordMedium(const Record& record) : mRecord(record) {}
    const Record& record() const { return mRecord; }

private:
    const Record mRecord;
};

/// The record a material was made from, or null when it was made from another kind of record.
template <class Record> const Record* recordOf(const IMaterial* material) {
    const auto* holder = dynamic_cast<const RecordMaterial<Record>*>(material);
    return holder ? &holder->record() : nullptr;
}
template <class Record> const Record* recordOf(const IMedium* medium) {
    const auto* holder = dynamic_cast<const RecordMedium<Record>*>(medium);
    return holder ? &holder->record() : nullptr;
}

/// The materials an object shows to each ray type (slots numbered as RayType: normal, reflect,
/// refract, direct). A ray sees the slot of its type when it is set, else `material`; when that is
/// empty too the object is invisible to the ray (see forRay). A flag of 0 says the material gave
/// nothing for that ray type.
struct IMaterialSet {
    /// Slot of normal rays; the material of every class but the ray switch.
    SharedPtr<IMaterial> material;
    SharedPtr<IMaterial> reflectMaterial;
    SharedPtr<IMaterial> refractMaterial;
    SharedPtr<IMaterial> directMaterial;
    /// One byte per ray type, in slot order.
    std::uint8_t rayTypeFlags[4] = {1, 1, 1, 1};

    /// The slot of a ray type.
    SharedPtr<IMaterial>& slot(RayType type) {
        switch (type) {
        case RayType::Reflect: return reflectMaterial;
        case RayType::Refract: return refractMaterial;
        case RayType::Direct: return directMaterial;
        case RayType::Normal: break;
        }
        return material;
    }
    const SharedPtr<IMaterial>& slot(RayType type) const { return const_cast<IMaterialSet*>(this)->slot(type); }
    /// What a ray of that type sees: its slot when set, else `material`; null means invisible.
    const IMaterial* forRay(RayType type) const {
        const SharedPtr<IMaterial>& s = slot(type);
        return s ? s.get() : material.get();
    }
    bool operator==(const IMaterialSet&) const = default;
};

} // namespace Brivel::Halvet
