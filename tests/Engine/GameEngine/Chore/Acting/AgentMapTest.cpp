// The agent map: its description and "amap" bytes made by hand (read, checked, written back),
// damaged files, the lookups by agent and actor, the enumerations, the guide and style-idle
// handles, editing, the checksum, and the project's map with the actor style-guide lookup.
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace acting_test {
namespace {

using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using TypeDescriptionTestSupport::ReadBytes;
using TypeDescriptionTestSupport::WrittenBytes;

// The bytes are joined as they stand, with no length in front, so anything that needs a block has
// to carry it already, as the results of StringBlock and StringSetBlock do.
void Append(ByteVector& bytes, const ByteVector& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The text is built in a buffer of its own first, because PutBlock wraps content that is already
// complete.
ByteVector StringBlock(const char* text) {
    ByteVector content;
    PutString(content, text);
    ByteVector block;
    PutBlock(block, content);
    return block;
}

// A set of strings as a member: a block holding the count and each string.
ByteVector StringSetBlock(const std::vector<const char*>& texts, int32_t storedCount = -1) {
    ByteVector content;
    // Only the count is replaced; the strings written after it stay the real ones. With two models
    // and a stored count of 0x7FFFFFFF the block claims 0x7FFFFFFF strings and holds two. The
    // value -1 stands for "use the real size", so a stored count of 0 can still be asked for.
    PutU32(content,
           static_cast<uint32_t>(storedCount != -1 ? storedCount : static_cast<int32_t>(texts.size())));
    for (const char* text : texts) {
        PutString(content, text);
    }
    ByteVector block;
    PutBlock(block, content);
    return block;
}

// One agent in the order in which its parts are stored. mKey is the key of the map and mName the
// agent's own name; the two are separate because a map may hold an agent under a key that is not
// its name.
struct EntryForm {
    const char* mKey;
    const char* mName;
    const char* mActor;
    std::vector<const char*> mModels;
    std::vector<const char*> mGuides;
    std::vector<const char*> mStyleIdles;
};

// The section of an "amap" file: the entries map (count, then key and entry members, each member
// in a block) and the alternate actors (count, then key and value), each map in a block.
// agentCount and modelCount replace the stored counts when not -1.
ByteVector AgentMapSection(const std::vector<EntryForm>& entries,
                           const std::vector<std::pair<const char*, const char*>>& alternates,
                           int32_t agentCount = -1, int32_t modelCount = -1) {
    // Entries are written in the order given, without sorting. A test that compares bytes after a
    // write must therefore list them in the key order of the map, and list the strings of each set
    // in set order.
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(agentCount != -1 ? agentCount : static_cast<int32_t>(entries.size())));
    for (const EntryForm& entry : entries) {
        // The key is a bare string directly in the map's block; the five members that follow it
        // are each wrapped in a block of their own.
        PutString(map, entry.mKey);
        Append(map, StringBlock(entry.mName));
        Append(map, StringBlock(entry.mActor));
        // A replaced model count goes into every entry, while guides and style idles keep their
        // real counts, so a failed read can be put down to the models.
        Append(map, StringSetBlock(entry.mModels, modelCount));
        Append(map, StringSetBlock(entry.mGuides));
        Append(map, StringSetBlock(entry.mStyleIdles));
    }
    // Here both the key and the value are bare strings, since the value is a String and not a
    // class with members.
    ByteVector alternateBytes;
    PutU32(alternateBytes, static_cast<uint32_t>(alternates.size()));
    for (const auto& [actor, agent] : alternates) {
        PutString(alternateBytes, actor);
        PutString(alternateBytes, agent);
    }
    ByteVector bytes;
    PutBlock(bytes, map);
    PutBlock(bytes, alternateBytes);
    return bytes;
}

// Two agents in key order "Guard", "Hero" (both played by "Actor1" ignoring case), the alternate
// actor "Alt".
const std::vector<EntryForm> kEntries = {
    {"Guard", "Guard", "Actor1", {"b.d3dmesh", "guard.d3dmesh"}, {"guard", "guard-body"}, {"idle"}},
    {"Hero", "Hero", "ACTOR1", {"hero.d3dmesh"}, {}, {}},
};
// The value is the name of an agent, not of an actor: looking up the actor "Alt" gives "Guard".
const std::vector<std::pair<const char*, const char*>> kAlternates = {{"Alt", "Guard"}};

// Adds to the shared fixture what these tests need around a map: global preferences, entries built
// in one expression, and a bounded walk over the enumerations that take the previous name and
// return the next.
class AgentMapTest : public ActingFixture {
protected:
    // The preferences handle is global, so a value left by one test would be seen by the next. The
    // project map test begins by expecting no preferences at all and depends on this reset.
    void TearDown() override {
        GameEngine::SetPreferences(Handle<PropertySet>());
        ActingFixture::TearDown();
    }

    // Preferences (cached) holding key = value.
    template <typename T>
    static void SetPreference(const char* key, const T& value) {
        // The property set is made on the first call of a test only; later calls write into the
        // same set. That lets a test store "Agent Map" first as an integer and then as a String
        // under the same key.
        if (GameEngine::GetPreferences().IsEmpty()) {
            GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
                AddressOf("agent_map_prefs.prop"), new PropertySet(), Type<PropertySet>())));
        }
        GameEngine::GetPreferences().GetObject()->SetKeyValue(Symbol(key), value);
    }

    // Models, guides and style idles go into sets, so the order of the arguments does not matter
    // and exact duplicates fall together. Names that differ only in case stay apart: {"hat",
    // "Head", "head"} becomes Head, hat, head, as capitals sort before small letters.
    static AgentMap::AgentMapEntry Entry(const char* name, const char* actor,
                                         std::initializer_list<const char*> models = {},
                                         std::initializer_list<const char*> guides = {},
                                         std::initializer_list<const char*> styleIdles = {}) {
        AgentMap::AgentMapEntry entry;
        entry.mzName = name;
        entry.mzActor = actor;
        for (const char* model : models) {
            entry.mazModels.insert(String(model));
        }
        for (const char* guide : guides) {
            entry.mazGuides.insert(String(guide));
        }
        for (const char* styleIdle : styleIdles) {
            entry.mazStyleIdles.insert(String(styleIdle));
        }
        return entry;
    }

    // Every name of an enumeration, at most 10 (a loop that never ends shows as 10).
    template <typename Next>
    static std::vector<std::string> Enumerate(Next next) {
        std::vector<std::string> names;
        // An empty previous name asks for the first one, and an empty answer ends the walk. Each
        // answer is handed back unchanged, so the enumeration has to find its place again from the
        // name alone.
        String previous;
        for (int i = 0; i < 10; ++i) {
            previous = next(previous);
            if (previous.empty()) {
                break;
            }
            names.emplace_back(previous.c_str());
        }
        return names;
    }
};

// Checks the names and order of the members as well as their presence, because members are stored
// one after another in the order of the description.
TEST_F(AgentMapTest, DescriptionIsTheAmapLayout) {
    MetaClassDescription* description = Type<AgentMap>();
    EXPECT_STREQ(description->mpTypeName, "AgentMap");
    EXPECT_STREQ(description->mpExtension, "amap");
    EXPECT_EQ(MetaClassDescription::FindByExtension("amap"), description);
    const std::vector<std::pair<const char*, const char*>> members = {
        {"maAgents", "Map<String,AgentMap::AgentMapEntry,less<String>>"},
        {"mAltActorToAgentMap", "Map<String,String,less<String>>"},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const auto& [name, type] : members) {
        // An assertion, not an expectation: the lines below read through the pointer, so a missing
        // member has to end the test here.
        ASSERT_NE(member, nullptr) << name;
        EXPECT_STREQ(member->mpName, name);
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(member->mpMemberType).c_str(), type);
        member = member->mpNext;
    }
    // Having passed the listed members, the walk must be at the end of the chain; a further member
    // would change the stored form and shows here.
    EXPECT_EQ(member, nullptr);
    const MetaMemberDescription* entryMember = Type<AgentMap::AgentMapEntry>()->mpFirstMember;
    for (const char* name : {"mzName", "mzActor", "mazModels", "mazGuides", "mazStyleIdles"}) {
        ASSERT_NE(entryMember, nullptr) << name;
        EXPECT_STREQ(entryMember->mpName, name);
        entryMember = entryMember->mpNext;
    }
    EXPECT_EQ(entryMember, nullptr);
    // The handle type is looked up by the hash of its name, so it has to be registered in its own
    // right beside the class.
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("Handle<AgentMap>")), nullptr);
}

// Reads each section into a map that has already been used, writes it back and compares the bytes.
// This works only because the hand-made entries and their strings are already in sorted order, for
// instance "b.d3dmesh" before "guard.d3dmesh".
TEST_F(AgentMapTest, HandMadeAgentMapsReadAndWriteBackByteIdentically) {
    for (const auto& [label, bytes] : std::vector<std::pair<const char*, ByteVector>>{
             {"empty", AgentMapSection({}, {})}, {"two agents", AgentMapSection(kEntries, kAlternates)}}) {
        AgentMap map;
        map.SetActor(String("Stale"), String("Stale")); // reading appends nothing of it back
        // An empty name removes every agent, so the map is empty again but has been through an
        // edit before the read.
        map.RemoveAgent(String());
        ASSERT_EQ(ReadBytes(bytes, &map, Type<AgentMap>()), MetaOpResult_Succeed) << label;
        EXPECT_EQ(WrittenBytes(&map, Type<AgentMap>()), bytes) << label;
    }

    AgentMap map;
    ASSERT_EQ(ReadBytes(AgentMapSection(kEntries, kAlternates), &map, Type<AgentMap>()),
              MetaOpResult_Succeed);
    ASSERT_EQ(map.maAgents.size(), 2u);
    // Entries are found by the agent's name with case ignored, so "GUARD" finds the entry named
    // "Guard".
    const AgentMap::AgentMapEntry* guard = map.FindEntry(String("GUARD"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->mzActor, String("Actor1"));
    EXPECT_EQ(guard->mazModels.size(), 2u);
    // Both entries have this actor when case is ignored; "Guard" answers because its key comes
    // before "Hero". "Alt" belongs to no entry and is answered by the alternate actors.
    EXPECT_EQ(map.ActorToAgent(String("actor1")), String("Guard"));
    EXPECT_EQ(map.ActorToAgent(String("Alt")), String("Guard"));
    // Of the guides "guard" and "guard-body" the plain one is chosen, and the handle's name is
    // that guide with the extension ".style".
    EXPECT_EQ(map.GetStyleGuide(String("guard")).GetNameValue(), Symbol("guard.style").GetCRC());

    // A whole file round-trips through a stream and reads back with the same bytes.
    const WriteResult written = Write(&map, Type<AgentMap>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    AgentMap back;
    const ReadResult read = Read(written.mFile, &back, Type<AgentMap>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(Write(&back, Type<AgentMap>()).mFile, written.mFile);
    // The checksum covers names, actors and models only, so it adds to the byte comparison above
    // and could not replace it.
    EXPECT_EQ(back.GetChecksum(), map.GetChecksum());
}

TEST_F(AgentMapTest, DamagedAgentMapsFailCleanly) {
    const ByteVector good = AgentMapSection(kEntries, kAlternates);
    struct Case {
        const char* mName;
        ByteVector mSection;
    };
    // Each case spoils one count and leaves the rest as it was. In the last one, -1 keeps the real
    // agent count of 2, so the read gets as far as the models of the first agent before it meets
    // the false number.
    std::vector<Case> cases = {
        {"agent count past the bytes left", AgentMapSection(kEntries, kAlternates, 0x40000000)},
        {"one agent more than stored", AgentMapSection(kEntries, kAlternates, 3)},
        {"model count past the bytes left", AgentMapSection(kEntries, kAlternates, -1, 0x7FFFFFFF)},
    };
    // The cuts lie near the start, in the middle and close to the end, so that truncation meets
    // different parts of the section. The last one takes three bytes from the alternate actors,
    // after the entries are complete.
    for (size_t cut : {size_t{2}, size_t{9}, size_t{30}, good.size() / 2, good.size() - 3}) {
        cases.push_back({"cut", ByteVector(good.begin(), good.begin() + static_cast<long>(cut))});
    }
    for (const Case& c : cases) {
        AgentMap map;
        // The section is wrapped in a file with the current version entry for AgentMap, so the
        // failure has to come from the section and not from the table in front of it.
        const ReadResult read =
            Read(MakeFile({Current(Type<AgentMap>())}, c.mSection), &map, Type<AgentMap>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        // A failed read may leave entries it had already begun. The bound of 3 allows for the case
        // that claims one agent more than the two stored, and rules out a map filled up to a false
        // count such as 0x40000000.
        EXPECT_LE(map.maAgents.size(), 3u) << c.mName;
        map.ActorToAgent(String("Actor1")); // what was read stays usable
    }
}

TEST_F(AgentMapTest, ActorsAndAgentsAreFoundAsTheRulesSay) {
    AgentMap map;
    // The keys are chosen to sort differently from the order of insertion: "a_rob" is set second
    // but comes first, which decides who answers for the actor both entries share.
    map.SetEntry(String("b_bob"), Entry("Bob", "Speaker"));
    map.SetEntry(String("a_rob"), Entry("Rob", "SPEAKER"));
    map.SetEntry(String("c_nameless"), Entry("", "Quiet"));
    map.SetEntry(String("d_idle"), Entry("Idler", "", {}, {}, {"idle.prop"}));
    map.mAltActorToAgentMap[String("Ghost")] = String("Bob");
    map.mAltActorToAgentMap[String("Quiet")] = String("Rob");

    struct Case {
        const char* mActor;
        const char* mAgent;
    };
    const Case actors[] = {
        {"speaker", "Rob"}, // two entries: the first key ("a_rob") wins, case ignored
        {"Ghost", "Bob"},   // only the alternate map, exact case
        {"ghost", ""},      // the alternate map is exact
        {"Quiet", "Rob"},   // the matching entry has no name: the alternate map answers
        {"nobody", ""},
    };
    for (const Case& c : actors) {
        EXPECT_EQ(map.ActorToAgent(String(c.mActor)), String(c.mAgent)) << c.mActor;
    }
    // This lookup has only a hash to go by. Symbol hashes ignore case, so here "GHOST" finds the
    // alternate actor "Ghost", although the lookup by text above finds nothing for "ghost".
    EXPECT_EQ(map.ActorSymbolToAgent(Symbol("SPEAKER")), String("Rob"));
    EXPECT_EQ(map.ActorSymbolToAgent(Symbol("GHOST")), String("Bob"));
    EXPECT_EQ(map.AgentToActor(String("BOB")), String("Speaker"));
    EXPECT_EQ(map.AgentToActor(String("nobody")), String());
    EXPECT_TRUE(map.HasStyleIdles(String("idler")));
    EXPECT_FALSE(map.HasStyleIdles(String("Bob")));
    // Compares pointers: both lookups have to give the same entry inside the map, not equal
    // copies.
    EXPECT_EQ(map.FindEntryWithStyleIdles(String("IDLER")), map.FindEntry(String("Idler")));
    // The set already holds "a_rob" before the call, because GetAgents adds to the caller's set.
    // Four keys with one already there make 4; if names were added instead of keys, the size would
    // differ.
    Set<String> agents;
    agents.insert(String("a_rob"));
    map.GetAgents(agents);
    EXPECT_EQ(agents.size(), 4u); // the keys, each once

    // The actor index follows the editing members.
    map.SetActor(String("Narrator"), String("rob"));
    // Rob now has the actor "Narrator", so the entry "b_bob" is the only one left with "Speaker"
    // and answers in his place. An index kept from the earlier lookups would still say "Rob".
    EXPECT_EQ(map.ActorToAgent(String("speaker")), String("Bob"));
    EXPECT_EQ(map.ActorToAgent(String("narrator")), String("Rob"));
    map.RemoveAgent(String("Bob")); // its key is "b_bob": it stays
    EXPECT_EQ(map.ActorToAgent(String("speaker")), String("Bob"));
    // ClearActor goes by the agent's name with case ignored, unlike RemoveAgent above, which goes
    // by the key. With an empty name, as below, it clears the actor of every agent.
    map.ClearActor(String("bob"));
    EXPECT_EQ(map.ActorToAgent(String("speaker")), String());
    map.ClearActor(String());
    EXPECT_EQ(map.ActorToAgent(String("narrator")), String());
}

// An index that goes by hash alone would give both actors the same agent, so a matching hash has
// to be confirmed by comparing the full text.
TEST_F(AgentMapTest, ActorsThatShareAHashButDifferInTextAreToldApart) {
    // A name read from a file may hold a zero byte; its hash ends there, so these two actors of
    // one length hash alike, yet they are different names.
    AgentMap map;
    map.SetEntry(String("a"), Entry("First", ""));
    // The actor is set through the entry because the helper takes plain C strings, which end at
    // the zero byte. The length is given as 7: five letters, the zero byte and one letter after
    // it.
    map.FindEntry(String("First"))->mzActor = String("Voice\0A", 7);
    map.SetEntry(String("b"), Entry("Second", ""));
    map.FindEntry(String("Second"))->mzActor = String("Voice\0B", 7);
    // The actors were changed through pointers to the entries, which the map does not notice, so
    // its index has to be dropped by hand before the next lookup.
    map.InvalidateActorIndex();
    EXPECT_EQ(map.ActorToAgent(String("voice\0b", 7)), String("Second"));
    EXPECT_EQ(map.ActorToAgent(String("VOICE\0a", 7)), String("First"));
    // This name has the same hash as the two stored ones but matches neither in full, so the
    // answer is empty and not the first entry with that hash.
    EXPECT_EQ(map.ActorToAgent(String("Voice\0C", 7)), String());
}

TEST_F(AgentMapTest, EnumerationsWalkEveryNameOnce) {
    AgentMap map;
    // The strings differ from each other in case on purpose: a walk that found its place with case
    // ignored would take "head" for "Head" and return to names it has already given.
    map.SetEntry(String("Ann"),
                 Entry("Ann", "A", {"hat", "Head", "head"}, {"ann-body", "ann", "Ann"}, {"x", "x-BODY"}));
    map.SetEntry(String("Bea"), Entry("Bea", "B", {"head"}, {"ann"}));
    map.SetEntry(String("Cal"), Entry("ann", "C", {"HEAD"}));
    map.SetEntry(String("Dee"), Entry("Dee", "D", {"head"}));

    using Names = std::vector<std::string>;
    // Models in set order, those that differ only in case included.
    EXPECT_EQ(Enumerate([&](const String& p) { return map.AgentToModel(String("ANN"), p); }),
              (Names{"Head", "hat", "head"}));
    EXPECT_EQ(Enumerate([&](const String& p) { return map.AgentToGuide(String("ann"), p); }),
              (Names{"Ann", "ann", "ann-body"}));
    EXPECT_EQ(Enumerate([&](const String& p) { return map.AgentToStyleIdle(String("ann"), p); }),
              (Names{"x", "x-BODY"}));
    // No model is spelled "HAT", so the search falls back to ignoring case, stops at "hat" and
    // returns the one after it. An exact match has to be tried first, or "head" would be taken for
    // "Head".
    EXPECT_EQ(map.AgentToModel(String("ann"), String("HAT")), String("head")); // unknown case: loose
    EXPECT_EQ(map.AgentToGuide(String("ann"), String("ANN-BODY")), String());  // guides are exact
    EXPECT_EQ(map.AgentToModel(String("nobody"), String()), String());

    // Agents of a model in key order; a name that differs from the previous only in case is
    // reached and passed.
    EXPECT_EQ(Enumerate([&](const String& p) { return map.ModelToAgent(String("head"), p); }),
              (Names{"Ann", "Bea", "ann", "Dee"}));
    // The exact form matches only the spelling "HEAD", which the entry "Cal" alone has; the loose
    // form above counts it as "head". The result is "ann" because that is the name stored under
    // the key "Cal".
    EXPECT_EQ(Enumerate([&](const String& p) { return map.ModelToAgentExact(String("HEAD"), p); }),
              (Names{"ann"}));
    EXPECT_EQ(Enumerate([&](const String& p) { return map.GuideToAgent(String("ann"), p); }),
              (Names{"Ann", "Bea"}));
    // Two entries of exactly one name: the walk still ends.
    map.SetEntry(String("Eve"), Entry("Bea", "E", {"head"}));
    // The entries "Bea" and "Eve" now have the same name, so the previous name cannot tell which
    // of them was reached. The test does not fix the order here, only that an empty answer comes
    // before the limit of 10.
    EXPECT_LT(Enumerate([&](const String& p) { return map.ModelToAgent(String("head"), p); }).size(), 10u);
    EXPECT_EQ(map.ModelToAgent(String("head"), String("Zed")), String()); // unknown previous agent
}

TEST_F(AgentMapTest, GuideAndStyleIdleHandles) {
    AgentMap map;
    // Covers how a stored name becomes a handle name. Folders are dropped, so
    // "Props/ann-BODY.prop" gives "ann-BODY.prop". The guide "a-b" counts as a body guide although
    // it does not spell out "-body", which leaves "c" as the plain one.
    map.SetEntry(String("Ann"), Entry("Ann", "A", {}, {"a-b", "c"}, {"Props/ann-BODY.prop", "ann.prop"}));
    // Both kinds of slash separate folders, and an extension already there is replaced:
    // "guides/sub\bea.old" becomes "bea.style".
    map.SetEntry(String("Bea"), Entry("Bea", "B", {}, {"guides/sub\\bea.old"}, {"bea-body.prop"}));
    map.SetEntry(String("Cal"), Entry("Cal", "C", {}, {"cal-body"}));
    struct Case {
        const char* mAgent;
        const char* mGuide;
        const char* mBodyGuide;
        const char* mStyleIdles;
        const char* mBodyStyleIdles;
    };
    const Case cases[] = {
        {"ann", "c.style", "a-b.style", "ann.prop", "ann-BODY.prop"},
        {"BEA", "bea.style", nullptr, "bea-body.prop", nullptr}, // "-BODY" is case-sensitive
        {"Cal", nullptr, "cal-body.style", nullptr, nullptr},
        {"nobody", nullptr, nullptr, nullptr, nullptr},
    };
    auto name = [](const HandleBase& handle) { return handle.GetNameValue(); };
    // A null in the table stands for an empty handle, whose name value is 0. As the hashes ignore
    // case, the comparison does not check the capitals of a name.
    auto expected = [](const char* text) { return text != nullptr ? Symbol(text).GetCRC() : 0; };
    for (const Case& c : cases) {
        const String agent(c.mAgent);
        EXPECT_EQ(name(map.GetStyleGuide(agent)), expected(c.mGuide)) << c.mAgent;
        EXPECT_EQ(name(map.GetBodyStyleGuide(agent)), expected(c.mBodyGuide)) << c.mAgent;
        EXPECT_EQ(name(map.GetStyleIdles(agent)), expected(c.mStyleIdles)) << c.mAgent;
        EXPECT_EQ(name(map.GetBodyStyleIdles(agent)), expected(c.mBodyStyleIdles)) << c.mAgent;
    }
}

TEST_F(AgentMapTest, EditingMembers) {
    AgentMap map;
    // No agent "Bob" exists yet, so the edit creates one and uses the given name both as the key
    // and as the agent's name.
    map.AddModel(String("m1"), String("Bob"));
    EXPECT_EQ(map.maAgents.size(), 1u);
    EXPECT_EQ(map.maAgents.begin()->first, String("Bob"));
    EXPECT_EQ(map.maAgents.begin()->second.mzName, String("Bob"));
    map.AddModel(String("M1"), String("bob")); // differs only in case: added
    map.AddModel(String("m1"), String("bob")); // exactly equal: once
    map.AddModel(String("m2"), String("bob"));
    EXPECT_EQ(map.FindEntry(String("Bob"))->mazModels.size(), 3u);
    // The enumeration walks all three, each name found exactly.
    std::vector<std::string> models;
    // This walk has no limit and ends only because each model is found by its exact spelling. If
    // "m1" were taken for "M1", the next name would be "m1" again without end.
    for (String model = map.AgentToModel(String("bob"), String()); !model.empty();
         model = map.AgentToModel(String("bob"), model)) {
        models.push_back(model.c_str());
    }
    EXPECT_EQ(models, (std::vector<std::string>{"M1", "m1", "m2"}));
    // Guides and style idles are compared with case ignored when added, and the result tells
    // whether something was added. Models are stricter about what counts as equal, so "m1" and
    // "M1" were both kept above.
    EXPECT_TRUE(map.AddGuide(String("Guide"), String("Bob")));
    EXPECT_FALSE(map.AddGuide(String("GUIDE"), String("Bob")));
    EXPECT_EQ(map.FindEntry(String("Bob"))->mazGuides.size(), 1u);
    EXPECT_TRUE(map.AddStyleIdle(String("idle"), String("Al")));
    EXPECT_FALSE(map.AddStyleIdle(String("IDLE"), String("al")));
    map.SetActor(String("Speaker"), String("Cy"));
    EXPECT_EQ(map.maAgents.size(), 3u);
    EXPECT_EQ(map.AgentToActor(String("cy")), String("Speaker"));

    // A key that differs only in case is not removed.
    map.RemoveAgent(String("BOB"));
    EXPECT_EQ(map.maAgents.size(), 3u);
    map.RemoveAgent(String("Bob"));
    EXPECT_EQ(map.maAgents.size(), 2u);

    map.AddModel(String("m"), String("Al"));
    map.AddModel(String("m"), String("Cy"));
    // With a name, only that agent's models go, with case ignored; with an empty name, as further
    // down, those of every agent. The entries themselves stay in both cases.
    map.ClearModels(String("al"));
    EXPECT_TRUE(map.FindEntry(String("Al"))->mazModels.empty());
    EXPECT_FALSE(map.FindEntry(String("Cy"))->mazModels.empty());
    map.AddModel(String("m"), String("Al"));
    map.ClearModels(String());
    EXPECT_TRUE(map.FindEntry(String("Al"))->mazModels.empty());
    EXPECT_TRUE(map.FindEntry(String("Cy"))->mazModels.empty());
    map.ClearStyleIdles(String("AL"));
    EXPECT_FALSE(map.HasStyleIdles(String("Al")));
    map.AddGuide(String("g"), String("Cy"));
    map.ClearGuides(String());
    EXPECT_TRUE(map.FindEntry(String("Cy"))->mazGuides.empty());

    // SetEntry replaces what the key "Al" held, so the size stays at 2 while the agent is now
    // called "Alan". The lookup by actor shows that the index follows this edit too.
    map.SetEntry(String("Al"), Entry("Alan", "Voice"));
    EXPECT_EQ(map.maAgents.size(), 2u);
    EXPECT_EQ(map.ActorToAgent(String("voice")), String("Alan"));
    map.RemoveAgent(String());
    EXPECT_FALSE(map.HasAgents());

    // A copy answers like the original and keeps no index of it.
    map.SetActor(String("Speaker"), String("Cy"));
    // The original is edited after the copy is made and before either is asked, so an index shared
    // between them would give one of the two a wrong answer.
    AgentMap copy(map);
    map.SetActor(String("Other"), String("Cy"));
    EXPECT_EQ(copy.ActorToAgent(String("speaker")), String("Cy"));
    EXPECT_EQ(map.ActorToAgent(String("speaker")), String());
}

TEST_F(AgentMapTest, EditingANameThatOnlyAKeyBearsStoresANewEntry) {
    // The key "Bob" holds the agent "Robert": an edit of the agent "Bob" finds no entry and
    // stores a new one under that key, with nothing of Robert's.
    for (int edit = 0; edit < 4; ++edit) {
        // Names the kind of edit in any failure message, since all four go through the same
        // expectations below.
        SCOPED_TRACE(edit);
        AgentMap map;
        map.SetEntry(String("Bob"), Entry("Robert", "RobActor", {"rob.d3dmesh"}, {"rob"}, {"rob.prop"}));
        switch (edit) {
        case 0:
            map.SetActor(String("BobActor"), String("Bob"));
            break;
        case 1:
            map.AddModel(String("bob.d3dmesh"), String("Bob"));
            break;
        case 2:
            EXPECT_TRUE(map.AddGuide(String("bob"), String("Bob")));
            break;
        default:
            EXPECT_TRUE(map.AddStyleIdle(String("bob.prop"), String("Bob")));
            break;
        }
        // The size stays at 1 because the new entry takes over the key "Bob"; the old one is
        // replaced, not kept beside it.
        ASSERT_EQ(map.maAgents.size(), 1u);
        const AgentMap::AgentMapEntry& entry = map.maAgents.begin()->second;
        EXPECT_EQ(entry.mzName, String("Bob"));
        // Only the member that the edit touched may be filled. Anything else found here would be
        // left over from Robert's entry.
        EXPECT_EQ(entry.mzActor, String(edit == 0 ? "BobActor" : ""));
        EXPECT_EQ(entry.mazModels.size(), edit == 1 ? 1u : 0u);
        EXPECT_EQ(entry.mazGuides.size(), edit == 2 ? 1u : 0u);
        EXPECT_EQ(entry.mazStyleIdles.size(), edit == 3 ? 1u : 0u);
        EXPECT_EQ(map.FindEntry(String("Robert")), nullptr);
        // The old actor has to be gone from the lookup as well as from the entries.
        EXPECT_EQ(map.ActorToAgent(String("RobActor")), String());
    }
}

TEST_F(AgentMapTest, ChecksumOfNamesActorsAndModels) {
    AgentMap map;
    EXPECT_EQ(map.GetChecksum(), 0u);
    map.SetEntry(String("Bob"), Entry("Bob", "BOB_ACTOR", {"m1"}));
    // A fixed value for the name "Bob", the actor "BOB_ACTOR" and the model "m1". It fails if the
    // checksum takes in other members, or the same ones in another way.
    EXPECT_EQ(map.GetChecksum(), 0x8A9049EEu);
    // Guides, style idles, the alternate actors and empty texts do not change it.
    map.AddGuide(String("bob"), String("Bob"));
    map.AddStyleIdle(String("idle"), String("Bob"));
    map.mAltActorToAgentMap[String("Alt")] = String("Bob");
    map.SetEntry(String("Zed"), Entry("", ""));
    EXPECT_EQ(map.GetChecksum(), 0x8A9049EEu);
}

TEST_F(AgentMapTest, TheProjectMapAndTheActorStyleGuide) {
    // No preferences, no key, a key of another type: no map and no guide.
    EXPECT_TRUE(AgentMap::GetProjectAgentMap().IsEmpty());
    EXPECT_TRUE(AgentMap::GetActorStyleGuide(String("Speaker")).IsEmpty());
    SetPreference("Agent Map", int32_t{4});
    EXPECT_TRUE(AgentMap::GetProjectAgentMap().IsEmpty());
    EXPECT_FALSE(AgentMap::IsProjectMapInUse());

    auto* map = new AgentMap;
    map->SetEntry(String("Bob"), Entry("Bob", "Speaker", {}, {"bob-body", "guides/bob.style"}));
    map->SetEntry(String("Ann"), Entry("Ann", "Other", {}, {"ann-body"}));
    // The map is put in the cache under its address before the preference names it, so that the
    // handle finds this object without a file.
    HandleObjectCache::AddCachedObject(AddressOf("project.amap"), map, Type<AgentMap>());
    // Replaces the integer stored under the same key earlier; only now does the preference have a
    // type that can name a map.
    SetPreference("Agent Map", String("project.amap"));
    Handle<AgentMap> project = AgentMap::GetProjectAgentMap();
    // The handle has to lead to the very object that was cached, so the pointers are compared and
    // not the contents.
    EXPECT_EQ(project.GetObject(), map);
    EXPECT_TRUE(AgentMap::IsProjectMapInUse());
    EXPECT_EQ(AgentMap::ProjectActorToAgent(String("SPEAKER")), String("Bob"));

    struct Case {
        const char* mActor;
        const char* mGuide; // null: the empty handle
    };
    const Case cases[] = {
        {"", nullptr},
        {"speaker", "bob.style"},
        {"Other", nullptr}, // only a body guide
        {"nobody", nullptr},
    };
    for (const Case& c : cases) {
        const Handle<StyleGuide> guide = AgentMap::GetActorStyleGuide(String(c.mActor));
        EXPECT_EQ(guide.GetNameValue(), c.mGuide != nullptr ? Symbol(c.mGuide).GetCRC() : 0u) << c.mActor;
    }

    // Localization asks through its hooks (start-up installs these two).
    LocalizationHooks::Hooks saved = LocalizationHooks::Get();
    // The hooks are global and Get gives access to the live set, so these assignments act at once
    // for the whole program.
    LocalizationHooks::Get().mpAgentMapInUse = &AgentMap::IsProjectMapInUse;
    LocalizationHooks::Get().mpAgentForActor = &AgentMap::ProjectActorToAgent;
    EXPECT_TRUE(LocalizationHooks::AgentMapInUse());
    EXPECT_EQ(LocalizationHooks::AgentForActor(String("speaker")), String("Bob"));
    // Puts back the hooks copied before the change. The checks in between are expectations, which
    // do not leave the test when they fail, so this line is still reached.
    LocalizationHooks::Get() = saved;
}

} // namespace
} // namespace acting_test
