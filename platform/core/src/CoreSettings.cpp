/*
 * Builds the single table of core settings, tying each id to its dotted name, type, default,
 * range, flags and help text. The table is a function-local static: the first call constructs it,
 * which the language makes thread-safe, and later calls return a reference to the same object.
 * Callers get it as const, so its rows stay fixed once built.
 */
#include "HalvetCore/CoreSettings.h"

#include <limits>

namespace Brivel::Halvet {

namespace {
constexpr int INT_MAX_VALUE = std::numeric_limits<int>::max();

// The descriptor's constructor takes the type before the id and the serializer before the flags,
// unlike the parameters here. The description is no constructor argument, so it is set afterwards.
// String and Bool rows pass an empty Property for both limits, as they have no range.
PropertyDescriptor setting(PropertyType type, int id, const char* name, Property def, Property min, Property max,
                           std::uint32_t flags, const char* description,
                           SharedPtr<PropertyDescriptor::ISerializer> serializer = nullptr) {
    PropertyDescriptor d(type, id, name, std::move(def), std::move(min), std::move(max), std::move(serializer), flags);
    d.description = description;
    return d;
}
} // namespace

const Stack<PropertyDescriptor>& coreSettingDescriptors() {
    using T = PropertyType;
    // Carried by the rows of the progressive and toneMapping groups; the render stamp, thread and
    // path tracing rows pass 0 instead.
    constexpr std::uint32_t NOTIFY = PROPERTY_FLAG_NOTIFY_CORE;
    // The tone mapping operator's upper limit is a literal kept apart from its keyword rows, so
    // adding an operator means changing both.
    static const Stack<PropertyDescriptor> table = {
        setting(T::String, CoreSetting::RENDER_STAMP, "renderStamp.text", Brivel::String(), Property(), Property(), 0,
                "Text of the render stamp"),
        setting(T::Int, CoreSetting::PASS_LIMIT, "progressive.passLimit", 16, 0, 1000000, NOTIFY,
                "Number of passes to render; 0 = no limit"),
        setting(T::Float, CoreSetting::TIME_LIMIT, "progressive.timeLimit", 0.f, 0.f, 1.e7f, NOTIFY,
                "Seconds the render may take; 0 = no limit"),
        setting(T::Int, CoreSetting::THREADS, "system.threads", 0, 0, 4096, 0, "Render threads; 0 = all cores"),
        setting(T::Int, CoreSetting::MAX_PATH_DEPTH, "pathTracing.maxDepth", 8, 1, 1000, 0,
                "Bounces of a path before it ends"),
        setting(T::Int, CoreSetting::RANDOM_SEED, "pathTracing.seed", 0, 0, INT_MAX_VALUE, 0,
                "Seed of the sample sequences"),
        setting(T::Float, CoreSetting::EXPOSURE, "toneMapping.exposure", 0.f, -20.f, 20.f, NOTIFY,
                "Exposure of non-raw outputs in stops"),
        setting(T::Int, CoreSetting::TONE_MAPPING_OPERATOR, "toneMapping.operator", int(ToneMappingOperator::Linear), 0,
                2, NOTIFY, "Curve applied to non-raw outputs after the exposure",
                makeSharedPtr<KeywordSerializer>(Stack<KeywordSerializer::Row>{
                    {int(ToneMappingOperator::Linear), "linear"},
                    {int(ToneMappingOperator::Reinhard), "reinhard"},
                    {int(ToneMappingOperator::Filmic), "filmic"},
                })),
        setting(T::Float, CoreSetting::CONTRAST, "toneMapping.contrast", 1.f, 0.f, 10.f, NOTIFY,
                "Contrast of non-raw outputs around middle grey; 1 = unchanged"),
        setting(T::Float, CoreSetting::SATURATION, "toneMapping.saturation", 1.f, 0.f, 10.f, NOTIFY,
                "Saturation of non-raw outputs; 0 = grey, 1 = unchanged"),
        setting(T::Bool, CoreSetting::SRGB_OUTPUT, "toneMapping.srgb", true, Property(), Property(), NOTIFY,
                "Non-raw outputs get the sRGB display transform"),
    };
    return table;
}

} // namespace Brivel::Halvet
