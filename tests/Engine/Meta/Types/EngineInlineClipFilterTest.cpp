// The per-agent clip filter's conversion from agent-to-resources maps.
#include "EngineInlineDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace engine_inline_descriptions_test {

// Conversion of an agent-to-resources map into a per-agent clip filter.
class ClipFilterConversionTest : public EngineInlineDescriptionsTest {
protected:
    using Names = Set<Symbol, std::less<Symbol>>;

    template <typename SourceMap>
    int32_t Convert(PerAgentClipResourceFilter& filter, const SourceMap& source) {
        MetaConvertFromInfo info{&source, GetMetaClassDescription<SourceMap>()};
        return Perform(GetMetaClassDescription<PerAgentClipResourceFilter>(), MetaOperation_ConvertFrom,
                       &filter, &info);
    }
    static Names NamesOf(std::initializer_list<const char*> texts) {
        Names names;
        for (const char* text : texts) {
            names.insert(Symbol(text));
        }
        return names;
    }
};

TEST_F(ClipFilterConversionTest, AgentsAndResources) {
    Map<String, Names, std::less<String>> source;
    source[String("alice")] = NamesOf({"a.anm", "b.anm"});
    source[String("bob")] = NamesOf({EngineInlineDescriptions::kClipFilterAll});
    PerAgentClipResourceFilter filter;
    filter.mExcludedAgents.insert(String("zed"));
    filter.mIncludedAgents[String("carol")].mbExclusiveMode = true;
    ASSERT_EQ(Convert(filter, source), MetaOpResult_Succeed);

    EXPECT_FALSE(filter.mbExclusiveMode); // no all-marker key
    ASSERT_EQ(filter.mIncludedAgents.size(), 3u);
    const ClipResourceFilter& alice = filter.mIncludedAgents[String("Alice")];
    EXPECT_FALSE(alice.mbExclusiveMode);
    EXPECT_EQ(alice.mResources.size(), 2u);
    const ClipResourceFilter& bob = filter.mIncludedAgents[String("bob")];
    EXPECT_TRUE(bob.mbExclusiveMode);
    EXPECT_TRUE(bob.mResources.empty()); // the marker itself is not a resource name
    EXPECT_TRUE(filter.mIncludedAgents[String("carol")].mbExclusiveMode); // entries already there stay
    EXPECT_TRUE(filter.mExcludedAgents.contains(String("zed")));

    // A second conversion adds to the lists of an existing agent.
    Map<String, Names, std::less<String>> more;
    more[String("ALICE")] = NamesOf({"c.anm"});
    ASSERT_EQ(Convert(filter, more), MetaOpResult_Succeed);
    EXPECT_EQ(filter.mIncludedAgents[String("alice")].mResources.size(), 3u);
}

// The all-marker key lets every agent through wherever it sorts among the agent names: before
// them ("Alice" < "Chore..." < "dave" in byte order), alone, or only in letter case different.
TEST_F(ClipFilterConversionTest, AllMarkerKeyInAnyPosition) {
    const char* const markers[] = {"Chore Clip Filter All", "chore clip filter all"};
    for (const char* marker : markers) {
        SCOPED_TRACE(marker);
        Map<String, Names, StringCompareCaseInsensitive> source;
        source[String(marker)] = Names();
        source[String("Alice")] = NamesOf({"x.anm"});
        source[String("dave")] = NamesOf({"y.anm"});
        PerAgentClipResourceFilter filter;
        filter.mbExclusiveMode = false;
        ASSERT_EQ(Convert(filter, source), MetaOpResult_Succeed);
        EXPECT_TRUE(filter.mbExclusiveMode);
        EXPECT_EQ(filter.mIncludedAgents.size(), 2u);
        EXPECT_FALSE(filter.mIncludedAgents.contains(String(marker)));
    }
    Map<String, Names, std::less<String>> alone;
    alone[String("Chore Clip Filter All")] = Names();
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = false;
    ASSERT_EQ(Convert(filter, alone), MetaOpResult_Succeed);
    EXPECT_TRUE(filter.mbExclusiveMode);
    EXPECT_TRUE(filter.mIncludedAgents.empty());

    // An empty map changes nothing.
    Map<String, Names, std::less<String>> empty;
    ASSERT_EQ(Convert(filter, empty), MetaOpResult_Succeed);
    EXPECT_TRUE(filter.mbExclusiveMode);
}

TEST_F(ClipFilterConversionTest, OtherSourcesGoToTheDefault) {
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = false;
    const int32_t number = 3;
    EXPECT_EQ(Convert(filter, number), MetaOpResult_Error);
    Map<String, String, std::less<String>> wrongValues;
    wrongValues[String("alice")] = String("a.anm");
    EXPECT_EQ(Convert(filter, wrongValues), MetaOpResult_Error);
    EXPECT_FALSE(filter.mbExclusiveMode);
    EXPECT_TRUE(filter.mIncludedAgents.empty());
}

} // namespace engine_inline_descriptions_test
