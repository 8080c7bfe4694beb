// The fixture of the event store tests: a real "<User>/" folder (from the preference tests'
// fixture, with the handle cache, the job scheduler and the completion queues), the session
// log disk limits, and helpers that make stores in the user folder, events to store and wait
// for saves.
#pragma once

#include "Engine/GameEngine/Application/EnginePreferencesTestSupport.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStoragePage.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace event_storage_test {

namespace fs = std::filesystem;

class EventStorageFixture : public preferences_test::PreferencesFixture {
protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        SessionLogDiskLimits::Create();
        PreferenceBoundValues::Get().mSessionEventLogSwitch.Adopt(true);
    }
    void TearDown() override {
        SessionLogDiskLimits::Destroy();
        PreferenceBoundValues::Get().mSessionEventLogSwitch.Adopt(true);
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            callbacks->RunPending(JobCallbacks::kMainQueue);
        }
        PreferencesFixture::TearDown();
    }

    static SessionLogDiskLimits& Limits() { return *SessionLogDiskLimits::Get(); }

    // A new store entered into the cache in "<User>/" under name; its file is created empty,
    // as a session log's is, and written by its first save.
    Handle<EventStorage> MakeStore(const char* name, int32_t pageSize = 0, bool tracked = false) {
        EXPECT_TRUE(mpUser->CreateResource(String(name), ResourceConcreteLocation::kOpenWrite));
        auto* store = new EventStorage();
        store->SetName(String(name));
        store->SetPageSize(pageSize);
        store->mTracked = tracked ? 1 : 0;
        Handle<EventStorage> handle;
        handle.SetObjectInfo(HandleObjectCache::AddCachedObject(mpUser->GetAddress().MakeChild(Symbol(name)),
                                                                store,
                                                                GetMetaClassDescription<EventStorage>())
                                 .GetHandleObjectInfo());
        return handle;
    }

    // An event of process id id with one integer under kValueKey, made in mHeap.
    EventLoggerEvent& MakeEvent(uint32_t id, int64_t value = 0) {
        EventLoggerEvent* event = EventLoggerEvent::Create(mHeap);
        event->mEventID = id;
        event->AddValue(kValueKey, EventValue::MakeInt(value, 10), eEventDataAppend);
        return *event;
    }

    // Stores events with process ids first .. last, one value each.
    void AddEvents(EventStorage& store, uint32_t first, uint32_t last) {
        for (uint32_t id = first; id <= last; ++id) {
            store.AddEvent(mFilter, MakeEvent(id, id));
            store.ForgetOpenId(MakeEvent(id));
        }
        mHeap.Reset();
    }

    // Waits for the store's save and every loaded page's save, then runs their completions.
    static void Settle(EventStorage& store) {
        store.WaitForSave();
        for (EventStorage::PageEntry& entry : store.mPages) {
            if (entry.mhPage.IsLoaded()) {
                if (EventStoragePage* page = entry.mhPage.GetObject()) {
                    JobCallbacks::Get()->WaitIfSet(page->mpSaveJob, JobCallbacks::kMainQueue);
                }
            }
        }
        JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
    }

    bool UserFileExists(const std::string& name) const { return fs::exists(mFolder / "user" / name); }
    void WriteUserFile(const std::string& name, const std::string& bytes) {
        WriteFile("user/" + name, bytes);
        mpUser->GetDirectory()->Refresh();
    }

    const Symbol kValueKey{"Value"};
    EventFilter mFilter;
    LinearHeap mHeap{4096};
};

} // namespace event_storage_test
