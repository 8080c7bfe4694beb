// The per-agent clip filter's conversion from agent-to-resources maps.
#include "EngineInlineDescriptionsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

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

// Every entry sets the filter's exclusive mode in the map's key order (the all-marker key on,
// an agent key off), so the key that sorts last decides: the marker lets every agent through
// only when no agent name sorts after it, in the map's own order.
TEST_F(ClipFilterConversionTest, TheLastKeyInTheMapsOrderDecidesTheExclusiveMode) {
    struct Case {
        const char* mpWhat;
        bool mbCaseInsensitive;
        std::vector<const char*> mAgents; // besides the marker
        const char* mpMarker;
        bool mbExclusive;
    };
    const Case cases[] = {
        {"alone", false, {}, "Chore Clip Filter All", true},
        {"after every agent", false, {"Alice", "Bob"}, "Chore Clip Filter All", true},
        // Byte order: "Chore..." < "alice".
        {"before an agent in byte order", false, {"alice"}, "Chore Clip Filter All", false},
        // Byte order: "Zed" < "chore...".
        {"lower case after an agent in byte order", false, {"Zed"}, "chore clip filter all", true},
        // Letter case ignored: "Alice" < "Chore..." < "dave".
        {"between agents, case-insensitive", true, {"Alice", "dave"}, "Chore Clip Filter All", false},
        {"after an agent, case-insensitive", true, {"Alice"}, "chore clip filter all", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        PerAgentClipResourceFilter filter;
        filter.mbExclusiveMode = !c.mbExclusive;
        int32_t result = MetaOpResult_Error;
        if (c.mbCaseInsensitive) {
            Map<String, Names, StringCompareCaseInsensitive> source;
            source[String(c.mpMarker)] = Names();
            for (const char* agent : c.mAgents) {
                source[String(agent)] = NamesOf({"x.anm"});
            }
            result = Convert(filter, source);
        } else {
            Map<String, Names, std::less<String>> source;
            source[String(c.mpMarker)] = Names();
            for (const char* agent : c.mAgents) {
                source[String(agent)] = NamesOf({"x.anm"});
            }
            result = Convert(filter, source);
        }
        ASSERT_EQ(result, MetaOpResult_Succeed);
        EXPECT_EQ(filter.mbExclusiveMode, c.mbExclusive);
        // The marker is never an agent of its own.
        EXPECT_EQ(filter.mIncludedAgents.size(), c.mAgents.size());
        EXPECT_FALSE(filter.mIncludedAgents.contains(String(c.mpMarker)));
    }

    // An empty map changes nothing.
    PerAgentClipResourceFilter filter;
    filter.mbExclusiveMode = true;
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
