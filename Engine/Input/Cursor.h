// Cursor: one of the engine's own cursors. The records live in one global list in index order;
// cursor 0 (the mouse) exists from engine start-up to shut-down, and in multiple-cursor mode
// every raw mouse drives a cursor of its own. A record holds its position (back-buffer pixels
// plus the viewport offset; every position operation takes and gives it relative to the
// viewport), whether it is drawn and whether it follows its device, and its look (size,
// colour, offset) from a property set, which a rollover property set replaces while the
// cursor hovers over an agent that has one.
//
// Invariant: GetByIndex(i)->GetIndex() == i for every record; records are only created at the
// end of the list and destroyed all together.
//
// Threads: main thread only.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "Input/InputAgent.h"
#include "Input/InputHooks.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class K4Texture;
class PropertySet;

class Cursor {
public:
    // --- The list ---
    // Creates cursor 0 when the list is empty.
    static void Initialize();
    // Appends a record whose index is the current count; null when it cannot be made.
    static Cursor* Create();
    static int32_t GetCount();
    static Cursor* GetFirst() { return GetByIndex(0); }
    // Null for a negative index or one not below the count.
    static Cursor* GetByIndex(int32_t index);
    // Clears every record's handles, texts and rollover agent, then destroys them all.
    static void DestroyAll();
    // Validating builds: each record's index is its place in the list. Main thread.
    static void ValidateAll();
    static void SetMultipleEnabled(bool enabled);
    static bool IsMultipleEnabled();
    // Forgets every cursor's rollover agent without calling anything.
    static void ClearAllRolloverAgents();
    // Empties both callback texts of every cursor (the script state is going).
    static void ResetAllCallbacks();
    // Empties the default, current and texture handles of every cursor.
    static void ClearAllHandles();

    // --- Position ---
    // Moves every enabled cursor that a device drives to that device's position; nothing
    // without a game window.
    static void UpdateFromDevices();
    // The position relative to the viewport; (0, 0) for a missing cursor.
    static InputPoint GetPositionInWindow(int32_t index);
    // The position in window pixels, the space the pixel picking takes: the viewport position
    // plus the viewport offset, which is the stored position; the offset alone for a missing
    // cursor. Every pick at a cursor (the window's, the scripts') starts from this pixel.
    static InputPoint GetWindowPixel(int32_t index);
    // That position over the back-buffer size; (0, 0) for a missing cursor, without a game
    // window or with an empty back buffer.
    static Vector2 GetPositionFraction(int32_t index);
    // SetPosition on the cursor of that index, when it exists.
    static void SetPosition(int32_t index, InputPoint position);

    InputPoint GetPositionInWindow() const;
    // Stores a changed viewport-relative position and moves this cursor's device pointer there;
    // an equal position does nothing.
    void SetPosition(InputPoint position);
    // Stores the viewport-relative position without moving any device pointer.
    void SetPositionNoMove(InputPoint position);

    // --- Look ---
    // Default and current properties := properties, then ApplyProperties.
    void SetProperties(const Handle<PropertySet>& properties);
    // Reads size, offset and colour from the current properties, each only when its key holds
    // a value of its type, and the texture from "Cursor Texture" (the empty handle when the key
    // is missing); nothing when the properties cannot be loaded.
    void ApplyProperties();
    const Handle<PropertySet>& GetCurrentProperties() const { return mCurrentProperties; }
    const Handle<PropertySet>& GetDefaultProperties() const { return mDefaultProperties; }

    // --- Rollover ---
    // The cursor moved onto agent: see the cursor drawing pass, which calls these each frame.
    void RollOn(InputAgent* agent);
    void RollOff();
    InputAgent* GetRolloverAgent() const { return mRolloverAgent.Get(); }

    int32_t GetIndex() const { return mIndex; }
    bool IsVisible() const { return mVisible; }
    void SetVisible(bool visible) { mVisible = visible; }
    bool IsEnabled() const { return mEnabled; }
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    float GetSize() const { return mSize; }
    void SetSize(float size) { mSize = size; }
    const Color& GetColor() const { return mColor; }
    void SetColor(const Color& color) { mColor = color; }
    // The texture drawn for the cursor (a handle over the render library's texture class,
    // which this library only names).
    const Handle<K4Texture>& GetTexture() const { return mTexture; }
    void SetTexture(const HandleBase& texture) { mTexture = Handle<K4Texture>(texture); }
    Vector2 GetOffset() const { return mOffset; }
    void SetOffset(Vector2 offset) { mOffset = offset; }
    const String& GetRolledOnCallback() const { return mRolledOnCallback; }
    void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
    const String& GetRolledOffCallback() const { return mRolledOffCallback; }
    void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }

private:
    explicit Cursor(int32_t index) : mIndex(index) {}
    void ClearReferences();

    int32_t mIndex;
    InputPoint mPosition; // back-buffer pixels, viewport offset included
    bool mVisible = false;
    bool mEnabled = true;
    Handle<PropertySet> mDefaultProperties;
    Handle<PropertySet> mCurrentProperties;
    Handle<K4Texture> mTexture;
    WeakPtr<InputAgent> mRolloverAgent;
    String mRolledOnCallback;
    String mRolledOffCallback;
    float mSize = 24.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector2 mOffset{1.0f, 1.0f};
};
