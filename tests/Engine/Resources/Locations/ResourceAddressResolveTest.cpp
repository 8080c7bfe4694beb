// Address resolution: locator and logical addresses through the locations, root locations,
// and parsing under a given scheme.

#include "Resources/Locations/ResourceAddress.h"

#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceAddressTable.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

ResourceAddress Parse(const char* text) {
    ResourceAddress address;
    address.InitFromText(text);
    return address;
}

// A user-data directory registered as "<User>/", holding nothing the tests ask it about
// directly: searches reach it through the holder below.
class DirectoryDouble final : public ResourceConcreteLocation {
public:
    DirectoryDouble() : ResourceConcreteLocation(Symbol("<User>/"), 1) {}

    ResourceAddress GetAddress() override { return Parse("file:/users/me/"); }
    bool HasResource(const Symbol&) override { return false; }
    int32_t GetResourceAccess(const Symbol&) override { return 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }
};

// The logical location "<User>" under the master: answers its names with the directory.
class Holder final : public ResourceLogicalLocation {
public:
    Holder(ResourceConcreteLocation* directory, std::set<std::string> held)
        : ResourceLogicalLocation(Symbol("<User>")), mpDirectory(directory), mHeld(std::move(held)) {}

    Ptr<ResourceConcreteLocation> FindLocation(const Symbol& name) override {
        for (const std::string& held : mHeld) {
            if (Symbol(held.c_str()) == name) {
                return Ptr<ResourceConcreteLocation>(mpDirectory);
            }
        }
        return nullptr;
    }

private:
    ResourceConcreteLocation* mpDirectory;
    std::set<std::string> mHeld;
};

class ResourceAddressResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResourceCreateMasterLocation()->AddChild(Symbol("User"), 10000,
                                                 Ptr<ResourceLogicalLocation>(&mHolder));
    }
    void TearDown() override { delete ResourceGetMasterLocation(); }

    // The directory's own address and the file that it holds.
    const ResourceAddress mDirectory = Parse("file:/users/me/");
    const ResourceAddress mPrefs{eResourceScheme_File, Symbol("prefs.prop"),
                                 ResourceAddressTable::Intern(mDirectory)};

    DirectoryDouble mLocation;
    Holder mHolder{&mLocation, {"prefs.prop", "a.arc"}};
};

} // namespace

TEST_F(ResourceAddressResolveTest, ResolvesAndFindsTheRootLocation) {
    const ResourceAddress archive = Parse("cvarch:file:/d/a.arc");
    const ResourceAddress inUserArchive{
        eResourceScheme_CVArch, Symbol(),
        ResourceAddressTable::Intern(
            {eResourceScheme_File, Symbol("a.arc"), ResourceAddressTable::Intern(mDirectory)})};
    const ResourceAddress empty;
    struct Case {
        ResourceAddress address;
        ResourceAddress resolved;
        ResourceAddress root;
    };
    const Case cases[] = {
        // Concrete addresses come back as they are.
        {Parse("file:/abs/x.txt"), Parse("file:/abs/x.txt"), Parse("file:/abs/")},
        {Parse("file:/abs/"), Parse("file:/abs/"), Parse("file:/abs/")},
        {Parse("cvarch:file:/d/a.arc!m.prop"), Parse("cvarch:file:/d/a.arc!m.prop"), archive},
        {archive, archive, archive},
        // Self-contained schemes resolve to themselves and have no root.
        {Parse("cvcache:x"), Parse("cvcache:x"), empty},
        {{eResourceScheme_Memory, Symbol("block"), nullptr},
         {eResourceScheme_Memory, Symbol("block"), nullptr},
         empty},
        // Names found through the locations.
        {Parse("locator:prefs.prop"), mPrefs, mDirectory},
        {Parse("prefs.prop"), mPrefs, mDirectory},
        {Parse("logical:<User>/prefs.prop"), mPrefs, mDirectory},
        {Parse("logical:<User>/"), mDirectory, mDirectory},
        // A member of an archive inside a logical location: the whole parent chain resolves.
        {Parse("cvarch:logical:<User>/a.arc!m"),
         {eResourceScheme_CVArch, Symbol("m"), ResourceAddressTable::Intern(inUserArchive)},
         inUserArchive},
        // What no location answers.
        {Parse("locator:absent.prop"), empty, empty},
        {Parse("logical:<Missing>/x"), empty, empty},
        {Parse("logical:<User>/sub/x"), empty, empty},
        {Parse("cvarch:logical:<Missing>/a.arc!m"), empty, empty},
        {empty, empty, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.ToString().c_str());
        EXPECT_EQ(ResourceAddress::Resolve(c.address), c.resolved)
            << ResourceAddress::Resolve(c.address).ToString().c_str();
        const ResourceAddress* root = ResourceAddress::GetRootLocation(c.address);
        if (!c.root.IsNonEmpty()) {
            EXPECT_EQ(root, &ResourceAddress::EmptyAddress); // the static one, not an interned copy
        } else {
            EXPECT_EQ(root, ResourceAddressTable::Intern(c.root));
        }
    }
}

TEST_F(ResourceAddressResolveTest, TheStringFormHashesItsNameFirst) {
    EXPECT_EQ(ResourceAddressString::GetRootLocation(ResourceAddressString("locator:prefs.prop")),
              ResourceAddressTable::Intern(mDirectory));
    EXPECT_EQ(ResourceAddressString::GetRootLocation(ResourceAddressString("locator:absent")),
              &ResourceAddress::EmptyAddress);
}

TEST_F(ResourceAddressResolveTest, LocatorsFailOnceTheMasterIsGone) {
    delete ResourceGetMasterLocation();
    EXPECT_EQ(ResourceAddress::Resolve(Parse("locator:prefs.prop")), ResourceAddress());
    // Logical names go to the concrete registry, which does not need the master.
    EXPECT_EQ(ResourceAddress::Resolve(Parse("logical:<User>/prefs.prop")), mPrefs);
}

TEST_F(ResourceAddressResolveTest, FromSchemeAndTextParsesUnderTheSchemeAndResolvesWhenAsked) {
    const ResourceAddress empty;
    struct Case {
        const char* text;
        int32_t scheme;
        bool resolve;
        ResourceAddress expected;
    };
    const Case cases[] = {
        {"prefs.prop", 0, false, {eResourceScheme_Locator, Symbol("prefs.prop"), nullptr}},
        {"prefs.prop", 0, true, mPrefs},
        {"locator:prefs.prop", 0, true, mPrefs},
        {"prefs.prop", 1, false, {eResourceScheme_Locator, Symbol("prefs.prop"), nullptr}},
        {"prefs.prop", 1, true, mPrefs},
        {"/abs/x.txt", 2, false, Parse("file:/abs/x.txt")},
        {"/abs/x.txt", 2, true, Parse("file:/abs/x.txt")},
        {"<User>/prefs.prop", 4, false, Parse("logical:<User>/prefs.prop")},
        {"<User>/prefs.prop", 4, true, mPrefs},
        {"x", 5, true, Parse("cvcache:x")},
        // The parsed scheme must be the one asked for.
        {"cvcache:x", 2, false, empty},
        {"rel/x.txt", 2, false, empty},
        // Schemes outside the table give nothing.
        {"x", 11, false, empty},
        {"x", 1000, true, empty},
        {"x", -1, true, empty},
        // A name that no location holds resolves to nothing.
        {"absent.prop", 0, true, empty},
        {"", 0, true, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " scheme " + std::to_string(c.scheme) +
                     (c.resolve ? " resolved" : ""));
        EXPECT_EQ(ResourceAddress::FromSchemeAndText(String(c.text), c.scheme, c.resolve), c.expected);
    }
    // A String is read up to its first zero byte.
    EXPECT_EQ(ResourceAddress::FromSchemeAndText(String("prefs.prop\0junk", 15), 0, false),
              ResourceAddress(eResourceScheme_Locator, Symbol("prefs.prop"), nullptr));
}
