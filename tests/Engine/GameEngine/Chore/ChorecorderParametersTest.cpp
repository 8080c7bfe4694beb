// The chore recording settings: defaults, copies that own their agent sets, the description's
// members and bit names in order, and the by-name map the chore types register.
#include "GameEngine/Chore/ChorecorderParameters.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include <string>
#include <vector>

namespace chore_test {
namespace {

using ChorecorderParametersTest = ChoreFixture;

TEST_F(ChorecorderParametersTest, DefaultsAndCopiesOwningTheirAgentSets) {
    const ChorecorderParameters fresh;
    // The value 6 is 0x2 | 0x4, so a fresh object starts with exactly two option bits set.
    EXPECT_EQ(fresh.mFlags.mFlags, 6u);
    EXPECT_EQ(fresh.mNewCutName, String("Chorecording"));
    EXPECT_EQ(fresh.mCameraAgentToUse, String("cam_cutscene"));
    EXPECT_TRUE(fresh.mAgentsToChorecord.empty());
    EXPECT_TRUE(fresh.mChorecordingName.empty());
    EXPECT_TRUE(fresh.mhDialogChore.IsEmpty());

    ChorecorderParameters source;
    for (const char* name : {"Ann", "bob", "Cid"}) {
        source.mAgentsToChorecord.insert(String(name));
    }
    source.mAgentsToChorecord.insert(String("ANN")); // the same name, in any case
    // Four inserts leave three entries: the set compares names without regard to case, so "ANN"
    // counts as the "Ann" already there.
    EXPECT_EQ(source.mAgentsToChorecord.size(), 3u);
    {
        MetaClassDescription* type = GetMetaClassDescription<ChorecorderParameters>();
        // The copy goes through the type's description, as code that knows only the description
        // would make it, not through the C++ copy constructor.
        void* copy = MetaClassDescription::New(type);
        ASSERT_NE(copy, nullptr);
        // New returns a constructed object. Destroy ends its life but keeps the memory, so
        // CopyConstruct can build in the same storage without overwriting a live set.
        MetaClassDescription::Destroy(type, copy);
        MetaClassDescription::CopyConstruct(type, copy, &source);
        auto* copied = static_cast<ChorecorderParameters*>(copy);
        EXPECT_EQ(copied->mAgentsToChorecord.size(), 3u);
        EXPECT_EQ(copied->mAgentsToChorecord.count(String("BOB")), 1u);
        MetaClassDescription::Delete(type, copy);
    }
    // The copy is gone by now. Had the two objects shared set nodes, deleting it would have taken
    // the source's names too.
    EXPECT_EQ(source.mAgentsToChorecord.size(), 3u);
    EXPECT_EQ(source.mAgentsToChorecord.count(String("cid")), 1u);
}

TEST_F(ChorecorderParametersTest, TheDescriptionAndTheMapByName) {
    MetaClassDescription* type = GetMetaClassDescription<ChorecorderParameters>();
    std::vector<std::string> members;
    std::vector<uint32_t> flags;
    for (const MetaMemberDescription* member = type->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName);
        flags.push_back(member->mFlags);
    }
    EXPECT_EQ(members,
              (std::vector<std::string>{"mFlags", "mhDialogChore", "mhCutChore", "mNewCutName",
                                        "mCameraAgentToUse", "mAgentsToChorecord", "mChorecordingName"}));
    // Flags pair with the names above by position: 0x40000 belongs to mFlags, and 0x20 to the two
    // handles and the agent set.
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x40000u, 0x20u, 0x20u, 0u, 0u, 0x20u, 0u}));
    // The bit names run from the last declared to the first.
    const MetaFlagDescription* first = type->mpFirstMember->mpFlagDescriptions;
    // An assertion that stops the test, since the next lines dereference the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mpName, "Allow look-At animation");
    EXPECT_EQ(first->mMask, 0x8000000u);
    int32_t count = 0;
    // Trails the loop by one node, because bit itself is null when the walk ends.
    const MetaFlagDescription* last = first;
    for (const MetaFlagDescription* bit = first; bit != nullptr; bit = bit->mpNext) {
        ++count;
        last = bit;
    }
    EXPECT_EQ(count, 27);
    EXPECT_STREQ(last->mpName, "Select Agents to Chorecord");
    // The chore types register the map of settings by name.
    MetaClassDescription* map = GetMetaClassDescription<Map<String, ChorecorderParameters>>();
    // Looking the hash up must give back this very description, not merely an equal one.
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(map->mHash), map);
    // The stored name spells out the default comparator, which the C++ type above leaves implicit.
    EXPECT_STREQ(map->mpTypeName, "Map<String,ChorecorderParameters,less<String>>");
}

} // namespace
} // namespace chore_test
