/*
 * Creates session logs in the user folder and registers them as event log stores. Create checks
 * the run and the name, writes a new storage file if none exists, then loads the storage by its
 * address, whether the file is new or old, and registers it under the log name. Calling it again
 * for a registered log succeeds without registering it or writing its first event a second time.
 * Update hands the frame's step to the disk limits.
 */
#include "GameEngine/EventLog/SessionEventLog.h"

#include "GameEngine/Application/EngineCommands.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <new>

namespace SessionEventLog {

namespace {

const Symbol& TimeOnBootKey() {
    static const Symbol key("Time On Boot");
    return key;
}

} // namespace

// The empty test comes first so that name[0] is read only when there is a character. Refusing a
// leading dot rules out "." and "..", and the character test below rules out path separators;
// "a.b" passes.
bool IsSafeName(const String& name) {
    if (name.empty() || name.length() > kMaxNameLength || name[0] == '.') {
        return false;
    }
    for (uint64_t at = 0; at < name.length(); ++at) {
        const char c = name[at];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// With session id 1700 and the name "chat" this gives "1700_chat". The cast matches the argument
// to %llu whatever integer type the id has.
String MakeLogName(const String& name) {
    return String::Format("%llu_",
                          static_cast<unsigned long long>(EventStorage::GetSessionIdForNewObjects())) +
           name;
}

bool Create(const String& name, const EventLogStoreRegistry::TagSet& eventTags,
            const EventLogStoreRegistry::TagSet& keyTags) {
    // Session logs exist only in runs without a command line.
    if (EngineRun::IsRunningFromCommandLine() || !IsSafeName(name)) {
        return false;
    }
    EventLogStoreRegistry* registry = EventLogStoreRegistry::Get();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol("<User>/"));
    if (registry == nullptr || !user) {
        return false;
    }
    const String logName = MakeLogName(name);
    const String fileName = logName + "." + EventStorage::kExtension;
    const Symbol fileSymbol(fileName);
    const ResourceAddress address = user->GetAddress().MakeChild(fileSymbol);
    MetaClassDescription* type = GetMetaClassDescription<EventStorage>();

    // An existing file is left as it is and loaded further down, so its stored events are kept.
    if (!user->HasResource(fileSymbol)) {
        Ptr<DataStream> created = user->CreateResource(fileName, ResourceConcreteLocation::kOpenWrite);
        if (created) {
            // If the allocation fails, the steps below are skipped, and the load by address
            // decides whether Create succeeds.
            auto* storage = new (std::nothrow) EventStorage();
            if (storage != nullptr) {
                storage->mTracked = 1;
                // Tracking, page size and name are set before the save, so that the first file
                // written already reflects them.
                storage->SetPageSize(kSessionPageSize);
                String resourceName = fileName;
                Meta::PerformOperation(storage, type, nullptr, MetaOperation_SetObjectName, &resourceName);
                // The stream opened for writing is let go before Save writes to the same resource.
                created = nullptr;
                HandleBase handle = HandleObjectCache::AddCachedObject(address, storage, type);
                handle.Save();
            }
        }
    }

    // The log's storage is the file in the user folder, never a resource of that name found
    // elsewhere on the search path.
    Handle<EventStorage> storage;
    storage.SetObjectFromAddress(address, type);
    if (storage.GetObject() == nullptr) {
        return false;
    }
    // Tags passed for a log that is already registered are ignored: the store keeps those of its
    // first registration.
    if (registry->Find(logName) == nullptr) {
        registry->Add(logName, storage, eventTags, keyTags);
        EventLogStoreRegistry::TagSet timeOnBoot;
        timeOnBoot.insert(TimeOnBootKey());
        // The boot-time tag is included before the event below is written, so the new store has it
        // in place when that event arrives.
        registry->Find(logName)->IncludeTags(timeOnBoot, timeOnBoot);
        EventLog::BeginEvent(__FILE__, __LINE__);
        EventLog::AddDataInt64(TimeOnBootKey(),
                               static_cast<int64_t>(EventStorage::GetSessionIdForNewObjects()), 10,
                               eEventDataAdd);
        EventLog::EndEvent();
    }
    return true;
}

// Does nothing while the disk limits don't exist, so it may be called before their creation or
// after their destruction.
void Update() {
    if (SessionLogDiskLimits* limits = SessionLogDiskLimits::Get()) {
        limits->Update();
    }
}

} // namespace SessionEventLog
