/*
 * Keeps the game's cursors in one list, where a cursor's index is its place, and gives each a
 * position, a look and a rollover agent. Positions are stored with the viewport offset added and
 * handed out with or without it; the window and its devices are reached through hooks that may be
 * unset. The look is read from a property set: a default one, replaced by an agent's rollover set
 * while the cursor is on it, unless a script callback is set to take over. Until Initialize or
 * Create has run, look-ups by index find nothing.
 */
#include "Input/Cursor.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"

#include <memory>
#include <vector>

namespace {

// The list owns the cursors through pointers, so a Cursor* stays valid while the list grows, until
// DestroyAll.
struct CursorList {
    std::vector<std::unique_ptr<Cursor>> mCursors;
    bool mMultipleEnabled = false;
};

// A function-local static, built on the first call, so no start-up order between source files
// matters.
CursorList& Cursors() {
    static CursorList list;
    return list;
}

bool HasGameWindow() {
    const InputWindowHooks& window = GetInputWindowHooks();
    return window.hasGameWindow != nullptr && window.hasGameWindow();
}

// The key's value as a T: its own value when it is one, else the value converted by T's
// ConvertFrom (an int32 size reads as a float); false when the key is missing or its value
// does not convert.
template <class T>
bool ReadKey(PropertySet& set, const Symbol& key, T& out) {
    // The fast path: the stored value already has the wanted type and needs no conversion.
    if (const T* value = set.GetKeyValue<T>(key)) {
        out = *value;
        return true;
    }
    MetaClassDescription* type = set.GetKeyMetaClassDescription(key);
    const void* value = set.GetKeyValuePtr(key, true);
    if (type == nullptr || value == nullptr) {
        return false;
    }
    // Converts into a local, so a failed conversion leaves out as it was.
    T converted{};
    MetaConvertFromInfo from;
    from.mpFrom = value;
    from.mpFromDescription = type;
    if (Meta::PerformOperation(&converted, GetMetaClassDescription<T>(), nullptr, MetaOperation_ConvertFrom,
                               &from) != MetaOpResult_Succeed) {
        return false;
    }
    out = converted;
    return true;
}

InputPoint ViewportOffset() {
    const InputWindowHooks& window = GetInputWindowHooks();
    return window.viewportOffset != nullptr ? window.viewportOffset() : InputPoint();
}

} // namespace

// --- The list ---

void Cursor::Initialize() {
    // Makes the first cursor, index 0; a later call does nothing while the list has an entry.
    if (Cursors().mCursors.empty()) {
        Create();
    }
}

Cursor* Cursor::Create() {
    CursorList& list = Cursors();
    // The size before the push is the new cursor's index: the first gets 0, the second 1.
    std::unique_ptr<Cursor> cursor(new Cursor(static_cast<int32_t>(list.mCursors.size())));
    if (!cursor) {
        return nullptr;
    }
    list.mCursors.push_back(std::move(cursor));
    return list.mCursors.back().get();
}

int32_t Cursor::GetCount() {
    return static_cast<int32_t>(Cursors().mCursors.size());
}

Cursor* Cursor::GetByIndex(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return Cursors().mCursors[static_cast<std::size_t>(index)].get();
}

void Cursor::ClearReferences() {
    mDefaultProperties.Clear();
    mCurrentProperties.Clear();
    mRolledOnCallback = String();
    mRolledOffCallback = String();
    mRolloverAgent = nullptr;
}

// References are dropped on all cursors while the list is still whole, and then the cursors are
// deleted. Pointers to them end here, and the next Create starts at index 0 again. The
// multiple-cursor switch keeps its value.
void Cursor::DestroyAll() {
    CursorList& list = Cursors();
    for (auto& cursor : list.mCursors) {
        cursor->ClearReferences();
    }
    list.mCursors.clear();
}

void Cursor::SetMultipleEnabled(bool enabled) {
    Cursors().mMultipleEnabled = enabled;
}

bool Cursor::IsMultipleEnabled() {
    return Cursors().mMultipleEnabled;
}

void Cursor::ClearAllRolloverAgents() {
    for (auto& cursor : Cursors().mCursors) {
        cursor->mRolloverAgent = nullptr;
    }
}

void Cursor::ResetAllCallbacks() {
    for (auto& cursor : Cursors().mCursors) {
        cursor->mRolledOnCallback = String();
        cursor->mRolledOffCallback = String();
    }
}

void Cursor::ClearAllHandles() {
    for (auto& cursor : Cursors().mCursors) {
        cursor->mDefaultProperties.Clear();
        cursor->mCurrentProperties.Clear();
        cursor->mTexture.Clear();
    }
}

// --- Position ---

void Cursor::UpdateFromDevices() {
    if (!HasGameWindow()) {
        return;
    }
    const InputWindowHooks& window = GetInputWindowHooks();
    if (window.cursorDeviceCount == nullptr || window.cursorDeviceCursorIndex == nullptr ||
        window.cursorDevicePosition == nullptr) {
        return;
    }
    const InputPoint offset = ViewportOffset();
    for (int32_t device = 0; device < window.cursorDeviceCount(); ++device) {
        // A device may name a cursor that does not exist; GetByIndex then gives null and the
        // device is passed over. A disabled cursor keeps its last position.
        Cursor* cursor = GetByIndex(window.cursorDeviceCursorIndex(device));
        if (cursor != nullptr && cursor->mEnabled) {
            const InputPoint position = window.cursorDevicePosition(device);
            // With a viewport offset of (100, 50), a device at (20, 30) is stored as (120, 80);
            // GetPositionInWindow takes the offset off again and gives (20, 30).
            cursor->mPosition = {position.x + offset.x, position.y + offset.y};
        }
    }
}

InputPoint Cursor::GetPositionInWindow(int32_t index) {
    const Cursor* cursor = GetByIndex(index);
    return cursor != nullptr ? cursor->GetPositionInWindow() : InputPoint();
}

InputPoint Cursor::GetWindowPixel(int32_t index) {
    const Cursor* cursor = GetByIndex(index);
    // A missing cursor answers as one at (0, 0) of the viewport would.
    return cursor != nullptr ? cursor->mPosition : ViewportOffset();
}

Vector2 Cursor::GetPositionFraction(int32_t index) {
    const Cursor* cursor = GetByIndex(index);
    const InputWindowHooks& window = GetInputWindowHooks();
    if (cursor == nullptr || !HasGameWindow() || window.backBufferSize == nullptr) {
        return Vector2();
    }
    const InputPoint size = window.backBufferSize();
    // Keeps the division below from a zero size, giving (0, 0) instead.
    if (size.x <= 0 || size.y <= 0) {
        return Vector2();
    }
    const InputPoint position = cursor->GetPositionInWindow();
    // Position (20, 30) in a back buffer of 200 by 100 gives (0.1, 0.3). Nothing clamps the
    // result, so a cursor outside the buffer gives values below 0 or above 1.
    return Vector2(static_cast<float>(position.x) / static_cast<float>(size.x),
                   static_cast<float>(position.y) / static_cast<float>(size.y));
}

void Cursor::SetPosition(int32_t index, InputPoint position) {
    if (Cursor* cursor = GetByIndex(index)) {
        cursor->SetPosition(position);
    }
}

InputPoint Cursor::GetPositionInWindow() const {
    const InputPoint offset = ViewportOffset();
    return {mPosition.x - offset.x, mPosition.y - offset.y};
}

void Cursor::SetPosition(InputPoint position) {
    // Both sides are without the viewport offset. An unchanged position returns early, so the
    // device is not moved again.
    if (position == GetPositionInWindow()) {
        return;
    }
    SetPositionNoMove(position);
    const InputWindowHooks& window = GetInputWindowHooks();
    if (window.setCursorDevicePosition != nullptr) {
        window.setCursorDevicePosition(mIndex, position);
    }
}

// Changes the stored position alone and leaves the device where it is; position is given without
// the viewport offset.
void Cursor::SetPositionNoMove(InputPoint position) {
    const InputPoint offset = ViewportOffset();
    mPosition = {position.x + offset.x, position.y + offset.y};
}

// --- Look ---

void Cursor::SetProperties(const Handle<PropertySet>& properties) {
    mDefaultProperties = properties;
    mCurrentProperties = mDefaultProperties;
    ApplyProperties();
}

void Cursor::ApplyProperties() {
    PropertySet* set = mCurrentProperties.GetObject();
    if (set == nullptr) {
        return;
    }
    // The results are ignored on purpose of the rule that a key which is missing or does not
    // convert leaves its member at the value it had. The texture below differs: without a usable
    // key it is cleared.
    ReadKey(*set, Symbol("Cursor Size"), mSize);
    ReadKey(*set, Symbol("Cursor Offset X"), mOffset.x);
    ReadKey(*set, Symbol("Cursor Offset Y"), mOffset.y);
    ReadKey(*set, Symbol("Cursor Color"), mColor);
    // The texture handle's class is the render library's: found by its registered name.
    static const Symbol kTextureHandle("Handle<K4Texture>");
    const Symbol key("Cursor Texture");
    MetaClassDescription* type = set->GetKeyMetaClassDescription(key);
    const void* value = set->GetKeyValuePtr(key, true);
    // The cast below is valid only for this exact class, so the types must match first. The null
    // test on type keeps two nulls from counting as a match.
    if (type != nullptr && value != nullptr &&
        type == MetaClassDescription::FindByTypeSymbol(kTextureHandle)) {
        mTexture = *static_cast<const Handle<K4Texture>*>(value);
    } else {
        mTexture.Clear();
    }
}

// --- Rollover ---

void Cursor::RollOn(InputAgent* agent) {
    Handle<PropertySet> rollover;
    // An agent without rollover properties is not remembered, so a later RollOff does nothing on
    // its account.
    if (agent == nullptr || !agent->GetRolloverProperties(rollover)) {
        return;
    }
    mRolloverAgent = agent;
    const InputScriptHooks& script = GetInputScriptHooks();
    // A callback name replaces the change of look altogether, even when no script hook is set to
    // call it.
    if (mRolledOnCallback.size() != 0) {
        if (script.callGlobalWithAgent != nullptr) {
            // Passes a copy, since the script may change or clear the cursor's callback while it
            // runs.
            const String callback = mRolledOnCallback;
            script.callGlobalWithAgent(callback, agent);
        }
        return;
    }
    mCurrentProperties = rollover;
    if (mCurrentProperties.GetObject() != nullptr) {
        ApplyProperties();
    } else {
        // The rollover set has no object, so the handle goes back to the default set; the look was
        // not touched and needs no new apply.
        mCurrentProperties = mDefaultProperties;
    }
}

void Cursor::RollOff() {
    // The agent may be gone or never set; both give null and end the roll-off here, with no
    // callback and no change of look.
    InputAgent* agent = mRolloverAgent.Get();
    if (agent == nullptr) {
        return;
    }
    // Forgotten before the callback runs: the callback may roll this cursor on again or tear
    // the cursors down, and nothing of this record is touched after it.
    mRolloverAgent = nullptr;
    if (mRolledOffCallback.size() != 0) {
        const InputScriptHooks& script = GetInputScriptHooks();
        if (script.callGlobalWithAgent != nullptr) {
            const String callback = mRolledOffCallback;
            script.callGlobalWithAgent(callback, agent);
        }
    } else {
        // Undoes RollOn's change of look by applying the default set again.
        mCurrentProperties = mDefaultProperties;
        ApplyProperties();
    }
}

void Cursor::ValidateAll() {
    const int32_t count = GetCount();
    for (int32_t index = 0; index < count; ++index) {
        ENGINE_VALIDATE_CHECK(GetByIndex(index) != nullptr && GetByIndex(index)->GetIndex() == index,
                              "a cursor's index is its place in the list");
    }
}
