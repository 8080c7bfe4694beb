// InputMapper: binds input codes and event types to script functions. Scripts load mappers as
// resources, activate them and attach handler tables; every active mapper sees every queued
// input event once a frame and calls, for each matching mapping, either the global function
// it names or that method of each attached handler table, plus the mapping's native
// callbacks.
//
// The class also owns the engine's input state (static): the event queue that all input
// reaches through QueueEvent, the held-input map, the agent under the cursor and the lists of
// active and pending mappers, which Update walks once a frame.
//
// Invariants: a mapper is in at most one of the two lists, and in one exactly while its
// active flag is set (pending until the next update, then active). A mapping's cached script
// reference belongs to that mapping alone: copies start without it and without native
// callbacks, so no two mappings ever release the same reference or delegates.
//
// Lifetime: a mapper is owned by its resource record (or by whoever made it); destroying it
// deactivates it first. Handlers may activate, deactivate, edit and queue freely while the
// mapper dispatches; they must not destroy a mapper that is dispatching (its resource is
// locked for the call for that reason). Threads: main thread only.
#pragma once

#include "Containers/Templates/DArray.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "Input/InputAgent.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ElementDescriptions.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class HandleObjectInfo;

class InputMapper {
public:
    // One queued input event.
    struct RawEvent {
        int32_t mKey = 0;  // input code (never a platform code once queued)
        int32_t mType = 0; // 0 pressed, 1 released
        float mX = 0.0f;   // position fraction, stick x or trigger value
        float mY = 0.0f;   // position fraction or stick y
        int32_t mController = -1;
        // When not empty, only these mappers receive the event. Compared, never dereferenced.
        DArray<InputMapper*> mIMAPFilter;
        WeakPtr<InputAgent> mpAgent;

        // Describes the plain members and the filter (the agent is run-time state).
        static void DescribeMeta(MetaClassBuilder<RawEvent>& meta);
    };

    // One binding of an input code and event type to a script function and native callbacks.
    struct EventMapping {
        int32_t mInputCode = 0;
        // 0 pressed, 1 released, 3 either; any other value matches only that exact type.
        int32_t mEvent = 0;
        String mScriptFunction;
        int32_t mControllerIndexOverride = -1;
        // Registry reference to the global found for mScriptFunction; 0: not looked up.
        int32_t mScriptRef = 0;
        Callbacks mNativeCallbacks;

        EventMapping() = default;
        // Copies the stored fields only: the copy has no cached reference and no callbacks.
        EventMapping(const EventMapping& other);
        EventMapping& operator=(const EventMapping& other);
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(EventMapping&& other) noexcept;
        // Releases the cached reference; the ring deletes its delegates.
        ~EventMapping();

        // Releases the cached script reference (when not 0) and sets it to 0.
        void ReleaseScriptRef();
        // Whether this mapping takes an event of that code and type.
        bool Matches(int32_t code, int32_t type) const;

        // The stored members: mInputCode, mEvent, mScriptFunction, mControllerIndexOverride.
        static void DescribeMeta(MetaClassBuilder<EventMapping>& meta);
    };

    InputMapper() = default;
    // Copies the name and the mappings (as EventMapping's copy does); the copy is inactive,
    // without handlers and without a resource.
    InputMapper(const InputMapper& other);
    InputMapper& operator=(const InputMapper& other);
    ~InputMapper();

    // --- Activation and handlers ---
    void SetActive(bool on);
    // True from activation on, also while the mapper still waits in the pending list.
    bool IsActive() const { return mActive; }
    // Inserts a handler-table reference; the first handler activates the mapper.
    void AddHandler(int32_t reference);
    // Removes a handler-table reference; removing the last deactivates the mapper.
    void RemoveHandler(int32_t reference);
    const std::set<int32_t>& GetHandlers() const { return mHandlers; }

    // --- Mappings (an index out of range changes nothing) ---
    int32_t AddEvent(int32_t code, int32_t type, const String& function, int32_t controllerOverride);
    int32_t AddEventCallback(int32_t code, int32_t type, std::unique_ptr<FunctionBase> callback,
                             int32_t controllerOverride);
    void AddNativeCallback(int32_t index, std::unique_ptr<FunctionBase> callback);
    void DeleteEvent(int32_t index);
    void SetInput(int32_t index, int32_t code);
    void SetEvent(int32_t index, int32_t type);
    void SetControllerOverride(int32_t index, int32_t value);
    // Stores text cut before its last "(" as the function name and forgets the cached reference.
    void SetCallback(int32_t index, const String& text);
    // As SetCallback, but takes reference as the cached reference.
    void SetCallbackReference(int32_t index, const String& text, int32_t reference);
    void Clear();
    int32_t GetEventCount() const { return mMappedEvents.GetSize(); }
    const DCArray<EventMapping>& GetMappedEvents() const { return mMappedEvents; }
    // The mapping at index, or null.
    const EventMapping* GetEvent(int32_t index) const;

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }

    // The resource record that holds this mapper (not counted); null when it has none.
    HandleObjectInfo* GetResourceInfo() const { return mpResourceInfo; }
    void SetResourceInfo(HandleObjectInfo* info) { mpResourceInfo = info; }

    // Delivers one event to this mapper's matching mappings.
    void HandleEvent(const RawEvent& event);

    // The "imap" resource: mName then mMappedEvents, read and written by the default
    // serializer; the resource name becomes mName, and adding to the cache records the
    // resource's HandleObjectInfo.
    static void DescribeMeta(MetaClassBuilder<InputMapper>& meta);

    // --- The engine's input state ---
    // Queues an event; a platform code (bit 0x1000) is replaced by its translations. Dropped
    // while input is disabled. target, when given, is the only mapper the event reaches.
    static void QueueEvent(int32_t code, int32_t type, float x, float y, InputAgent* agent,
                           int32_t controller, InputMapper* target = nullptr);
    // The frame's input update: cursors, activation, rollover, dispatch; empties the queue.
    static void Update();
    static bool IsKeyPressed(int32_t code);
    // Validating builds: both mapper lists are linked both ways, each mapper on the list its
    // kind names and marked active, at most one list holding it. Main thread.
    static void ValidateLists();
    // The position stored for a held code; (0, 0) when not held.
    static Vector2 GetKeyValue(int32_t code);
    static void SetInputEnabled(bool enabled);
    static bool IsInputEnabled();
    // Deactivates every mapper, empties the held-input map and forgets the rollover agent.
    static void Shutdown();
    // Empties every listed mapper's handler set without deactivating it (script tear-down).
    static void ClearAllHandlers();
    // Forgets the agent under the cursor without queuing events.
    static void ClearRolloverAgent();
    // Deactivates the head of the active list until the list is empty.
    static void DeactivateAll();
    // The active list, head to tail (pending mappers are not in it).
    static std::vector<InputMapper*> GetActiveMappers();
    // The events waiting for the next update.
    static const std::vector<RawEvent>& GetQueuedEvents();

private:
    enum class ListKind : uint8_t { eNone, eActive, ePending };
    struct MapperList;
    static MapperList& ActiveList();
    static MapperList& PendingList();
    void Unlink();
    void AppendTo(ListKind kind);
    void ReleaseAllScriptRefs();
    EventMapping* MappingAt(int32_t index);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);

    InputMapper* mpPrev = nullptr;
    InputMapper* mpNext = nullptr;
    ListKind mList = ListKind::eNone;
    std::set<int32_t> mHandlers;
    String mName;
    DCArray<EventMapping> mMappedEvents;
    bool mActive = false;
    HandleObjectInfo* mpResourceInfo = nullptr;
};

// InputMapper's own name is given with the other pointer elements (ElementDescriptions.h).
ENGINE_TYPE_NAME(InputMapper::EventMapping);
ENGINE_TYPE_NAME(InputMapper::RawEvent);
