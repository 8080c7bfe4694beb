// AnalyticsEventValue: one analytics figure (a category, a name, a sub-name and a typed value)
// written to the event logs as one event; and the analytics context every such event carries:
// two dialog symbols that the dialog runtime keeps up to date (both empty until it does).
//
// An event holds, in this order at level 10: the category, the total game time, the Symbol
// of the engine preferences' analytics text (empty when the key is missing or holds no
// String), the first visible open scene's name, dialog context B, dialog context A, dialog
// context B again, the name, the sub-name and the value (an integer, a float widened to
// double, or a Symbol).
//
// Threads: main thread only (the context and the event stack of the calling thread).
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

class AnalyticsEventValue {
public:
    // The category of every performance-monitor figure.
    static constexpr uint64_t kPerformanceCategory = 0x020790BF73274928ull;

    enum ValueKind : int32_t {
        eValue_Int = 0,
        eValue_Float = 1,
        eValue_Symbol = 2,
    };

    // A typed value: the payload that matches the kind is the one used.
    struct Value {
        Value() = default;
        explicit Value(int64_t value) : mKind(eValue_Int), mInt(value) {}
        explicit Value(float value) : mKind(eValue_Float), mFloat(value) {}
        explicit Value(const Symbol& value) : mKind(eValue_Symbol), mSymbol(value) {}

        int32_t mKind = eValue_Int;
        int64_t mInt = 0;
        float mFloat = 0.0f;
        Symbol mSymbol;
    };

    // The category alone; name and sub-name empty, value the integer 0.
    explicit AnalyticsEventValue(const Symbol& category) : mCategory(category) {}
    // A name with an empty sub-name.
    AnalyticsEventValue(const Symbol& category, const Symbol& name, const Value& value)
        : mCategory(category), mName(name), mValue(value) {}
    AnalyticsEventValue(const Symbol& category, const Symbol& name, const Symbol& subName, const Value& value)
        : mCategory(category), mName(name), mSubName(subName), mValue(value) {}

    // Writes the event (see above). A value of another kind adds no value item.
    void Send() const;

    // The dialog runtime's analytics context; both empty at first.
    static void SetDialogContextA(const Symbol& context);
    static void SetDialogContextB(const Symbol& context);
    static const Symbol& GetDialogContextA();
    static const Symbol& GetDialogContextB();

    Symbol mCategory;
    Symbol mName;
    Symbol mSubName;
    Value mValue;
};
