// ResourceConcreteLocation: registration by name and address, the search path over the
// registered locations, counting without deletion, the base enumerations and CreateResource.

#include "Resources/Locations/ResourceConcreteLocation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// A location holding a fixed set of names, with an address of our choosing.
class FakeLocation final : public ResourceConcreteLocation {
public:
    // The list argument selects where the location is registered: 1 is the list that FindByAddress
    // searches, 0 keeps it out of there. The base constructor runs before mAddress is set, so the
    // address can be asked for only after construction.
    FakeLocation(const char* name, ResourceAddress address, std::set<uint64_t> held = {}, int32_t list = 1)
        : ResourceConcreteLocation(Symbol(name), list), mAddress(address), mHeld(std::move(held)) {}

    // Adds to the set without clearing it, so several locations can fill one set in turn. A null
    // pattern accepts every name.
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override {
        for (const auto& [crc, text] : mTexts) {
            if (pattern == nullptr || pattern->MatchesWildcard(text.c_str())) {
                symbols.insert(Symbol(crc));
            }
        }
        return true;
    }
    ResourceAddress GetAddress() override { return mAddress; }
    // Looks in mHeld, not in mTexts. Names given to the constructor are therefore found here but
    // have no text, so they are missing from the enumerations and GetResourceName gives an empty
    // string for them.
    bool HasResource(const Symbol& name) override { return mHeld.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol& name) override {
        auto found = mTexts.find(name.GetCRC());
        return found == mTexts.end() ? String() : String(found->second.c_str());
    }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    // No stream is ever produced, which is what the CreateResource test at the end relies on.
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

    // Names with text, for the enumerations.
    void AddNamed(const char* text) {
        // Both containers are updated under the same hash, so a name that can be enumerated is
        // also held. Adding a second spelling of a name replaces the text of the first.
        mHeld.insert(Symbol(text).GetCRC());
        mTexts[Symbol(text).GetCRC()] = text;
    }

private:
    std::map<uint64_t, std::string> mTexts;
    ResourceAddress mAddress;
    std::set<uint64_t> mHeld;
};

// A file address without a parent is a directory and so a container, which lets the tests call
// MakeChild on it for the expected resource addresses.
ResourceAddress Directory(const char* text) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(text), eResourceScheme_File);
    return address;
}

TEST(ResourceConcreteLocationTest, NameMapKeepsTheNewestAndForgetsTheNameOnEitherDestruction) {
    // Held by pointer so that the test can destroy it while the newer location with the same name
    // is still alive.
    auto older = std::make_unique<FakeLocation>("<Same>/", Directory("older"));
    {
        FakeLocation newer("<Same>/", Directory("newer"));
        EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Same>/")).Get(), &newer);
        older.reset(); // destroying the older one erases the name, whoever is stored there
        EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Same>/")));
        // The newer location is still registered but can no longer be found by name; both checks
        // have to accept that state.
        ResourceConcreteLocation::ValidateAll();
        ResourceLogicalLocation::ValidateAll();
    }
    // The newer location has now been destroyed too, at a time when its name was already gone from
    // the map.
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Same>/")));
}

TEST(ResourceConcreteLocationTest, FindByAddressSearchesListOneNewestFirst) {
    FakeLocation empty("<EmptyAddress>/", ResourceAddress());
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(ResourceAddress())); // even though one matches

    FakeLocation first("<First>/", Directory("shared"));
    // Has the same address as the first one. Both stay registered, and the search returns the one
    // created last.
    FakeLocation second("<Second>/", Directory("shared"));
    FakeLocation hidden("<Hidden>/", Directory("hidden"), {}, 0);
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(Directory("shared")).Get(), &second);
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(Directory("hidden")));
    EXPECT_EQ(hidden.GetListSelector(), 0);
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(Directory("absent")));
    ResourceConcreteLocation::ValidateAll();
}

TEST(ResourceConcreteLocationTest, FindLocationAsksTheChildrenFirst) {
    const uint64_t name = Symbol("thing.res").GetCRC();
    FakeLocation parent("<Parent>/", Directory("parent"), {name});
    FakeLocation child("<Child>/", Directory("child"), {name});
    // Without children the search ends at the location itself, which holds the name.
    EXPECT_EQ(parent.FindLocation(Symbol("thing.res")).Get(), &parent);
    EXPECT_TRUE(parent.FindResourceAddress(Symbol("thing.res"))
                    .Equals(Directory("parent").MakeChild(Symbol("thing.res"))));

    parent.AddChild(Symbol("Child"), 0, Ptr<ResourceLogicalLocation>(&child));
    // Both hold the name now, and the child's answer wins. The address found below changes with it
    // from the parent's directory to the child's.
    EXPECT_EQ(parent.FindLocation(Symbol("thing.res")).Get(), &child);
    EXPECT_TRUE(parent.FindResourceAddress(Symbol("thing.res"))
                    .Equals(Directory("child").MakeChild(Symbol("thing.res"))));
    // Neither holds this name: the location comes back as a null pointer and the address as the
    // empty one.
    EXPECT_FALSE(parent.FindLocation(Symbol("other.res")));
    EXPECT_TRUE(parent.FindResourceAddress(Symbol("other.res")).Equals(ResourceAddress()));
    EXPECT_FALSE(parent.RenameResource(Symbol("thing.res"), String("x")));
    EXPECT_FALSE(parent.IsCaching());
    // The child was declared later and is destroyed first. Its reference count would not keep it
    // alive, so it is taken out of the parent before the scope ends.
    parent.RemoveChild(Symbol("Child"), Ptr<ResourceLogicalLocation>(&child));
}

TEST(ResourceConcreteLocationTest, PointersCountWithoutDeleting) {
    FakeLocation location("<Counted>/", Directory("counted"));
    // Being registered by name does not count as a reference, so the count starts at zero and the
    // location can still be found.
    EXPECT_EQ(location.GetRefCount(), 0);
    {
        Ptr<ResourceConcreteLocation> one(&location);
        Ptr<ResourceConcreteLocation> two = ResourceConcreteLocation::FindByName(Symbol("<Counted>/"));
        EXPECT_EQ(location.GetRefCount(), 2);
    }
    // Dropping to zero must not delete the object: it lives on the stack here, and its
    // registration ends with its destructor, not with the last pointer.
    EXPECT_EQ(location.GetRefCount(), 0); // still alive: its owner destroys it
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Counted>/")).Get(), &location);
}

TEST(ResourceConcreteLocationTest, EnumerationsAddOnlyNamesNotYetPresent) {
    FakeLocation first("<EnumFirst>/", Directory("enum-first"));
    FakeLocation second("<EnumSecond>/", Directory("enum-second"));
    first.AddNamed("a.lua");
    first.AddNamed("b.prop");
    second.AddNamed("A.LUA"); // the same name hash as a.lua
    second.AddNamed("c.lua");

    // Walked from the first (highest) holder down: an earlier entry keeps its value.
    ResourceLocationMap locations;
    EXPECT_TRUE(first.GetResourceLocations(locations, nullptr));
    EXPECT_TRUE(second.GetResourceLocations(locations, nullptr));
    // Four names were added, but a.lua and A.LUA share one hash and so one key, which leaves
    // a.lua, b.prop and c.lua.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[Symbol("a.lua")].Get(), &first);
    EXPECT_EQ(locations[Symbol("c.lua")].Get(), &second);
    // One reference for each map entry that points to it: a.lua and b.prop. Clearing the map gives
    // both back.
    EXPECT_EQ(first.GetRefCount(), 2);
    locations.clear();
    EXPECT_EQ(first.GetRefCount(), 0);

    const String pattern("*.lua");
    ResourceAddressMap addresses;
    // The order is reversed here, so the shared name now belongs to the second location. The
    // pattern drops b.prop, leaving two entries.
    EXPECT_TRUE(second.GetResourceAddresses(addresses, &pattern));
    EXPECT_TRUE(first.GetResourceAddresses(addresses, &pattern));
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses[Symbol("a.lua")].Equals(Directory("enum-second").MakeChild(Symbol("a.lua"))));

    ResourceNameSet names;
    EXPECT_TRUE(second.GetResourceNames(names, &pattern));
    // The texts come back as they were added. "A.LUA" passes "*.lua", so the wildcard match
    // ignores letter case.
    EXPECT_EQ(names, (ResourceNameSet{String("A.LUA"), String("c.lua")}));

    // With first as a child of second: the enumerations of addresses and locations ask the
    // child first, the names of second stay its own.
    second.AddChild(Symbol("First"), 0, Ptr<ResourceLogicalLocation>(&first));
    ResourceLocationMap nested;
    EXPECT_TRUE(second.GetResourceLocations(nested, nullptr));
    EXPECT_EQ(nested.size(), 3u);
    EXPECT_EQ(nested[Symbol("a.lua")].Get(), &first);
    ResourceAddressMap nestedAddresses;
    EXPECT_TRUE(second.GetResourceAddresses(nestedAddresses, nullptr));
    EXPECT_TRUE(nestedAddresses[Symbol("a.lua")].Equals(Directory("enum-first").MakeChild(Symbol("a.lua"))));
    // The enumerations add to what is there, so the names from the earlier call have to be removed
    // first.
    names.clear();
    EXPECT_TRUE(second.GetResourceNames(names, nullptr));
    EXPECT_EQ(names, (ResourceNameSet{String("A.LUA"), String("c.lua")}));
    // Releases the counted pointers and then detaches the child, while both locations still exist.
    nested.clear();
    second.RemoveChild(Symbol("First"), Ptr<ResourceLogicalLocation>(&first));
}

TEST(ResourceConcreteLocationTest, CreateResourceTellsTheObserverOnlyWhenAStreamCameBack) {
    // Being static, the counter can be used by the lambda without a capture. It also keeps its
    // value when the test is repeated in one process, hence the reset on the next line.
    static int calls = 0;
    calls = 0;
    ResourceConcreteLocation::SetCreatedResourceObserver([](const ResourceAddress&) { ++calls; });
    FakeLocation readOnly("<NoCreate>/", Directory("nocreate"));
    // CreateResourceStream of the fake location returns null, so the call as a whole returns null
    // and the observer must not be told.
    EXPECT_FALSE(readOnly.CreateResource(String("new.prop"), ResourceConcreteLocation::kOpenWrite));
    EXPECT_EQ(calls, 0);
    // The observer is set for the class as a whole, not for one location, so it is removed here to
    // keep later tests from reaching this counter.
    ResourceConcreteLocation::SetCreatedResourceObserver(nullptr);
}

} // namespace
