// The fixture of the preference tests: real folders for "<User>/" (mapped into "<User>" and
// the master) and "<Project>/Properties/" (mapped into "<Project>"), the handle cache, the job
// scheduler and the completion queues (saves run as jobs), a platform object with fixed
// descriptions, and the engine preferences made as start-up makes them. A location that can
// cut writes short stands in for a medium that fails part-way.
#pragma once

#include "CVPlatform.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "DataStreamFile.h"
#include "Engine/Resources/Locations/ForwardingLocationDouble.h"
#include "Engine/Resources/System/ResourceSetTestSupport.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace preferences_test {

namespace fs = std::filesystem;

class FixedPlatform final : public CVPlatform {
public:
    String GetOSDescription() override { return String("Test OS"); }
    String GetCPUDescription() override { return String("Test CPU"); }
    String GetGPUDescription() override { return String("Test GPU"); }
    void GetSystemInfo(PlatformSystemInfo& info) override {
        info.mDeviceType = "desktop";
        info.mDeviceModel = "model";
        info.mDeviceName = "name";
    }
    String GetLanguageName() override { return String("french"); }
};

// A folder location whose new streams can be cut short and whose flushes and renames can fail.
class FaultyLocation final : public location_test::ForwardingLocationDouble {
public:
    using ForwardingLocationDouble::ForwardingLocationDouble;
    bool RenameResource(const Symbol& name, const String& newName) override {
        return !mbFailRename && ForwardingLocationDouble::RenameResource(name, newName);
    }
    bool FlushResource(const Symbol& name) override {
        return !mbFailFlush && ForwardingLocationDouble::FlushResource(name);
    }

    bool mbFailFlush = false;
    bool mbFailRename = false;
};

class PreferencesFixture : public resource_set_test::ResourceSetFixture {
protected:
    void SetUp() override {
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mbOwnHeap = AsyncLoadingHeap::Create();
        mbOwnCallbacks = JobCallbacks::Create();
        ResourceSetFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        CVPlatform::Destroy();
        CVPlatform::SetFactory([]() -> CVPlatform* { return new FixedPlatform(); });
        CVPlatform::Create();
        PreferenceSwitches::ResetToInitialValues();
        EnginePreferences::ClearProjectNameCache();
        GameEngine::SetExecutablePath("/opt/game/engine");
        mpUser = static_cast<ResourceConcreteLocation_Directory*>(Folder("<User>/", "user"));
        mpUserLogical = Logical("<User>", 10000);
        mpUserLogical->AddChild(Symbol("User Data"), 0, Ptr<ResourceLogicalLocation>(mpUser));
        mpProperties =
            static_cast<ResourceConcreteLocation_Directory*>(Folder("<Project>/Properties/", "project"));
        mpProject = Logical("<Project>", 100);
        mpProject->AddChild(Symbol("Project"), 0, Ptr<ResourceLogicalLocation>(mpProperties));
        ASSERT_TRUE(EnginePreferences::Create());
    }
    void TearDown() override {
        EnginePreferences::WaitForPendingSaves();
        EnginePreferences::Release();
        EnginePreferences::SetHooks(EnginePreferences::Hooks());
        CVPlatform::Destroy();
        CVPlatform::SetFactory(nullptr);
        ResourceSetFixture::TearDown();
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

    static PropertySet& Set() { return *GameEngine::GetPreferences().GetObject(); }

    // A new start of the preferences: the old set goes, a new one reads the saved file.
    void Restart() {
        EnginePreferences::WaitForPendingSaves();
        EnginePreferences::Release();
        ASSERT_TRUE(EnginePreferences::Create());
        mpUser->GetDirectory()->Refresh();
        ASSERT_TRUE(EnginePreferences::LoadUserPreferences());
    }

    // Writes set as a property file below the test folder and makes the folder see it.
    void WriteSetFile(const std::string& relative, PropertySet& set) {
        fs::create_directories((mFolder / relative).parent_path());
        Ptr<DataStream> file = DataStreamFile::Open(
            String((mFolder / relative).string().c_str()),
            DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite, DataStreamFile::kCreateAlways);
        ASSERT_TRUE(file);
        MetaStream stream;
        const bool compress = false;
        ASSERT_TRUE(stream.Attach(file, MetaStream::eMetaStream_Write, &compress));
        MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
        ASSERT_EQ(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize)(
                      &set, type, nullptr, &stream),
                  MetaOpResult_Succeed);
        stream.Close();
        RefreshFolders();
    }
    void RefreshFolders() {
        mpUser->GetDirectory()->Refresh();
        mpProperties->GetDirectory()->Refresh();
    }
    std::string FileBytes(const std::string& relative) const {
        std::ifstream in(mFolder / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ResourceConcreteLocation_Directory* mpUser = nullptr;
    ResourceLogicalLocation* mpUserLogical = nullptr;
    ResourceConcreteLocation_Directory* mpProperties = nullptr;
    ResourceLogicalLocation* mpProject = nullptr;
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
    bool mbOwnHeap = false;
    bool mbOwnCallbacks = false;
};

} // namespace preferences_test
