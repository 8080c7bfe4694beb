// ResourceConcreteLocation: registration by name and address, the search path over the
// registered locations, and counting without deletion.

#include "Resources/ResourceConcreteLocation.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A location holding a fixed set of names, with an address of our choosing.
class FakeLocation final : public ResourceConcreteLocation {
public:
    // The held names come as hashes, so a test can build the set from Symbol::GetCRC and no text
    // is kept. The list selector defaults to 1, the list that FindByAddress searches.
    FakeLocation(const char* name, ResourceAddress address, std::set<uint64_t> held = {}, int32_t list = 1)
        : ResourceConcreteLocation(Symbol(name), list), mAddress(address), mHeld(std::move(held)) {}

    // Tests flip this while the location stays registered, so a search has to ask IsMounted again
    // at each lookup.
    bool mbMounted = true;

    bool IsMounted() override { return mbMounted; }
    ResourceAddress GetAddress() override { return mAddress; }
    // Looks only at the set and ignores mbMounted, so skipping an unmounted location is left to
    // the search that calls it.
    bool HasResource(const Symbol& name) override { return mHeld.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

private:
    ResourceAddress mAddress;
    std::set<uint64_t> mHeld;
};

ResourceAddress Directory(const char* text) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(text), eResourceScheme_File);
    return address;
}

TEST(ResourceConcreteLocationTest, NameMapKeepsTheNewestAndForgetsTheNameOnEitherDestruction) {
    // Held by pointer so that it can be destroyed while the newer location, declared later in an
    // inner scope, is still alive.
    auto older = std::make_unique<FakeLocation>("<Same>/", Directory("older"));
    {
        FakeLocation newer("<Same>/", Directory("newer"));
        EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Same>/")).Get(), &newer);
        older.reset(); // destroying the older one erases the name, whoever is stored there
        EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Same>/")));
    }
    // The newer location was destroyed after its name had already gone from the map; that second
    // removal has to pass quietly.
    EXPECT_FALSE(ResourceConcreteLocation::FindByName(Symbol("<Same>/")));
}

TEST(ResourceConcreteLocationTest, FindByAddressSearchesListOneNewestFirst) {
    FakeLocation empty("<EmptyAddress>/", ResourceAddress());
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(ResourceAddress())); // even though one matches

    FakeLocation first("<First>/", Directory("shared"));
    FakeLocation second("<Second>/", Directory("shared"));
    // Its address belongs to no other location, so the failed lookup below can only come from list
    // 0.
    FakeLocation hidden("<Hidden>/", Directory("hidden"), {}, 0);
    EXPECT_EQ(ResourceConcreteLocation::FindByAddress(Directory("shared")).Get(), &second);
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(Directory("hidden")));
    EXPECT_EQ(hidden.GetListSelector(), 0);
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(Directory("absent")));
}

TEST(ResourceConcreteLocationTest, SearchPathSkipsUnmountedLocations) {
    const uint64_t name = Symbol("thing.res").GetCRC();
    FakeLocation low("<Low>/", Directory("low"), {name});
    // Both locations hold the same name, so the one returned shows the order: the later
    // registration is asked first.
    FakeLocation high("<High>/", Directory("high"), {name});
    EXPECT_EQ(ResourceFindLocation(Symbol("thing.res")).Get(), &high);
    high.mbMounted = false;
    EXPECT_EQ(ResourceFindLocation(Symbol("thing.res")).Get(), &low);
    EXPECT_FALSE(ResourceFindLocation(Symbol("other.res")));
    EXPECT_FALSE(ResourceFindLocation(Symbol()));

    EXPECT_EQ(low.FindLocation(Symbol("thing.res")).Get(), &low);
    EXPECT_FALSE(low.FindLocation(Symbol("other.res")));
    // The address found is the location's own address with the resource name as its child, not the
    // bare location address.
    EXPECT_TRUE(
        low.FindResourceAddress(Symbol("thing.res")).Equals(Directory("low").MakeChild(Symbol("thing.res"))));
    // A name that is not held gives a default address, so callers can tell a miss by comparing
    // with ResourceAddress().
    EXPECT_TRUE(low.FindResourceAddress(Symbol("other.res")).Equals(ResourceAddress()));
    // FakeLocation overrides neither RenameResource nor IsCaching, so these two lines pin the
    // defaults of the base class.
    EXPECT_FALSE(low.RenameResource(Symbol("thing.res"), String("x")));
    EXPECT_FALSE(low.IsCaching());
}

TEST(ResourceConcreteLocationTest, PointersCountWithoutDeleting) {
    FakeLocation location("<Counted>/", Directory("counted"));
    EXPECT_EQ(location.GetRefCount(), 0);
    {
        Ptr<ResourceConcreteLocation> one(&location);
        // FindByName returns a counting pointer too, so the lookup adds the second count.
        Ptr<ResourceConcreteLocation> two = ResourceConcreteLocation::FindByName(Symbol("<Counted>/"));
        EXPECT_EQ(location.GetRefCount(), 2);
    }
    EXPECT_EQ(location.GetRefCount(), 0); // still alive: its owner destroys it
    // Dropping to zero does not unregister the location either; its name stays in the map until
    // the destructor runs.
    EXPECT_EQ(ResourceConcreteLocation::FindByName(Symbol("<Counted>/")).Get(), &location);
}

} // namespace
