/*
 * Keeps a mapper's bindings and turns one raw event into script and native calls. Adding the first
 * handler or removing the last drives SetActive, which drops cached script references, adjusts the
 * resource lock and changes the mapper's list. HandleEvent filters the event, finds matching
 * mappings, expands the function name, then calls either the handler tables or the global, and
 * native callbacks last. Each cached reference has one owning mapping, which gives it back through
 * the script hooks. The Meta functions describe a mapper as a resource and record its name and
 * resource record.
 */
#include "Input/InputMapper.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Input/InputCodes.h"
#include "Input/InputHooks.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"

#include <algorithm>
#include <cstdint>

// --- EventMapping ---

InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    if (this != &other) {
        // The old reference and callbacks belong to the binding being overwritten, so they go
        // first. The reference stays 0 until a later dispatch looks up the new function name.
        ReleaseScriptRef();
        mNativeCallbacks.Clear();
        mInputCode = other.mInputCode;
        mEvent = other.mEvent;
        mScriptFunction = other.mScriptFunction;
        mControllerIndexOverride = other.mControllerIndexOverride;
    }
    return *this;
}

InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode), mEvent(other.mEvent), mScriptFunction(std::move(other.mScriptFunction)),
      mControllerIndexOverride(other.mControllerIndexOverride), mScriptRef(other.mScriptRef),
      mNativeCallbacks(std::move(other.mNativeCallbacks)) {
    // Without this, the destructor of the moved-from mapping would release the reference that the
    // new mapping now holds.
    other.mScriptRef = 0;
}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this != &other) {
        ReleaseScriptRef();
        mInputCode = other.mInputCode;
        mEvent = other.mEvent;
        mScriptFunction = std::move(other.mScriptFunction);
        mControllerIndexOverride = other.mControllerIndexOverride;
        mScriptRef = other.mScriptRef;
        other.mScriptRef = 0;
        mNativeCallbacks = std::move(other.mNativeCallbacks);
    }
    return *this;
}

InputMapper::EventMapping::~EventMapping() {
    ReleaseScriptRef();
}

void InputMapper::EventMapping::ReleaseScriptRef() {
    // The hook must not be called with 0. With no hook installed the number is just dropped, and a
    // second call does nothing.
    if (mScriptRef != 0) {
        if (auto release = GetInputScriptHooks().releaseRef) {
            release(mScriptRef);
        }
        mScriptRef = 0;
    }
}

bool InputMapper::EventMapping::Matches(int32_t code, int32_t type) const {
    if (mInputCode != code) {
        return false;
    }
    // A mapping of type 3 takes event types 0 and 1 but not 2; a mapping of type 2 takes only 2,
    // through the equality test.
    return mEvent == type ||
           (mEvent == eInputEvent_Either && (type == eInputEvent_Pressed || type == eInputEvent_Released));
}

// --- InputMapper ---

InputMapper::InputMapper(const InputMapper& other) : mName(other.mName), mMappedEvents(other.mMappedEvents) {}

// The target keeps its own activation, list place, handlers and resource record; only its name and
// bindings change.
InputMapper& InputMapper::operator=(const InputMapper& other) {
    if (this != &other) {
        mName = other.mName;
        mMappedEvents = other.mMappedEvents;
    }
    return *this;
}

InputMapper::~InputMapper() {
    // Must run while mpResourceInfo is still set, because deactivation gives back the resource
    // lock taken on activation.
    SetActive(false);
    mpResourceInfo = nullptr;
}

InputMapper::EventMapping* InputMapper::MappingAt(int32_t index) {
    return index >= 0 && index < mMappedEvents.GetSize() ? &mMappedEvents[index] : nullptr;
}

void InputMapper::ReleaseAllScriptRefs() {
    for (EventMapping& mapping : mMappedEvents) {
        mapping.ReleaseScriptRef();
    }
}

void InputMapper::SetActive(bool on) {
    // Repeated calls stop here, so one activation takes one lock and cached references survive a
    // redundant call.
    if (on == mActive) {
        return;
    }
    // A changed activation looks every function up again: the script state may have changed.
    ReleaseAllScriptRefs();
    mActive = on;
    if (on) {
        if (mpResourceInfo != nullptr) {
            mpResourceInfo->ModifyLockCount(1);
        }
        if (mList == ListKind::eActive) {
            Unlink();
        }
        if (mList == ListKind::ePending) {
            return;
        }
        AppendTo(ListKind::ePending);
    } else {
        // Handlers do not survive deactivation: after a plain SetActive(true) the mapper calls
        // global functions until handlers are added again.
        mHandlers.clear();
        if (mpResourceInfo != nullptr) {
            mpResourceInfo->ModifyLockCount(-1);
        }
        Unlink();
    }
}

void InputMapper::AddHandler(int32_t reference) {
    mHandlers.insert(reference);
    if (mHandlers.size() == 1) {
        SetActive(true);
    }
}

void InputMapper::RemoveHandler(int32_t reference) {
    // Erasing an unknown reference returns 0, so a mapper activated without any handler stays
    // active after a stray removal.
    if (mHandlers.erase(reference) != 0 && mHandlers.empty()) {
        SetActive(false);
    }
}

int32_t InputMapper::AddEvent(int32_t code, int32_t type, const String& function,
                              int32_t controllerOverride) {
    EventMapping mapping;
    mapping.mInputCode = code;
    mapping.mEvent = type;
    mapping.mScriptFunction = function;
    mapping.mControllerIndexOverride = controllerOverride;
    // A full list grows by at least ten mappings at a time: a script usually adds a batch.
    if (!mMappedEvents.GrowWhenFull(10) || mMappedEvents.Push(std::move(mapping)) == nullptr) {
        return -1;
    }
    return GetEventCount() - 1;
}

int32_t InputMapper::AddEventCallback(int32_t code, int32_t type, std::unique_ptr<FunctionBase> callback,
                                      int32_t controllerOverride) {
    // The function name stays empty, for which refGlobal yields 0, so without handler tables only
    // the native callback runs. If AddEvent fails, index -1 finds no mapping and the callback is
    // destroyed unused.
    const int32_t index = AddEvent(code, type, String(), controllerOverride);
    AddNativeCallback(index, std::move(callback));
    return index;
}

void InputMapper::AddNativeCallback(int32_t index, std::unique_ptr<FunctionBase> callback) {
    if (EventMapping* mapping = MappingAt(index)) {
        mapping->mNativeCallbacks.AddCallback(std::move(callback));
    }
}

void InputMapper::DeleteEvent(int32_t index) {
    mMappedEvents.RemoveElement(index);
}

void InputMapper::SetInput(int32_t index, int32_t code) {
    if (EventMapping* mapping = MappingAt(index)) {
        mapping->mInputCode = code;
    }
}

void InputMapper::SetEvent(int32_t index, int32_t type) {
    if (EventMapping* mapping = MappingAt(index)) {
        mapping->mEvent = type;
    }
}

void InputMapper::SetControllerOverride(int32_t index, int32_t value) {
    if (EventMapping* mapping = MappingAt(index)) {
        mapping->mControllerIndexOverride = value;
    }
}

namespace {
// The function name in a callback text: what comes before its last "(" (an argument list).
String FunctionNameFromCallbackText(const String& text) {
    const char* data = text.c_str();
    // The counter sits one past the tested character, so the unsigned value never drops below 0.
    // "OnUse(1)" stops at i = 6 and yields its first 5 characters, "OnUse"; text without "(" comes
    // back whole.
    for (uint64_t i = text.size(); i > 0; --i) {
        if (data[i - 1] == '(') {
            return String(data, i - 1);
        }
    }
    return text;
}
} // namespace

void InputMapper::SetCallback(int32_t index, const String& text) {
    SetCallbackReference(index, text, 0);
}

void InputMapper::SetCallbackReference(int32_t index, const String& text, int32_t reference) {
    if (EventMapping* mapping = MappingAt(index)) {
        mapping->mScriptFunction = FunctionNameFromCallbackText(text);
        // The old reference belongs to the old function name and must go before the new one is
        // stored. From here on the mapping owns the given reference and releases it; 0 leaves the
        // lookup to a later dispatch.
        mapping->ReleaseScriptRef();
        mapping->mScriptRef = reference;
    }
}

void InputMapper::Clear() {
    mMappedEvents.ClearElements();
}

const InputMapper::EventMapping* InputMapper::GetEvent(int32_t index) const {
    return const_cast<InputMapper*>(this)->MappingAt(index);
}

void InputMapper::HandleEvent(const RawEvent& event) {
    // An inactive mapper ignores the event even when the event's filter names it.
    if (!mActive) {
        return;
    }
    if (!event.mIMAPFilter.IsEmpty() &&
        std::find(event.mIMAPFilter.begin(), event.mIMAPFilter.end(), this) == event.mIMAPFilter.end()) {
        return;
    }
    // Hold and lock the own resource for the call, so that no handler can unload the mapper
    // from under its own dispatch.
    HandleObjectInfo* const resource = mpResourceInfo;
    // Both decrements at the end use the same local pointer, so the counts balance on one record
    // even if a handler changes mpResourceInfo.
    if (resource != nullptr) {
        resource->ModifyRefCount(1);
        resource->ModifyLockCount(1);
    }
    const InputScriptHooks& hooks = GetInputScriptHooks();
    InputAgent* const agent = event.mpAgent.Get();
    // Handlers may add, delete or clear mappings while they run: mappings are reached by index
    // and the size is read again after every call.
    for (int32_t i = 0; i < mMappedEvents.GetSize(); ++i) {
        if (!mMappedEvents[i].Matches(event.mKey, event.mType)) {
            continue;
        }
        String function = mMappedEvents[i].mScriptFunction;
        // The placeholder has seven characters, so shorter names need no search. With an agent
        // named Door, "<AGENT>_OnUse" becomes "Door_OnUse". The change is made in a local copy, so
        // the mapping keeps its placeholder.
        if (agent != nullptr && function.size() > 6) {
            const uint64_t at = function.Find("<AGENT>");
            if (at != String::npos) {
                const String name = agent->GetInputAgentName();
                function.Replace(at, 7, name.c_str(), name.size());
            }
        }
        // Handler tables are called by function name, so a global is looked up only when there are
        // none. A found reference is kept for later events; after a result of 0 the next matching
        // event asks again.
        if (mHandlers.empty() && mMappedEvents[i].mScriptRef == 0 && hooks.refGlobal != nullptr) {
            mMappedEvents[i].mScriptRef = hooks.refGlobal(function);
        }
        const int32_t override = mMappedEvents[i].mControllerIndexOverride;
        InputEventArgs args;
        args.code = event.mKey;
        args.type = event.mType;
        args.x = event.mX;
        args.y = event.mY;
        // Override -1 passes the event's controller through; with override 0, an event from
        // controller 2 is reported as controller 0.
        args.controller = override == -1 ? event.mController : override;
        args.agent = agent;
        if (!mHandlers.empty()) {
            // Walk a copy: a handler may remove handlers or deactivate the mapper, which empties
            // the set. Each handler is called only while it is still in the set.
            const std::vector<int32_t> handlers(mHandlers.begin(), mHandlers.end());
            for (const int32_t handler : handlers) {
                // A handler of -1 is never called, yet it keeps the set non-empty, so the global
                // function is not called either.
                if (handler == -1 || mHandlers.count(handler) == 0) {
                    continue;
                }
                if (hooks.callHandler != nullptr) {
                    hooks.callHandler(handler, function, args);
                }
            }
        } else if (mMappedEvents[i].mScriptRef != 0 && hooks.callFunction != nullptr) {
            hooks.callFunction(mMappedEvents[i].mScriptRef, args);
        }
        // The calls above may have shortened the array: if i is 2 and two mappings remain, index 2
        // must not be read.
        if (i < mMappedEvents.GetSize()) {
            // Callbacks get a non-const pointer; a fresh copy keeps their changes away from later
            // mappings.
            RawEvent copy = event;
            mMappedEvents[i].mNativeCallbacks.Call(&copy, GetMetaClassDescription<RawEvent>());
        }
        // A handler may have deactivated the mapper, and then the remaining mappings are not
        // tried. Leaving by break still reaches the code that gives back the lock and the
        // reference.
        if (!mActive) {
            break;
        }
    }
    if (resource != nullptr) {
        resource->ModifyLockCount(-1);
        resource->ModifyRefCount(-1);
    }
}

// --- Reflection ---

void InputMapper::RawEvent::DescribeMeta(MetaClassBuilder<RawEvent>& meta) {
    meta.DefaultObjectFunctions()
        // Both are enumerations whose values have no names.
        .Member<&RawEvent::mKey>("mKey", MetaMemberFlag_EnumValues)
        .Member<&RawEvent::mType>("mType", MetaMemberFlag_EnumValues)
        .Member<&RawEvent::mX>("mX")
        .Member<&RawEvent::mY>("mY")
        .Member<&RawEvent::mController>("mController")
        .Member<&RawEvent::mIMAPFilter>("mIMAPFilter");
}

// The cached reference and native callbacks are not described: they have meaning only in the
// running process.
void InputMapper::EventMapping::DescribeMeta(MetaClassBuilder<EventMapping>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EventMapping::mInputCode>("mInputCode")
        .Member<&EventMapping::mEvent>("mEvent")
        .Member<&EventMapping::mScriptFunction>("mScriptFunction")
        .Member<&EventMapping::mControllerIndexOverride>("mControllerIndexOverride");
}

namespace {
// Operation 16 of a mapper: reports success and does nothing.
int32_t InputMapperSucceed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}
} // namespace

int32_t InputMapper::MetaSerialize(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    // The default member walk; whatever it does not complete counts as a failure.
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

int32_t InputMapper::MetaSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<InputMapper*>(object)->mName = *static_cast<const String*>(userData);
    return MetaOpResult_Succeed;
}

int32_t InputMapper::MetaAddToCache(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The record is stored only after the default operation succeeds. SetActive and HandleEvent
    // use this pointer to lock the resource; while it is null they skip the counting.
    if (result == MetaOpResult_Succeed && object != nullptr) {
        static_cast<InputMapper*>(object)->mpResourceInfo = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}

// Activation, handlers and list links are not described, so loading a mapper does not activate it;
// that takes SetActive or AddHandler.
void InputMapper::DescribeMeta(MetaClassBuilder<InputMapper>& meta) {
    meta.Extension("imap")
        .DefaultObjectFunctions()
        .Member<&InputMapper::mName>("mName")
        .Member<&InputMapper::mMappedEvents>("mMappedEvents")
        .Operation<MetaOperation_Serialize, &InputMapper::MetaSerialize>()
        .Operation<MetaOperation_SetObjectName, &InputMapper::MetaSetObjectName>()
        .Operation<MetaOperation_AddToCache, &InputMapper::MetaAddToCache>()
        .Operation<16, &InputMapperSucceed>();
}
