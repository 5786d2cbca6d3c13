/*
 * Checks the driver's settings store against the property descriptors registered at the time. The
 * fixture registers the driver's own descriptors plus five made up for these tests. Each test then
 * builds its own store, which takes its defaults from what is registered at that moment, so the
 * descriptors have to come first. From there the tests follow a value through set: the type and
 * range checks, the stored result, and the call to the change target for settings that carry the
 * notify flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Brivel/Exception.h"
#include "HalvetCore/CoreSettings.h"
#include "StandaloneConfig.h"
#include "StandaloneSettings.h"
#include "support/FakeCore.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

// Settings of every kind the store treats differently, next to the driver's own.
constexpr int T_FLOAT = 99001, T_STRING = 99002, T_BOOL = 99003, T_ARRAY = 99004, T_NOTIFY = 99005;

// Registration is shared state outside any one store, so TearDown clears it; otherwise the test
// descriptors would still be registered after the test ends.
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        Stack<PropertyDescriptor> extra = ADDITIONAL_STANDALONE_PROPERTIES;
        // The default comes before the two limits: this setting starts at 0.5 and accepts -1 to 1.
        // An empty Property in both limit places, as for the string, bool and array below, leaves
        // the setting without a range.
        extra.emplace_back(PropertyType::Float, T_FLOAT, "test.float", 0.5f, -1.f, 1.f);
        extra.emplace_back(PropertyType::String, T_STRING, "test.string", Property(String("x")), Property(),
                           Property());
        extra.emplace_back(PropertyType::Bool, T_BOOL, "test.bool", false, Property(), Property());
        extra.emplace_back(PropertyType::FloatArray, T_ARRAY, "test.array", Stack<float>{1.f}, Property(), Property());
        extra.emplace_back(PropertyType::Int, T_NOTIFY, "test.notify", 3, 0, 10, nullptr, PROPERTY_FLAG_NOTIFY_CORE);
        PropertyDescriptor::registerAdditional(extra);
    }
    void TearDown() override { PropertyDescriptor::clearAdditional(); }

    // Only Brivel's Exception becomes text; another exception type passes through and fails the
    // test. The placeholder for success lets callers compare both outcomes as strings.
    static std::string errorOf(const Function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

} // namespace

TEST_F(StoreTest, FreshStoreHoldsEveryDefault) {
    StandaloneSettings s;
    int count = 0;
    PropertyDescriptor::enumerate([&](const PropertyDescriptor& d) {
        EXPECT_TRUE(s.get(d.id) == d.defaultValue) << d.name;
        ++count;
    });
    // The 5 stands for the settings SetUp adds. Without this bound, an enumeration that visited
    // nothing would pass, because the comparisons in the lambda would never run.
    EXPECT_GE(count, 6 + 5);
    EXPECT_EQ(s.get(StandaloneSetting::IMAGE_WIDTH), Property(640));
    EXPECT_EQ(s.get(StandaloneSetting::IMAGE_HEIGHT), Property(480));
    EXPECT_EQ(s.get(StandaloneSetting::REGION_END_Y), Property(0));
}

TEST_F(StoreTest, RangeChecksAreInclusiveAndKeepTheOldValue) {
    StandaloneSettings s;
    const float nan = std::nanf("");
    struct Case {
        int id;
        Property value;
        const char* error; // null: accepted
    };
    // The rows share one store and run in order, so a refused row is compared with what earlier
    // accepted rows left behind. The type must match exactly: the int 1 is refused for the float
    // setting although it lies within -1 to 1. NaN compares false with both limits, so a check
    // that only looked for "below minimum or above maximum" would let it through.
    const Case cases[] = {
        {StandaloneSetting::IMAGE_WIDTH, 1, nullptr},
        {StandaloneSetting::IMAGE_WIDTH, 10000000, nullptr},
        {StandaloneSetting::IMAGE_WIDTH, 0,
         "Illegal value of property image.width: '0'; required: Between 1 and 10000000"},
        {StandaloneSetting::IMAGE_WIDTH, 10000001,
         "Illegal value of property image.width: '10000001'; required: Between 1 and 10000000"},
        {StandaloneSetting::REGION_START_X, -1,
         "Illegal value of property image.region.startX: '-1'; required: Between 0 and 10000000"},
        {T_FLOAT, -1.f, nullptr},
        {T_FLOAT, 1.f, nullptr},
        {T_FLOAT, 1.0000001f, "Illegal value of property test.float: '1.0000001'; required: Between -1 and 1"},
        {T_FLOAT, nan, "Illegal value of property test.float: 'nan'; required: Between -1 and 1"},
        {T_FLOAT, -INFINITY, "Illegal value of property test.float: '-inf'; required: Between -1 and 1"},
        {StandaloneSetting::IMAGE_WIDTH, 5.f, "Property image.width is Float, not Int"},
        {T_FLOAT, 1, "Property test.float is Int, not Float"},
        {T_STRING, Property(Stack<String>{"a"}), "Property test.string is StringArray, not String"},
        {T_STRING, Property(String("any text at all, also \"quoted\"")), nullptr},
        {T_STRING, Property(String()), nullptr},
        {T_BOOL, true, nullptr},
        {T_ARRAY, Stack<float>{-1e30f, 1e30f}, nullptr}, // arrays are not range-checked
    };
    for (const auto& c : cases) {
        const Property before = s.get(c.id);
        const std::string err = errorOf([&] { s.set(c.id, c.value); });
        if (c.error) {
            EXPECT_EQ(err, c.error);
            EXPECT_TRUE(s.get(c.id) == before) << c.error;
        } else {
            EXPECT_EQ(err, "(no error)");
            EXPECT_TRUE(s.get(c.id) == c.value) << err;
        }
    }
    // Width was accepted as 1 and then 10000000; the later 0, 10000001 and 5.f were refused, so
    // 10000000 remains. The float setting ends at 1 in the same way.
    EXPECT_EQ(s.get(StandaloneSetting::IMAGE_WIDTH), Property(10000000));
    EXPECT_EQ(s.get(T_FLOAT), Property(1.f));
}

TEST_F(StoreTest, UnknownIdsAndGlobalQuery) {
    StandaloneSettings s;
    EXPECT_EQ(errorOf([&] { s.get(424242); }), "No setting has the id 424242");
    EXPECT_EQ(errorOf([&] { s.set(424242, 1); }), "No setting has the id 424242");
    // An id without a descriptor is answered with false here, whereas get and set throw for
    // 424242.
    for (int id : {StandaloneSetting::IMAGE_WIDTH, CoreSetting::PASS_LIMIT, 424242, -5})
        EXPECT_FALSE(s.isGlobalProperty(id));
    // A setting described after the store was made has no value in it until it is set.
    PropertyDescriptor::registerAdditional({PropertyDescriptor(PropertyType::Int, 99050, "test.late", 1, 0, 9)});
    EXPECT_EQ(errorOf([&] { s.get(99050); }), "Property not found: test.late");
    s.set(99050, 2);
    EXPECT_EQ(s.get(99050), Property(2));
}

TEST_F(StoreTest, NotifiesOnEverySetOfMarkedSettingsOnly) {
    StandaloneSettings s;
    halvet_test::CountingCore core;
    s.set(T_NOTIFY, 4); // no target yet
    s.setChangeTarget(&core);
    s.set(T_NOTIFY, 4);
    s.set(T_NOTIFY, 4); // same value again still notifies
    // The set made before a target was attached is not delivered later, which leaves the two that
    // followed.
    EXPECT_EQ(core.settingsChanged, 2);
    s.set(StandaloneSetting::IMAGE_WIDTH, 100); // not marked
    EXPECT_ANY_THROW(s.set(T_NOTIFY, 11));      // refused: no notification
    EXPECT_ANY_THROW(s.set(T_NOTIFY, 1.f));
    EXPECT_EQ(core.settingsChanged, 2);
    s.setChangeTarget(nullptr);
    s.set(T_NOTIFY, 5);
    EXPECT_EQ(core.settingsChanged, 2);
}

// The change target may read the store while it is told (the store's lock is not held then).
TEST_F(StoreTest, TargetReadsTheStoreWhileNotified) {
    StandaloneSettings s;
    struct ReadBack final : halvet_test::CountingCore {
        StandaloneSettings* store = nullptr;
        int seen = -1;
        // The write goes to T_STRING, which lacks the notify flag. Writing T_NOTIFY here would
        // call this method again without end.
        void onSettingsChanged() override {
            seen = store->get(T_NOTIFY).getInt();
            store->set(T_STRING, Property(String("changed")));
        }
    } core;
    core.store = &s;
    s.setChangeTarget(&core);
    s.set(T_NOTIFY, 7);
    EXPECT_EQ(core.seen, 7);
    EXPECT_EQ(s.get(T_STRING), Property(String("changed")));
}

TEST_F(StoreTest, ConcurrentWritersAndReaders) {
    StandaloneSettings s;
    halvet_test::CountingCore core;
    s.setChangeTarget(&core);
    constexpr int N = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < N; ++i) {
                // The remainder keeps the value within 0 to 10, for example 9 + 3 gives 1, so no
                // set is refused. An exception leaving the thread function would end the whole
                // process through std::terminate.
                s.set(T_NOTIFY, (i + t) % 11);
                s.set(T_STRING, Property(String(std::to_string(i))));
                // Another thread may have written in between, so only the range and the type can
                // be checked, not the value set above.
                const int v = s.get(T_NOTIFY).getInt();
                EXPECT_TRUE(v >= 0 && v <= 10);
                EXPECT_EQ(s.get(T_STRING).type(), PropertyType::String);
            }
        });
    for (auto& t : threads) t.join();
    // Four threads with 2000 marked sets each give 8000, since equal values count too and the
    // string sets add nothing.
    EXPECT_EQ(core.settingsChanged, 4 * N);
}
