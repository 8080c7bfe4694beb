/*
 * Turns one analytics value into an event log entry, adding the circumstances at the moment of
 * sending: game time, scene, a preference text and two dialog contexts. The contexts are file-wide
 * state, set through static methods and stamped on every event sent afterwards until they are
 * replaced. Items are added between BeginEvent and EndEvent.
 */
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"

#include "Core/String.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

Symbol gDialogContextA;
Symbol gDialogContextB;

// The engine-preference key of the analytics text whose Symbol every event carries.
constexpr uint64_t kAnalyticsTextKey = 0xDFF4EA0911A41969ull;

// The keys of the event's items.
constexpr Symbol kCategoryItem{0x9194F6C96DA809C6ull};
constexpr Symbol kGameTimeItem{0x4BD6A30FA6DCD355ull};
constexpr Symbol kAnalyticsTextItem{0x331AE7A128945D9Eull};
constexpr Symbol kSceneItem{0xB243DEB90B8F96FEull};
constexpr Symbol kDialogContextBItem{0xA9E1A734D546B8A9ull};
constexpr Symbol kDialogContextAItem{0xCC0A4B8F0FD0BD21ull};
constexpr Symbol kDialogContextBAgainItem{0xF8A7C1C226E857EEull};
constexpr Symbol kNameItem{0x8BC770E0E61B298Full};
constexpr Symbol kSubNameItem{0xAF7EF471E0D7C5B9ull};
constexpr Symbol kValueItem{0x9E3E0577687F3BC0ull};

constexpr int32_t kLevel = 10;

// Looked up again at each send, so a changed preference shows in the next event. Missing
// preferences, an unloaded set or an absent key all give an empty Symbol, and the event is still
// sent.
Symbol AnalyticsText() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return Symbol();
    }
    const String* text = set->GetKeyValue<String>(Symbol(kAnalyticsTextKey));
    return text != nullptr ? Symbol(*text) : Symbol();
}

} // namespace

void AnalyticsEventValue::Send() const {
    EventLog::BeginEvent("Engine\\GameEngine\\AnalyticsEventTypes", 240);
    EventLog::AddDataSymbol(kCategoryItem, mCategory, kLevel, 0);
    EventLog::AddDataFloat(kGameTimeItem, GameEngine::GetTotalGameTime(), kLevel, 2);
    EventLog::AddDataSymbol(kAnalyticsTextItem, AnalyticsText(), kLevel, 0);
    EventLog::AddDataSymbol(kSceneItem, Symbol(Scene::GetBottomVisibleSceneName()), kLevel, 0);
    EventLog::AddDataSymbol(kDialogContextBItem, gDialogContextB, kLevel, 0);
    EventLog::AddDataSymbol(kDialogContextAItem, gDialogContextA, kLevel, 0);
    EventLog::AddDataSymbol(kDialogContextBAgainItem, gDialogContextB, kLevel, 0);
    EventLog::AddDataSymbol(kNameItem, mName, kLevel, 0);
    EventLog::AddDataSymbol(kSubNameItem, mSubName, kLevel, 0);
    // The kind selects both the payload member to read and the item type, so mKind must match the
    // member that was filled.
    switch (mValue.mKind) {
    case eValue_Int:
        // The integer payload is 64 bits; the item holds the 32-bit value figures have.
        EventLog::AddDataInt(kValueItem, static_cast<int32_t>(mValue.mInt), kLevel, 2);
        break;
    case eValue_Float:
        EventLog::AddDataFloat(kValueItem, static_cast<double>(mValue.mFloat), kLevel, 2);
        break;
    case eValue_Symbol:
        EventLog::AddDataSymbol(kValueItem, mValue.mSymbol, kLevel, 0);
        break;
    // Any other kind adds no value item; the event still goes out with its names and context.
    default:
        break;
    }
    EventLog::EndEvent();
}

void AnalyticsEventValue::SetDialogContextA(const Symbol& context) {
    gDialogContextA = context;
}

void AnalyticsEventValue::SetDialogContextB(const Symbol& context) {
    gDialogContextB = context;
}

// The reference is to the shared variable itself, so a later SetDialogContextA changes what a
// holder sees; copy the Symbol to keep the old context.
const Symbol& AnalyticsEventValue::GetDialogContextA() {
    return gDialogContextA;
}

const Symbol& AnalyticsEventValue::GetDialogContextB() {
    return gDialogContextB;
}
