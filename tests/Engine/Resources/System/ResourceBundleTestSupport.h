// The fixture of the bundle tests: the handle cache with its in-memory location
// "<HandleTest>/", the job services a background write needs (the scheduler and the main
// callback queue), and helpers that make a bundle in the cache, save it and drain its write.
// Tear-down clears the save-load manager's bundles, waits for pending writes, tears the
// cache down and then deletes the bundle locations, which cache records held.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include <gtest/gtest.h>

#include <string>

namespace bundle_test {

using handle_test::ByteVector;
using handle_test::TestResource;

class BundleFixture : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        handle_test::CacheFixture::SetUp();
        ResourceBundle::RegisterTypes();
        mpBundleType = GetMetaClassDescription<ResourceBundle>();
        mpTestType = GetMetaClassDescription<TestResource>();
    }
    void TearDown() override {
        ResourceBundle::SetSourceBundle(HandleBase());
        ResourceBundle::SetPendingBundle(HandleBase());
        ResourceBundle::WaitForAllPendingJobs();
        ResourceBundle::SetWriteHooks(nullptr, nullptr);
        ResourceBundle::SetWriteRetryHook(nullptr);
        handle_test::CacheFixture::TearDown();
        ResourceConcreteLocation_Bundle::DestroyAll();
        EXPECT_EQ(ResourceBundle::GetLiveCount(), 0);
        if (mbOwnCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnHeap) {
            AsyncLoadingHeap::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    ResourceAddress AddressOf(const char* name) { return Location().GetAddress().MakeChild(Symbol(name)); }

    // A new empty bundle entered in the cache under name in the fixture's location (which
    // lists the name, empty, so that it can be written there).
    HandleBase NewBundle(const char* name) {
        Location().Put(name, {});
        return HandleObjectCache::AddCachedObject(AddressOf(name), new ResourceBundle(), mpBundleType);
    }
    // The cache's handle of a bundle file in the fixture's location (loaded on first use).
    HandleBase BundleHandle(const char* name) {
        HandleBase handle;
        handle.SetObjectFromAddress(AddressOf(name), mpBundleType);
        return handle;
    }
    static ResourceBundle* BundleOf(const HandleBase& handle) {
        return static_cast<ResourceBundle*>(handle.GetObject());
    }
    // Adds a TestResource member made in memory.
    static void AddTestMember(ResourceBundle& bundle, const char* name, int32_t value, const char* text) {
        HandleBase member = bundle.CreateResource(String(name), GetMetaClassDescription<TestResource>());
        ASSERT_FALSE(member.IsEmpty()) << name;
        auto* object = static_cast<TestResource*>(member.GetObject());
        ASSERT_NE(object, nullptr);
        object->mValue = value;
        object->mText = String(text);
    }
    // Saves the bundle where its record says and waits for the background write.
    static bool SaveAndWait(const HandleBase& handle) {
        if (!handle.Save()) {
            return false;
        }
        ResourceBundle* bundle = BundleOf(handle);
        bundle->WaitForPendingJob();
        return bundle->LastWriteSucceeded();
    }

    MetaClassDescription* mpBundleType = nullptr;
    MetaClassDescription* mpTestType = nullptr;

private:
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;
};

} // namespace bundle_test
