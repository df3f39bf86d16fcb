#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo {

// Specialise for an enumeration that a setting keeps as its raw value
// (RawValue is std::int64_t or std::string):
//   template <> struct SettingRawValue<CircleDirection> {
//       using RawValue = std::int64_t;
//       static std::optional<CircleDirection> make(std::int64_t raw); // nullopt: no such case
//       static std::int64_t raw(CircleDirection value);
//   };
template <class Value> struct SettingRawValue;

template <class Value>
concept RawValueSetting = requires(const typename SettingRawValue<Value>::RawValue& raw, Value value)
{
    {
        SettingRawValue<Value>::make(raw)
        } -> std::same_as<std::optional<Value>>;
    {
        SettingRawValue<Value>::raw(value)
        } -> std::convertible_to<typename SettingRawValue<Value>::RawValue>;
};

// How a bound value of one type reads the stored content. Only content of the
// type's own kind counts (the property-list number rules: an integer is a real,
// a bool is no number); anything else reads as nothing, so the binding falls
// back instead of guessing.
template <class Value> struct SettingValueConversion {
    static std::optional<Value> fromStored(const std::optional<platform::PropertyList>& stored)
    {
        if (!stored)
            return std::nullopt;
        return stored->tryDecode<Value>();
    }
    static platform::PropertyList toStored(const Value& value) { return platform::PropertyList(value); }
};

// Integers read a real with its fraction cut off, as the store's own integer
// read does: the calibration stores its latency as a real, and the stepper
// bound to it shows whole frames.
template <> struct SettingValueConversion<std::int64_t> {
    static std::optional<std::int64_t> fromStored(const std::optional<platform::PropertyList>& stored)
    {
        if (!stored)
            return std::nullopt;
        if (stored->isReal())
            return platform::UserDefaults::integerOfReal(stored->asReal());
        return stored->tryDecode<std::int64_t>();
    }
    static platform::PropertyList toStored(std::int64_t value) { return platform::PropertyList(value); }
};

template <RawValueSetting Value> struct SettingValueConversion<Value> {
    using Raw = typename SettingRawValue<Value>::RawValue;
    static std::optional<Value> fromStored(const std::optional<platform::PropertyList>& stored)
    {
        std::optional<Raw> raw = SettingValueConversion<Raw>::fromStored(stored);
        if (!raw)
            return std::nullopt;
        return SettingRawValue<Value>::make(*raw);
    }
    static platform::PropertyList toStored(const Value& value)
    {
        return platform::PropertyList(Raw(SettingRawValue<Value>::raw(value)));
    }
};

// A screen's value bound to one key of a settings store: read when made,
// following every later change of the key (this process's writes at once,
// the other program's when the store finds them in the file, on the main
// queue), and written back when the screen assigns it. Copies share one value.
//
// Missing or unusable content gives the fallback: the value passed in when the
// key held nothing usable at creation, else the value the key held then.
//
// Value: bool, std::int64_t, float, double, std::string, PropertyList::Data, or
// an enumeration with a SettingRawValue specialisation.
template <class Value> class AppStorageCompat {
    using Conversion = SettingValueConversion<Value>;

public:
    // A two-way handle for controls: reading gives the current value, writing
    // does what setWrappedValue does.
    struct Binding {
        std::function<Value()> get;
        std::function<void(Value)> set;
    };

    // A null store means the program's standard store.
    AppStorageCompat(Value wrappedValue, std::string key, std::shared_ptr<platform::UserDefaults> store = nullptr)
    {
        if (!store)
            store = platform::UserDefaults::standard();
        Value initial = Conversion::fromStored(store->objectForKey(key)).value_or(std::move(wrappedValue));
        storage_ = std::make_shared<Storage>(std::move(initial), std::move(store), std::move(key));
        std::weak_ptr<Storage> weakStorage = storage_;
        // Weak: the store keeps the observer, and the storage keeps the store.
        storage_->token = storage_->store->addObserver(
            storage_->key, [weakStorage](const std::optional<platform::PropertyList>& newValue) {
                if (auto storage = weakStorage.lock())
                    storage->value.set(Conversion::fromStored(newValue).value_or(storage->defaultValue));
            });
    }

    Value wrappedValue() const { return storage_->value.get(); }

    // Writes the store (without synchronising; the store writes the file soon
    // after by itself), then announces the value, also when it is unchanged.
    void setWrappedValue(Value value) const { storage_->save(std::move(value)); }

    // In-place modification: edit takes a Value& holding the current value.
    template <class Edit> void modify(Edit&& edit) const
    {
        Value value = wrappedValue();
        std::forward<Edit>(edit)(value);
        setWrappedValue(std::move(value));
    }

    Binding projectedValue() const
    {
        std::shared_ptr<Storage> storage = storage_;
        return Binding{[storage] { return storage->value.get(); },
                       [storage](Value value) { storage->save(std::move(value)); }};
    }

    // Called with the current value now and with every value announced later,
    // on the thread that announces it (or the main queue when asked for).
    platform::Subscription subscribe(std::function<void(const Value&)> callback,
                                     typename platform::Published<Value>::Options options = {}) const
    {
        return storage_->value.subscribe(std::move(callback), options);
    }

    const std::string& key() const { return storage_->key; }
    Value defaultValue() const { return storage_->defaultValue; }

private:
    struct Storage {
        Storage(Value initial, std::shared_ptr<platform::UserDefaults> store, std::string key)
            : value(initial), defaultValue(std::move(initial)), store(std::move(store)), key(std::move(key))
        { }
        ~Storage() { store->removeObserver(token); }
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;

        void save(Value newValue)
        {
            store->set(key, Conversion::toStored(newValue));
            value.set(std::move(newValue));
        }

        platform::Published<Value> value;
        const Value defaultValue;
        const std::shared_ptr<platform::UserDefaults> store;
        const std::string key;
        platform::UserDefaults::ObserverToken token = 0;
    };

    std::shared_ptr<Storage> storage_;
};

} // namespace tactivo
