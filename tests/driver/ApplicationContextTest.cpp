/*
 * Two tests cover how extra settings get into the PropertyDescriptor registry and how that
 * registry is printed. The first starts the core with a StandaloneApplicationContext and reads the
 * registered descriptors back, both directly and through a new settings store. The second
 * registers descriptors of its own and compares the text that printSettingsListing produces for
 * them. The registry is shared by the whole process, so each test clears it at its start and again
 * at its end.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Brivel/Exception.h"
#include "HalvetCore/Core.h"
#include "HalvetCore/PropertyDescriptor.h"
#include "Standalone.h"
#include "StandaloneApplicationContext.h"
#include "StandaloneConfig.h"
#include "StandaloneSettings.h"

using namespace Brivel;
using namespace Brivel::Halvet;

// Starting the core with the context makes the driver's settings known to every fresh store.
TEST(StandaloneApplicationContext, StartupRegistersTheDriverSettings) {
    PropertyDescriptor::clearAdditional();
    // Shows that the name is unknown before startup, so the rows checked below can only come from
    // the startup call.
    EXPECT_EQ(PropertyDescriptor::find("image.width"), nullptr);
    auto context = makeSharedPtr<StandaloneApplicationContext>();
    Core::startup(context);
    struct Row {
        int id;
        const char* name;
        int def, min, max;
    };
    const Row rows[] = {
        {1900, "image.width", 640, 1, 10000000},       {1901, "image.height", 480, 1, 10000000},
        {1902, "image.region.startX", 0, 0, 10000000}, {1903, "image.region.startY", 0, 0, 10000000},
        {1904, "image.region.endX", 0, 0, 10000000},   {1905, "image.region.endY", 0, 0, 10000000},
    };
    // Nothing is set on this store, so each get below has to answer with the descriptor's default,
    // for example 640 for id 1900.
    StandaloneSettings store;
    for (const auto& r : rows) {
        const PropertyDescriptor& d = PropertyDescriptor::get(r.id);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.type, PropertyType::Int);
        EXPECT_EQ(d.defaultValue, Property(r.def));
        EXPECT_EQ(d.minimum, Property(r.min));
        EXPECT_EQ(d.maximum, Property(r.max));
        EXPECT_EQ(d.flags, 8u);
        EXPECT_FALSE(d.serializer);
        EXPECT_EQ(store.get(r.id), Property(r.def));
    }
    EXPECT_EQ(Core::getApplicationContext(), context);
    EXPECT_EQ(context->applicationType(), Optional<int>(1));
    EXPECT_EQ(context->path(), Io::Path("/"));
    // Matches the number of rows above. The loop only looks up ids it lists, so an additional
    // setting would be noticed here and not there.
    EXPECT_EQ(context->additionalSettings().size(), 6u);
    EXPECT_EQ(context->getMainWindowHandle(), nullptr);
    const ApplicationContext::PaletteColor palette[8] = {{200, 200, 200}, {110, 110, 110}, {68, 68, 68},
                                                         {37, 37, 37},    {0, 0, 0},       {39, 147, 255},
                                                         {0, 73, 112},    {81, 167, 241}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(context->palette[i].r, palette[i].r) << i;
        EXPECT_EQ(context->palette[i].g, palette[i].g) << i;
        EXPECT_EQ(context->palette[i].b, palette[i].b) << i;
    }
    Core::shutdown();
    PropertyDescriptor::clearAdditional();
}

namespace {
// A keyword serializer that cannot list its values.
struct Unlisted final : PropertyDescriptor::ISerializer {
    String toString(const Property&) const override { return "x"; }
    Property fromString(const String&) const override { return Property(0); }
    // The missing list is what makes printSettingsListing throw at the end of the next test.
    Optional<Stack<String>> getAllowedValues() const override { return std::nullopt; }
};
} // namespace

TEST(SettingsListing, LinesByType) {
    PropertyDescriptor::clearAdditional();
    Stack<PropertyDescriptor> extra;
    // The maximum 1.e7f is expected as "1e+07" in the listing, the short form a stream gives a
    // float by default.
    extra.emplace_back(PropertyType::Float, 99201, "test.float", 0.25f, -1.5f, 1.e7f);
    // Empty Property values for minimum and maximum drop both parts from the printed line, which
    // then shows only the default.
    extra.emplace_back(PropertyType::Vec3, 99202, "test.vec", Pos(1.f, 2.f, 3.f), Property(), Property());
    extra.emplace_back(PropertyType::IntArray, 99203, "test.ints", Stack<int>{1, 2}, Property(), Property());
    extra.emplace_back(PropertyType::StringArray, 99204, "test.names", Stack<String>{"a"}, Property(), Property());
    PropertyDescriptor::registerAdditional(extra);
    std::ostringstream out;
    printSettingsListing(out);
    const std::string text = out.str();
    // The type column is as wide as "StringArray" plus one space: "Float" gets 7 spaces and "Vec3"
    // gets 8, both reaching 12 characters. Names are not padded; three spaces follow each one
    // whatever its length.
    for (const char* line :
         {"Float       test.float   (def: 0.25, min: -1.5, max: 1e+07)\n", "Vec3        test.vec   (def: 1 2 3)\n",
          "IntArray    test.ints   (def: [1, 2])\n", "StringArray test.names   (def: [\"a\"])\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The listing ends with the highest ids.
    EXPECT_EQ(text.substr(text.size() - std::string("StringArray test.names   (def: [\"a\"])\n").size()),
              "StringArray test.names   (def: [\"a\"])\n");

    // Registered only after the good listing has been checked, because from here on the listing
    // throws.
    PropertyDescriptor::registerAdditional(
        {PropertyDescriptor(PropertyType::Int, 99205, "test.unlisted", 0, 0, 1, makeSharedPtr<Unlisted>())});
    std::ostringstream failing;
    EXPECT_THROW(printSettingsListing(failing), Exception);
    PropertyDescriptor::clearAdditional();
}
