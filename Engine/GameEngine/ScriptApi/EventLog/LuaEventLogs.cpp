// The event-log script functions: events written into the engine's event logs, named logs
// that store closed events in an event storage, queries and pruning of such storages, session
// logs in the user folder, and the session-log upload switches (plain state: nothing uploads).
// Each reads its arguments, calls the event-log subsystem and converts what it returns into
// Lua values; none keeps state of its own.
//
// Log names are one safe component (letters, digits, "_", "-", ".", not starting with ".", at
// most 64 bytes): a name that is not makes no log, since a log's name becomes a resource
// address and, for session logs, a file name in the user folder.
//
// FlushPerformanceMonitor belongs to the performance monitor and is registered with it.
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStorageIterator.h"
#include "GameEngine/EventLog/SessionEventLog.h"
#include "GameEngine/EventLog/SessionEventLogManager.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceAddress.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Gives Lua scripts access to event logs found by name and to event storages passed as resources.
// The named-log functions look their log up in EventLogStoreRegistry on each call, while the query
// and delete functions skip the registry and work on the EventStorage in their first argument.
// Events are built through static EventLog calls that run in the order begin, add data, end.
// Arguments live on the Lua stack, so whatever a function needs from them is read before
// args.Clear, and results are pushed after it.
constexpr int32_t kEventLevel = 10;
// A wanted value of any kind in a query filter.
constexpr int8_t kAnyValueLevel = -1;
// Passed to Symbol as a ready-made hash, where the neighbouring "Time" key is hashed from its
// text.
constexpr uint64_t kAverageFrameDeltaEventKey = 0x1E32EF593A270D86ull;
// The highest 32-bit id. It serves as the open upper end of a delete range, and it is the one id
// that has no successor.
constexpr uint32_t kLastEventId = 0xFFFFFFFFu;

using TagSet = EventLogStoreRegistry::TagSet;

// The values of the table at index as tag Symbols (keys ignored, duplicates collapse); an
// argument that is not a table gives no tags.
TagSet ReadTags(lua_State* state, int index) {
    // The index has to be counted from the bottom of the stack, as the callers' 2 and 3 are: the
    // walk pushes a key and a value, which would shift what a negative index means.
    TagSet tags;
    if (lua_type(state, index) != LUA_TTABLE) {
        return tags;
    }
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        tags.insert(Symbol(ScriptArguments::TextAt(state, -1)));
        // Drops the value but leaves the key, which lua_next needs to find the following pair.
        lua_pop(state, 1);
    }
    return tags;
}

// A wanted or added value: a number as a real of level 10, anything else as a Symbol.
EventValue ReadValue(lua_State* state, int index) {
    // The test is on the Lua type, not on whether the text looks numeric: 5 becomes a real, while
    // the string "5" becomes a Symbol.
    if (lua_type(state, index) == LUA_TNUMBER) {
        return EventValue::MakeReal(lua_tonumber(state, index), kEventLevel);
    }
    return EventValue::MakeSymbol(ScriptManager::ToSymbol(state, index), kEventLevel);
}

// Adds to the event that EventLog currently has open, so it belongs between BeginEvent and
// EndEvent. It splits numbers from other values the same way as ReadValue, so a stored value and a
// later query for it take the same kind. The two branches also use different modes: numbers go in
// with eEventDataAdd, Symbols with eEventDataAppend.
void AddValue(const Symbol& key, lua_State* state, int index) {
    if (lua_type(state, index) == LUA_TNUMBER) {
        EventLog::AddDataFloat(key, lua_tonumber(state, index), kEventLevel, eEventDataAdd);
    } else {
        EventLog::AddDataSymbol(key, ScriptManager::ToSymbol(state, index), kEventLevel, eEventDataAppend);
    }
}

// The storage a resource argument names, loaded on demand; null when it is none or cannot load.
EventStorage* LoadedStorage(const HandleBase& handle) {
    // The exact type comparison is what makes the static_cast below valid. GetLastEventLogEvent
    // depends on it, since it accepts a resource of any type.
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<EventStorage>()) {
        return nullptr;
    }
    return static_cast<EventStorage*>(handle.GetObject());
}

// Folds "no registry" and "no such log" into one null, so callers have a single case to test.
EventLog_Store* FindLog(const String& name) {
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    return registry != nullptr ? registry->Find(name) : nullptr;
}

// A stored value as Lua sees it: a Symbol, a number, or nil for an unknown type.
void PushValue(lua_State* state, const EventValue& value) {
    // Each branch pushes exactly one value, which the lua_setfield after each call consumes. For
    // an unknown type that value is nil, so the finished row has no "data" field at all.
    switch (value.mType) {
    case eEventValue_Symbol:
        ScriptManager::PushSymbol(state, value.GetSymbol());
        break;
    case eEventValue_Int:
        lua_pushnumber(state, static_cast<lua_Number>(value.GetInt()));
        break;
    case eEventValue_Real:
        lua_pushnumber(state, static_cast<lua_Number>(value.GetReal()));
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

// Appends {id = id, tag = tag, data = value} to the table on top at index.
void AppendRow(lua_State* state, lua_Integer index, uint32_t id, const Symbol& tag, const EventValue& value) {
    // With a field value on top, the new row sits at -2. Once the fields are set, the row itself
    // is on top and the caller's table is at -2, where lua_rawseti stores the row and pops it. The
    // stack ends as it began, after using two extra slots at its deepest.
    lua_createtable(state, 0, 3);
    lua_pushnumber(state, static_cast<lua_Number>(id));
    lua_setfield(state, -2, "id");
    ScriptManager::PushSymbol(state, tag);
    lua_setfield(state, -2, "tag");
    PushValue(state, value);
    lua_setfield(state, -2, "data");
    lua_rawseti(state, -2, index);
}

// The first value of event under tag equal to wanted.
bool HoldsValue(const EventLoggerEvent& event, const Symbol& tag, const EventValue& wanted) {
    const EventKeyGroup* group = event.FindGroup(tag);
    return group != nullptr && group->FindValue(wanted) != nullptr;
}

// ----------------------------------------------------------------------- Named logs

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogCreate, "stOn") {
    const String name = args.Text(1);
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    // A name already in use leaves the existing log, its storage and its tags untouched. The
    // script gets no result in any of these cases and can ask EventLogActive whether the log
    // exists.
    if (registry == nullptr || registry->Find(name) != nullptr || !SessionEventLog::IsSafeName(name)) {
        args.Clear();
        return 0;
    }
    const TagSet tags = ReadTags(args.State(), 2);
    Handle<EventStorage> storage;
    // The number of arguments picks the storage: with one or two, a new one is made; with three or
    // more, the third must name an existing one.
    if (args.Count() < 3) {
        // A new storage that lives only in the memory cache.
        auto* made = new EventStorage();
        String resourceName = name;
        resourceName.SetExtension(EventStorage::kExtension);
        made->SetName(resourceName);
        ResourceAddress address;
        // The cache scheme gives the new storage an address under the log's name, so the handle
        // refers to it like any other resource.
        address.InitFromStringWithMode(resourceName, eResourceScheme_CVCache);
        storage.SetObjectInfo(
            HandleObjectCache::AddCachedObject(address, made, GetMetaClassDescription<EventStorage>())
                .GetHandleObjectInfo());
    } else {
        storage.SetObjectInfo(
            args.Resource(3, GetMetaClassDescription<EventStorage>()).GetHandleObjectInfo());
        // The page size is set on the storage object itself, so it also holds for anything else
        // using that storage. It is not read when the storage is newly made.
        if (args.Count() >= 4) {
            if (EventStorage* loaded = LoadedStorage(storage)) {
                loaded->SetPageSize(args.Int(4));
            }
        }
    }
    args.Clear();
    // Covers both paths: a resource that is empty, of another type or not loadable registers no
    // log. The single tag table fills both of Add's tag sets, whereas EventLogAddTags takes two
    // separate tables.
    if (LoadedStorage(storage) != nullptr) {
        registry->Add(name, storage, tags, tags);
    }
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogAddTags, "stt") {
    if (EventLog_Store* log = FindLog(args.Text(1))) {
        const TagSet events = ReadTags(args.State(), 2);
        const TagSet keys = ReadTags(args.State(), 3);
        log->IncludeTags(events, keys);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogRemove, "s") {
    const String name = args.Text(1);
    args.Clear();
    if (EventLogStoreRegistry* registry = EventLogStoreRegistry::Get()) {
        registry->Remove(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogActive, "s") {
    const bool active = FindLog(args.Text(1)) != nullptr;
    args.Clear();
    return args.PushBool(active);
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogIsPaused, "s") {
    EventLog_Store* log = FindLog(args.Text(1));
    args.Clear();
    // False also stands for a log that does not exist; EventLogActive tells the two cases apart.
    return args.PushBool(log != nullptr && log->IsPaused());
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogSetPaused, "sb") {
    EventLog_Store* log = FindLog(args.Text(1));
    const bool paused = args.Bool(2);
    args.Clear();
    if (log != nullptr) {
        log->SetPaused(paused);
    }
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, ForceEventLogFlushPage, "s") {
    EventLog_Store* log = FindLog(args.Text(1));
    args.Clear();
    if (log != nullptr) {
        // A log may be registered while its storage is not available, in which case there is
        // nothing to flush.
        if (EventStorage* storage = log->GetLoadedStorage()) {
            storage->ForceFlush();
        }
    }
    return 0;
}

// ----------------------------------------------------------------------- Session logs

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogGetActiveSessionLogName, "") {
    const String name = SessionEventLog::MakeLogName(String("session"));
    args.Clear();
    // The name is composed first and then looked up, so nil means that no log is registered under
    // the current session name. GetSessionEventLogName only composes a name and makes no such
    // check.
    return FindLog(name) != nullptr ? args.PushText(name) : args.PushNil();
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, GetSessionEventLogName, "s") {
    const String name = SessionEventLog::MakeLogName(args.Text(1));
    args.Clear();
    return args.PushText(name);
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, CreateSessionEventLog, "stt") {
    const String name = args.Text(1);
    const TagSet events = ReadTags(args.State(), 2);
    const TagSet keys = ReadTags(args.State(), 3);
    args.Clear();
    return args.PushBool(SessionEventLog::Create(name, events, keys));
}

// ----------------------------------------------------------------------- Events

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogBeginEvent, "") {
    args.Clear();
    // The recorded position is this C++ line, not the script's, so events begun here all carry the
    // same one. The event stays open for EventLogAddData until the script calls EventLogEndEvent.
    EventLog::BeginEvent(__FILE__, __LINE__);
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogEndEvent, "") {
    args.Clear();
    EventLog::EndEvent();
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, EventLogAddData, "sa") {
    const Symbol key(args.Text(1));
    AddValue(key, args.State(), 2);
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, CreateEventLogEvent, "sab") {
    const Symbol key(args.Text(1));
    const bool timing = args.Count() >= 3 && args.Bool(3);
    // Does in one call what EventLogBeginEvent, EventLogAddData and EventLogEndEvent do
    // separately. The optional timing values go in ahead of the script's own value.
    EventLog::BeginEvent(__FILE__, __LINE__);
    if (timing) {
        EventLog::AddDataFloat(Symbol("Time"), GameEngine::GetTotalGameTime(), kEventLevel, eEventDataAdd);
        EventLog::AddDataFloat(Symbol(kAverageFrameDeltaEventKey), GameEngine::GetAverageFrameTime(),
                               kEventLevel, eEventDataAdd);
    }
    AddValue(key, args.State(), 2);
    EventLog::EndEvent();
    args.Clear();
    return 0;
}

// ----------------------------------------------------------------------- Stored events

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, QueryEventLog, "Ot") {
    lua_State* state = args.State();
    // Tag ascending by hash; entries of one tag in the order given.
    std::multimap<uint64_t, EventValue> filter;
    if (lua_type(state, 2) == LUA_TTABLE) {
        lua_pushnil(state);
        while (lua_next(state, 2) != 0) {
            Symbol tag;
            // A level of -1 marks "no data wanted", so the entry matches whatever is stored under
            // its tag. A "data" field replaces the whole value with one of level 10, which clears
            // the mark.
            EventValue wanted = EventValue::MakeSymbol(Symbol(), 0);
            wanted.mLevel = kAnyValueLevel;
            if (lua_type(state, -1) == LUA_TTABLE) {
                const int entry = lua_gettop(state);
                lua_pushnil(state);
                while (lua_next(state, entry) != 0) {
                    // Only string keys are read as text. Turning a number key into a string in
                    // place would make lua_next lose its position in the table.
                    if (lua_type(state, -2) == LUA_TSTRING) {
                        const String field = ScriptArguments::TextAt(state, -2);
                        if (field == "tag") {
                            tag = ScriptManager::ToSymbol(state, -1);
                        } else if (field == "data") {
                            wanted = ReadValue(state, -1);
                        }
                    }
                    lua_pop(state, 1);
                }
            }
            // Reached for each element of the filter table, even one that is not a table or names
            // no tag; such an element keeps the default Symbol as its tag.
            filter.emplace(tag.GetCRC(), wanted);
            lua_pop(state, 1);
        }
    }
    EventStorage* storage = LoadedStorage(args.Resource(1, GetMetaClassDescription<EventStorage>()));
    args.Clear();
    lua_createtable(state, 0, 0);
    if (storage == nullptr || filter.empty()) {
        return 1;
    }
    lua_Integer row = 0;
    EventStorageIterator at;
    for (storage->Begin(at); at.IsValid(); at.Next()) {
        const EventLoggerEvent& event = *at.GetEvent();
        // Filter entries are alternatives, and each adds its own rows. With the filter {tag="A"}
        // and {tag="A", data=5}, an event holding 5 and 7 under A gives both values for the first
        // entry and 5 again for the second: three rows, one of them a repeat.
        for (const auto& [tagHash, wanted] : filter) {
            const EventKeyGroup* group = event.FindGroup(Symbol(tagHash));
            if (group == nullptr) {
                continue;
            }
            for (const EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
                if (wanted.mLevel == kAnyValueLevel || value->Equals(wanted)) {
                    // If Lua cannot grow its stack, the script receives the rows gathered so far
                    // instead of an error.
                    if (!lua_checkstack(state, 4)) {
                        return 1;
                    }
                    AppendRow(state, ++row, event.mEventID, group->mKey, *value);
                }
            }
        }
    }
    return 1;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, GetLastEventLogEvent, "O") {
    EventStorage* storage = LoadedStorage(args.AnyResource(1));
    args.Clear();
    if (storage == nullptr) {
        return args.PushNil();
    }
    EventStorageIterator at;
    storage->Last(at);
    // A storage without a last event gives nil, the same answer as a storage that cannot be
    // loaded.
    if (!at.IsValid()) {
        return args.PushNil();
    }
    lua_State* state = args.State();
    const EventLoggerEvent& event = *at.GetEvent();
    lua_createtable(state, 0, 2);
    lua_pushnumber(state, static_cast<lua_Number>(event.mEventID));
    lua_setfield(state, -2, "id");
    lua_createtable(state, 0, 0);
    // The index runs on across groups, so the values form one flat list: two under A and one under
    // B become entries 1, 2 and 3, each carrying its own tag.
    lua_Integer index = 0;
    for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
        for (const EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
            if (!lua_checkstack(state, 4)) {
                break;
            }
            lua_createtable(state, 0, 2);
            ScriptManager::PushSymbol(state, group->mKey);
            lua_setfield(state, -2, "tag");
            PushValue(state, *value);
            lua_setfield(state, -2, "data");
            lua_rawseti(state, -2, ++index);
        }
    }
    lua_setfield(state, -2, "data");
    return 1;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, DeleteEventsInRange, "Onn") {
    EventStorage* storage = LoadedStorage(args.Resource(1, GetMetaClassDescription<EventStorage>()));
    const uint32_t first = static_cast<uint32_t>(args.Int64(2));
    // Leaving out the third argument and passing -1 mean the same: delete from the first id up to
    // the highest one.
    const int64_t lastArgument = args.Has(3) ? args.Int64(3) : -1;
    const uint32_t last = lastArgument == -1 ? kLastEventId : static_cast<uint32_t>(lastArgument);
    args.Clear();
    if (storage != nullptr) {
        storage->DeleteRange(first, last);
    }
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, DeleteAllEventsAfterEvent, "Okab") {
    EventStorage* storage = LoadedStorage(args.Resource(1, GetMetaClassDescription<EventStorage>()));
    const Symbol tag = args.Key(2);
    const EventValue marker = ReadValue(args.State(), 3);
    const bool inclusive = args.Count() >= 4 && args.Bool(4);
    args.Clear();
    if (storage == nullptr) {
        return 0;
    }
    uint32_t markerId = 0;
    bool found = false;
    {
        // The scan runs forward from the beginning, so the first matching event becomes the marker
        // even if later ones match too. The block ends the iterator's life before DeleteRange
        // changes the storage.
        EventStorageIterator at;
        for (storage->Begin(at); at.IsValid(); at.Next()) {
            if (HoldsValue(*at.GetEvent(), tag, marker)) {
                markerId = at.GetEvent()->mEventID;
                found = true;
                break;
            }
        }
    }
    // Without a marker event nothing is deleted.
    if (!found || (!inclusive && markerId == kLastEventId)) {
        // The id test guards the addition below: one past 0xFFFFFFFF wraps to 0, and the range
        // would then cover the whole storage. Nothing can follow that id anyway.
        return 0;
    }
    // With the marker at id 41, an inclusive call deletes from 41 onwards, and any other call
    // keeps 41 and starts at 42.
    storage->DeleteRange(inclusive ? markerId : markerId + 1, kLastEventId);
    return 0;
}

// ----------------------------------------------------------------------- Upload state

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, RegisterEventLogForUpload, "s") {
    const String name = args.Text(1);
    args.Clear();
    SessionEventLogManager* manager = SessionEventLogManager::Get();
    // Without a manager the answer is true and the name goes nowhere, unlike ProcessLogs, which
    // answers false in that case.
    return args.PushBool(manager == nullptr || manager->RegisterLogForUpload(name));
}

// Shared by two script functions that differ only in name. Without a manager the switch is
// dropped, not remembered for later.
void SetUploadEnabled(const ScriptArguments& args) {
    const bool enabled = args.Bool(1);
    args.Clear();
    if (SessionEventLogManager* manager = SessionEventLogManager::Get()) {
        manager->SetUploadEnabled(enabled);
    }
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, SessionLogUploadSetEnabled, "b") {
    SetUploadEnabled(args);
    return 0;
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, SetEventLogUploadEnable, "b") {
    SetUploadEnabled(args);
    return 0;
}

// The flag that scripts may pass is cleared unread, so it has no influence on the processing.
int ProcessLogs(const ScriptArguments& args) {
    args.Clear();
    SessionEventLogManager* manager = SessionEventLogManager::Get();
    return args.PushBool(manager != nullptr && manager->ProcessLogs());
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, SessionLogProcess, "b") {
    return ProcessLogs(args);
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, ProcessLogsForUpload, "b") {
    return ProcessLogs(args);
}

ENGINE_SCRIPT_API(EventLogsAndSessionLogs, UploadEventLogResource, "") {
    args.Clear();
    // A fixed answer: the resource argument is never looked at.
    return args.PushBool(false);
}

// Its arguments come back: the stack is not cleared.
ENGINE_SCRIPT_API(EventLogsAndSessionLogs, UploadEventLog, "") {
    return args.Count();
}

} // namespace
