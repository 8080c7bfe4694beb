// The fixture of the resource-set and mounting tests: real folders under a per-test temporary
// folder, directory locations over them, logical locations, the handle cache (with the
// DirectResource class, whose bytes are the file's bytes) and the master location mounted.
// Tear-down disables and deletes every set, takes the fixture's logical locations out of the
// master, then deletes the locations after the cache, since cache records hold counted
// references to them.
#pragma once

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/ResourcePatchSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace resource_set_test {

namespace fs = std::filesystem;
using handle_test::DirectResource;

class ResourceSetFixture : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        handle_test::CacheFixture::SetUp();
        mFolder =
            fs::temp_directory_path() / ("engine_resset_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        mpMaster = ResourceCreateMasterLocation();
        mbMasterWasMounted = mpMaster->IsMounted();
        mpMaster->Mount();
    }
    void TearDown() override {
        // Whatever the test did, the sets and the locations they map keep their invariants.
        ResourcePatchSet::ValidateAll();
        ResourceLogicalLocation::ValidateAll();
        ResourceConcreteLocation::ValidateAll();
        Map<Symbol, Ptr<ResourcePatchSet>> sets;
        ResourcePatchSet::CollectAll(sets);
        for (auto& entry : sets) {
            if (entry.second->IsEnabled()) {
                entry.second->Disable(true);
            }
        }
        sets = Map<Symbol, Ptr<ResourcePatchSet>>();
        ResourcePatchSet::DestroyAll();
        ResourcePatchSet::SetPreferencesSource(nullptr);
        ResourcePatchSet::SetRefreshHooks(nullptr, nullptr);
        for (auto& [key, logical] : mMasterEntries) {
            mpMaster->RemoveChild(key, Ptr<ResourceLogicalLocation>(logical));
        }
        if (!mbMasterWasMounted) {
            mpMaster->Unmount();
        }
        handle_test::CacheFixture::TearDown();
        for (ResourceLogicalLocation* location : mMade) {
            delete location;
        }
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
    }

    // Writes a file below the test folder (making its folder).
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((mFolder / relative).parent_path());
        std::ofstream out(mFolder / relative, std::ios::binary);
        out << bytes;
    }
    // A directory location over a folder below the test folder (made on disk), owned by the
    // fixture.
    ResourceConcreteLocation* Folder(const char* name, const char* folder) {
        fs::create_directories(mFolder / folder);
        Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol(name), String((mFolder / folder).string().c_str()), false);
        Own(made.Get());
        return made.Get();
    }
    // A logical location owned by the fixture, optionally mapped into the master.
    ResourceLogicalLocation* Logical(const char* name, int32_t masterPriority = -1) {
        auto* location = new ResourceLogicalLocation(Symbol(name));
        Own(location);
        if (masterPriority >= 0) {
            mpMaster->AddChild(Symbol(name), masterPriority, Ptr<ResourceLogicalLocation>(location));
            mMasterEntries.emplace_back(Symbol(name), location);
        }
        return location;
    }
    void Own(ResourceLogicalLocation* location) {
        if (location != nullptr && std::find(mMade.begin(), mMade.end(), location) == mMade.end()) {
            mMade.push_back(location);
        }
    }
    // A named set with one mapping per {source, destination} pair.
    static ResourcePatchSet* MakeSet(const char* name, int32_t priority,
                                     std::vector<std::pair<const char*, const char*>> mappings) {
        auto* set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetPriority(priority);
        for (const auto& [source, destination] : mappings) {
            set->AddMapping(Symbol(source), Symbol(destination));
        }
        return set;
    }
    // The text of the resource that a plain name resolves to through the master.
    static std::string ResolvedBytes(const char* name) {
        Ptr<ResourceConcreteLocation> location = ResourceFindLocation(Symbol(name));
        if (!location) {
            return "<none>";
        }
        handle_test::ByteVector bytes = handle_test::ReadAllBytes(
            location->OpenResource(Symbol(name), ResourceConcreteLocation::kOpenRead, 0));
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path mFolder;
    ResourceLogicalLocation* mpMaster = nullptr;
    bool mbMasterWasMounted = false;
    std::vector<ResourceLogicalLocation*> mMade;
    std::vector<std::pair<Symbol, ResourceLogicalLocation*>> mMasterEntries;
};

} // namespace resource_set_test
