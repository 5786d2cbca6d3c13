/*
 * Wraps each data record in the RecordMedium or RecordMaterial template instantiated for its own
 * type, handing the record to the constructor. Every call makes a new object, so two calls on one
 * record give two separate instances. The template argument has to match the class.
 */
#include "HalvetCore/MtlData.h"

namespace Brivel::Halvet {

SharedPtr<IMedium> MediumData::createMedium() const { return makeSharedPtr<RecordMedium<MediumData>>(*this); }
SharedPtr<IMaterial> NativeMtlData::createMaterial() const {
    return makeSharedPtr<RecordMaterial<NativeMtlData>>(*this);
}
SharedPtr<IMaterial> LayeredMtlData::createMaterial() const {
    return makeSharedPtr<RecordMaterial<LayeredMtlData>>(*this);
}
SharedPtr<IMaterial> ShadowCatcherMtlData::createMaterial() const {
    return makeSharedPtr<RecordMaterial<ShadowCatcherMtlData>>(*this);
}
SharedPtr<IMaterial> SkinMtlData::createMaterial() const { return makeSharedPtr<RecordMaterial<SkinMtlData>>(*this); }
SharedPtr<IMaterial> HairMtlData::createMaterial() const { return makeSharedPtr<RecordMaterial<HairMtlData>>(*this); }
SharedPtr<IMaterial> EnviroPortalMtlData::createMaterial() const {
    return makeSharedPtr<RecordMaterial<EnviroPortalMtlData>>(*this);
}

} // namespace Brivel::Halvet
