/*
 * Tests AppStorageCompat, which binds one typed value to one key of a settings store, using the
 * shared store from a sandbox. Most tests write raw property-list content under the key, build a
 * binding with a fallback, and read wrappedValue. Content of the right kind is used, and anything
 * else shows the fallback or, after creation, the first value. Later tests cover writes through
 * the wrapper, its projected binding and modify, and announcements to subscribers. They also cover
 * the standard store used when none is passed, file changes that land only once the main queue
 * runs, and a projected binding that outlives its wrapper.
 */
#include "app/store/AppStorageCompat.h"

#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "tests/app/store/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// Enumerations stored by raw value, shaped like the wheel's direction and a text-keyed choice.
enum class Direction { clockwise = 0, counterClockwise = 1 };
enum class Shape { circle, square };

// Lets AppStorageCompat store Direction as an integer. make accepts only 0 and 1, so a stored 5 or
// -1 yields nullopt, and the binding shows its fallback or first value instead.
template <> struct SettingRawValue<Direction> {
    using RawValue = std::int64_t;
    static std::optional<Direction> make(std::int64_t raw)
    {
        if (raw == 0 || raw == 1)
            return static_cast<Direction>(raw);
        return std::nullopt;
    }
    static std::int64_t raw(Direction value) { return static_cast<std::int64_t>(value); }
};

// Stores Shape as text. make matches only the exact spellings "circle" and "square", so "oval" or
// any number gives nullopt.
template <> struct SettingRawValue<Shape> {
    using RawValue = std::string;
    static std::optional<Shape> make(const std::string& raw)
    {
        if (raw == "circle")
            return Shape::circle;
        if (raw == "square")
            return Shape::square;
        return std::nullopt;
    }
    static std::string raw(Shape value) { return value == Shape::circle ? "circle" : "square"; }
};

namespace {

using platform::PropertyList;
using Content = std::optional<PropertyList>;

// Runs the sandbox set-up first so the shared store it hands out is the sandboxed one. The ASSERT
// ends the test on a null store, because every helper dereferences store.
class AppStorageCompatTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        store = sharedDefaults();
        ASSERT_NE(store, nullptr);
    }

    // Removing the key for nullopt makes an "absent" row start from no stored object, not from
    // whatever the previous row left under the same key.
    void put(const std::string& key, const Content& content)
    {
        if (content)
            store->set(key, *content);
        else
            store->removeObject(key);
    }

    // One creation row: a trace label, the content to store (nullopt meaning no object), and the
    // value a fresh binding must show.
    template <class Value> struct CreationCase {
        const char* name;
        Content stored;
        Value expected;
    };

    // The value a new binding shows for each stored content.
    template <class Value> void checkCreation(Value fallback, const std::vector<CreationCase<Value>>& cases)
    {
        // Every row reuses the key "key" and builds a new binding after writing, so each row
        // checks creation over that row's content alone.
        for (const auto& row : cases) {
            SCOPED_TRACE(row.name);
            put("key", row.stored);
            AppStorageCompat<Value> bound(fallback, "key", store);
            EXPECT_EQ(bound.wrappedValue(), row.expected);
        }
    }

    // A named content that should not be usable for the bound type; nullopt removes the key.
    struct Change {
        const char* name;
        Content stored;
    };

    // After creation over `initial`, each change of the key shows `usable` when
    // the content is usable and the first value otherwise.
    template <class Value>
    void checkChanges(Value fallback, Content initial, Value first, Content usable, Value usableValue,
                      const std::vector<Change>& unusable)
    {
        // The binding is built once, and the loop resets the key to usable before each change so
        // every unusable change is seen as a step away from usableValue. After such a step the
        // binding shows first, the value it had at creation, not the fallback. For the integer
        // case, first is 9 while the fallback is 7.
        put("key", initial);
        AppStorageCompat<Value> bound(fallback, "key", store);
        EXPECT_EQ(bound.wrappedValue(), first);
        for (const auto& change : unusable) {
            SCOPED_TRACE(change.name);
            put("key", usable);
            EXPECT_EQ(bound.wrappedValue(), usableValue);
            put("key", change.stored);
            EXPECT_EQ(bound.wrappedValue(), first);
        }
    }

    std::shared_ptr<platform::UserDefaults> store;
};

TEST_F(AppStorageCompatTest, BoolTakesOnlyBooleans)
{
    // Only a stored boolean counts: number 0 and the text "NO" are not read as false and leave the
    // fallback true.
    checkCreation<bool>(true, {{"absent", std::nullopt, true},
                               {"set false", PropertyList(false), false},
                               {"number 0", PropertyList(0), true},
                               {"text NO", PropertyList("NO"), true}});
    checkChanges<bool>(true, std::nullopt, true, PropertyList(false), false,
                       {{"removed", std::nullopt}, {"number", PropertyList(0)}});
}

TEST_F(AppStorageCompatTest, IntTakesNumbersCutTowardZero)
{
    // Reals are cut toward zero, so 512.75 gives 512 and -7.9 gives -7, and 1e300 saturates at
    // INT64_MAX. A boolean and numeric text are rejected.
    checkCreation<std::int64_t>(7, {{"absent", std::nullopt, 7},
                                    {"integer", PropertyList(-42), -42},
                                    {"whole real", PropertyList(512.0), 512},
                                    {"real with a fraction", PropertyList(512.75), 512},
                                    {"negative real with a fraction", PropertyList(-7.9), -7},
                                    {"real beyond the integers", PropertyList(1e300), INT64_MAX},
                                    {"bool", PropertyList(true), 7},
                                    {"text", PropertyList("42"), 7}});
    // Created over 9, so a removal, text or boolean makes the binding show 9 again rather than the
    // fallback 7.
    checkChanges<std::int64_t>(7, PropertyList(9), 9, PropertyList(5), 5,
                               {{"removed", std::nullopt}, {"text", PropertyList("5")}, {"bool", PropertyList(true)}});
}

TEST_F(AppStorageCompatTest, FloatTakesNumbersWithinItsRange)
{
    // A real past float's range, such as 1e300, is rejected and shows 0.7f rather than becoming
    // infinity. Integer 3 converts to 3.0f.
    checkCreation<float>(0.7f, {{"absent", std::nullopt, 0.7f},
                                {"real", PropertyList(0.25), 0.25f},
                                {"integer", PropertyList(3), 3.0f},
                                {"beyond float range", PropertyList(1e300), 0.7f},
                                {"bool", PropertyList(true), 0.7f},
                                {"text", PropertyList("0.5"), 0.7f}});
    checkChanges<float>(0.7f, std::nullopt, 0.7f, PropertyList(0.5), 0.5f,
                        {{"removed", std::nullopt}, {"bool", PropertyList(false)}});
}

TEST_F(AppStorageCompatTest, DoubleTakesNumbers)
{
    // Any stored number converts to double, so only the kind of content is tested here, not its
    // range.
    checkCreation<double>(0.7, {{"absent", std::nullopt, 0.7},
                                {"real", PropertyList(0.3), 0.3},
                                {"integer", PropertyList(2), 2.0},
                                {"bool", PropertyList(true), 0.7},
                                {"text", PropertyList("0.3"), 0.7}});
    checkChanges<double>(0.7, PropertyList(0.9), 0.9, PropertyList(0.1), 0.1,
                         {{"removed", std::nullopt}, {"text", PropertyList("0.1")}});
}

TEST_F(AppStorageCompatTest, EnumerationTakesRawValuesThatNameACase)
{
    // The raw value is read as an integer: a whole real 1.0 counts as 1, while false is not taken
    // as 0 and the text "0" is not parsed.
    checkCreation<Direction>(Direction::counterClockwise,
                             {{"absent", std::nullopt, Direction::counterClockwise},
                              {"clockwise", PropertyList(0), Direction::clockwise},
                              {"whole real", PropertyList(1.0), Direction::counterClockwise},
                              {"names no case", PropertyList(5), Direction::counterClockwise},
                              {"bool", PropertyList(false), Direction::counterClockwise},
                              {"text", PropertyList("0"), Direction::counterClockwise}});
    checkChanges<Direction>(Direction::counterClockwise, PropertyList(0), Direction::clockwise, PropertyList(1),
                            Direction::counterClockwise,
                            {{"removed", std::nullopt}, {"names no case", PropertyList(-1)}});
    // The same rule holds for text raw values: a number never names a Shape case.
    checkCreation<Shape>(Shape::square, {{"absent", std::nullopt, Shape::square},
                                         {"circle", PropertyList("circle"), Shape::circle},
                                         {"names no case", PropertyList("oval"), Shape::square},
                                         {"number", PropertyList(0), Shape::square}});
}

TEST_F(AppStorageCompatTest, TextAndBytesTakeTheirOwnKind)
{
    // Text and bytes are taken only when the stored content has that same kind; a number is not
    // turned into text.
    checkCreation<std::string>("none", {{"absent", std::nullopt, "none"},
                                        {"text", PropertyList("Click"), "Click"},
                                        {"number", PropertyList(12), "none"}});
    const PropertyList::Data bytes = {1, 2, 3};
    checkCreation<PropertyList::Data>(
        {}, {{"absent", std::nullopt, {}}, {"bytes", PropertyList(bytes), bytes}, {"text", PropertyList("abc"), {}}});
}

// The calibration stores a real; the engine's integer read and the
// calibration form's stepper both see it cut toward zero.
TEST_F(AppStorageCompatTest, LatencyStoredAsARealReadsAsAnInteger)
{
    // The store's own integer read and the binding agree: 512.75 gives 512 in both, and a whole
    // 480.0 gives 480.
    const std::string key = "inspectorAudioLatencyCompensation";
    store->set(key, 512.75);
    EXPECT_EQ(store->integerForKey(key), 512);
    EXPECT_EQ(AppStorageCompat<std::int64_t>(0, key, store).wrappedValue(), 512);

    store->set(key, 480.0);
    EXPECT_EQ(store->integerForKey(key), 480);
    EXPECT_EQ(AppStorageCompat<std::int64_t>(0, key, store).wrappedValue(), 480);
}

// The settings screen and the wheel pass different fallbacks for the direction.
TEST_F(AppStorageCompatTest, WheelDirectionFallsBackPerScreenUntilDefaultsAreRegistered)
{
    const std::string key = "wheelCircleDirection";
    // With nothing stored and no defaults registered, each binding shows the fallback it was
    // given, so two screens can disagree.
    EXPECT_EQ(AppStorageCompat<Direction>(Direction::clockwise, key, store).wrappedValue(), Direction::clockwise);
    EXPECT_EQ(AppStorageCompat<Direction>(Direction::counterClockwise, key, store).wrappedValue(),
              Direction::counterClockwise);

    // Once defaults are registered, the registered value for the key (clockwise) wins over the
    // binding's counterClockwise fallback.
    SettingsProvider::registerDefaults();
    EXPECT_EQ(AppStorageCompat<Direction>(Direction::counterClockwise, key, store).wrappedValue(),
              Direction::clockwise);
}

TEST_F(AppStorageCompatTest, WritesReachTheStoreAndEveryBindingOfTheKey)
{
    AppStorageCompat<std::int64_t> settingsScreen(16, "exportLengthInMeasures", store);
    AppStorageCompat<std::int64_t> exportForm(16, "exportLengthInMeasures", store);
    std::vector<std::int64_t> seen;
    // The subscription must stay alive for deliveries to continue. seen starts with 16 because
    // subscribing delivers the current value at once.
    platform::Subscription subscription =
        exportForm.subscribe([&](const std::int64_t& value) { seen.push_back(value); });

    // The write reaches the store, so the other binding on the same key reads 32 and its
    // subscriber gets a second delivery.
    settingsScreen.setWrappedValue(32);
    EXPECT_EQ(store->objectForKey("exportLengthInMeasures"), PropertyList(32));
    EXPECT_EQ(exportForm.wrappedValue(), 32);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{16, 32}));

    // The projected binding reads and writes the same key, so setting 8 shows in settingsScreen.
    // modify reads, changes and writes back: 8 * 2 = 16.
    auto binding = exportForm.projectedValue();
    binding.set(8);
    EXPECT_EQ(binding.get(), 8);
    EXPECT_EQ(settingsScreen.wrappedValue(), 8);
    exportForm.modify([](std::int64_t& value) { value *= 2; });
    EXPECT_EQ(settingsScreen.wrappedValue(), 16);
    EXPECT_EQ(store->objectForKey("exportLengthInMeasures"), PropertyList(16));
}

TEST_F(AppStorageCompatTest, WritingTheSameValueStillAnnouncesIt)
{
    AppStorageCompat<bool> bound(false, "showVisualMetronome", store);
    int announcements = 0;
    platform::Subscription subscription = bound.subscribe([&](const bool&) { ++announcements; });
    // Clears the delivery made on subscribe, so only announcements from the write below are
    // counted.
    announcements = 0;
    bound.setWrappedValue(false);
    EXPECT_GE(announcements, 1);
    EXPECT_FALSE(bound.wrappedValue());
    // The written value hides the defaults from now on.
    EXPECT_EQ(store->objectForKey("showVisualMetronome"), PropertyList(false));
}

TEST_F(AppStorageCompatTest, WithoutAStoreTheStandardStoreIsUsed)
{
    // No store is passed here, so the write goes to the standard store and the sandboxed shared
    // store stays without the key.
    AppStorageCompat<double> bound(0.7, "inspectorPeakAmplificationFactor");
    bound.setWrappedValue(0.5);
    EXPECT_EQ(platform::UserDefaults::standard()->objectForKey("inspectorPeakAmplificationFactor"), PropertyList(0.5));
    EXPECT_FALSE(store->objectForKey("inspectorPeakAmplificationFactor").has_value());
}

// What another program wrote is found in the file and arrives on the main queue.
TEST_F(AppStorageCompatTest, ChangesFoundInTheFileArriveOnTheMainQueue)
{
    AppStorageCompat<bool> bound(true, "showDownbeat", store);
    {
        // The inner scope ends the second store before the reload, after synchronize has written
        // false to the shared file.
        platform::UserDefaults otherProgram(store->file());
        otherProgram.set("showDownbeat", false);
        ASSERT_TRUE(otherProgram.synchronize());
    }
    // Reloading finds the change, but the binding's value updates only when the main queue runs
    // its pending work.
    store->reloadFromFile();
    EXPECT_TRUE(bound.wrappedValue()) << "not before the main queue runs";
    mainQueue->runPending();
    EXPECT_FALSE(bound.wrappedValue());
}

TEST_F(AppStorageCompatTest, ABindingOutlivesItsWrapperAndReleasingBothEndsTheDeliveries)
{
    // The wrapper sits in an optional so reset can destroy it while its subscription and projected
    // binding are still held.
    std::optional<AppStorageCompat<bool>> wrapper(std::in_place, false, "animateSubdivisions", store);
    int announcements = 0;
    platform::Subscription subscription = wrapper->subscribe([&](const bool&) { ++announcements; });
    auto binding = wrapper->projectedValue();
    wrapper.reset();
    store->set("animateSubdivisions", true);
    EXPECT_TRUE(binding.get());
    // Two deliveries: the one made on subscribe and the one for true, which arrives even though
    // the wrapper is gone.
    EXPECT_EQ(announcements, 2);

    // Releasing the last binding ends deliveries, even though the subscription itself is still
    // held.
    binding = {};
    // The store no longer reaches the released value.
    store->set("animateSubdivisions", false);
    EXPECT_EQ(announcements, 2);
}

} // namespace
} // namespace tactivo
