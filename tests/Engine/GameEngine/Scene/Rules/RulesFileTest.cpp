// The "rules" resource: a hand-made file of two rules (nested groups, an item with negation,
// comparison and action lists and a reference path) read and written back byte for byte with
// the rules in name order; the runtime sets reading makes; child groups beside items dropped
// when written; a replaced rule deleted; nesting past the bound and damaged files failing
// cleanly; the fuzz target's corpus replayed; the dialog-node defaults file.
#include "RulesTestSupport.h"

#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Rules/RulesFuzzCheck.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Support/FuzzCorpus.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace rules_file_test {

using namespace MetaSerializeTestSupport;
using rules_test::RulesFixture;

// A bool takes one byte holding the character '1' or '0', not the numbers 1 and 0. The negation
// map is written through this, so a numeric byte would break the comparison with the engine's
// file.
void PutBool(ByteVector& bytes, bool value) {
    bytes.push_back(value ? '1' : '0');
}

// The string gets a block of its own, unlike the bare PutString used for map keys, reference path
// steps and the list of rule names. Swapping the two forms shifts the bytes that follow.
void PutStringBlock(ByteVector& bytes, const char* text) {
    ByteVector content;
    PutString(content, text);
    PutBlock(bytes, content);
}

// One int32 key of a property set: the key's hash and the value.
struct IntKey {
    const char* mName;
    int32_t mValue;
};

// A property set without parents whose int32 keys are given (in hash order), with its flags
// word.
void PutIntSet(ByteVector& bytes, std::vector<IntKey> keys, uint32_t propertyFlags = 0) {
    PutU32(bytes, 2);
    PutU32(bytes, propertyFlags);
    ByteVector content;
    PutU32(content, 0);
    // The keys share one value type, so the number of type groups is 0 or 1. An empty set ends
    // after that 0, with neither type hash nor key count. For "power" 2 and "light" 1 the content
    // goes on with 1, the int32 hash, 2 and the two pairs of hash and value.
    PutU32(content, keys.empty() ? 0 : 1);
    if (!keys.empty()) {
        // The vector is a copy, so sorting leaves the caller's list alone. The order is that of
        // the hashes, not of the text, which lets fixtures list their keys in any order.
        std::sort(keys.begin(), keys.end(), [](const IntKey& left, const IntKey& right) {
            return Symbol(left.mName).GetCRC() < Symbol(right.mName).GetCRC();
        });
        PutU64(content, GetMetaClassDescription<int32_t>()->mHash);
        PutU32(content, static_cast<uint32_t>(keys.size()));
        for (const IntKey& key : keys) {
            PutU64(content, Symbol(key.mName).GetCRC());
            PutU32(content, static_cast<uint32_t>(key.mValue));
        }
    }
    PutBlock(bytes, content);
}

// A map of Symbol keys: the count, then each key's hash and value.
template <typename Put>
void PutSymbolMap(ByteVector& bytes, std::vector<const char*> keys, Put putValue) {
    ByteVector content;
    PutU32(content, static_cast<uint32_t>(keys.size()));
    std::sort(keys.begin(), keys.end(), [](const char* left, const char* right) {
        return Symbol(left).GetCRC() < Symbol(right).GetCRC();
    });
    // putValue has to append exactly the value that belongs to the key just written. It receives
    // the original key pointer, so a caller can look the value up whatever order the sort
    // produced.
    for (const char* key : keys) {
        PutU64(content, Symbol(key).GetCRC());
        putValue(content, key);
    }
    PutBlock(bytes, content);
}

// One logic item: its set, name, the three key lists and the reference path. An item made new
// carries 0x20 in its set's flags word; a copied item does not.
struct ItemBytes {
    const char* mName;
    std::vector<IntKey> mKeys;
    std::vector<const char*> mNegated;
    std::vector<std::pair<const char*, int32_t>> mComparisons;
    // Codes are kept apart from the values in mKeys: a key with a value but no code, such as
    // "light" in the fixture, has no entry here.
    std::vector<std::pair<const char*, int32_t>> mActions;
    std::vector<const char*> mReferencePath;
    uint32_t mPropertyFlags = 0;
};

void PutItem(ByteVector& bytes, const ItemBytes& item) {
    ByteVector set;
    PutIntSet(set, item.mKeys, item.mPropertyFlags);
    PutBlock(bytes, set);
    // The name also stands in front of the item as its map key, written by PutGroup, so it occurs
    // twice in the file: bare there and as a block here.
    PutStringBlock(bytes, item.mName);
    PutSymbolMap(bytes, item.mNegated, [](ByteVector& out, const char*) { PutBool(out, true); });
    auto codes = [](const std::vector<std::pair<const char*, int32_t>>& list) {
        std::vector<const char*> keys;
        for (const auto& entry : list) {
            keys.push_back(entry.first);
        }
        return keys;
    };
    // The returned callback keeps a reference to the list, which must therefore outlive the
    // PutSymbolMap call. The item's members passed below do; a temporary list would not.
    auto codeOf = [](const std::vector<std::pair<const char*, int32_t>>& list) {
        return [&list](ByteVector& out, const char* key) {
            for (const auto& entry : list) {
                // This compares pointers, not text. It works because codes() hands on the very
                // pointers stored in this list. An entry repeated with the same pointer would
                // match twice and write two codes after one hash, so keys have to be unique.
                if (entry.first == key) {
                    PutU32(out, static_cast<uint32_t>(entry.second));
                }
            }
        };
    };
    PutSymbolMap(bytes, codes(item.mComparisons), codeOf(item.mComparisons));
    PutSymbolMap(bytes, codes(item.mActions), codeOf(item.mActions));
    ByteVector path;
    PutU32(path, static_cast<uint32_t>(item.mReferencePath.size()));
    for (const char* step : item.mReferencePath) {
        PutString(path, step);
    }
    PutBlock(bytes, path);
}

// One logic group's members: operator, items (name order), child groups, group operator, type
// and name.
struct GroupBytes {
    // The defaults describe an empty condition group as the engine writes it; the conditions of
    // "lamp" and the second child under "door" rely on them. NestedSection spells the same values
    // out by hand, so a change here has to be made there too.
    int32_t mOperator = 1;
    std::vector<ItemBytes> mItems;
    // std::vector may be declared with the still incomplete GroupBytes since C++17, which is what
    // lets the struct hold its own kind.
    std::vector<GroupBytes> mChildren;
    int32_t mGroupOperator = 1;
    int32_t mType = 1;
    const char* mName = "0";
};

void PutGroup(ByteVector& bytes, const GroupBytes& group) {
    PutU32(bytes, static_cast<uint32_t>(group.mOperator));
    ByteVector items;
    PutU32(items, static_cast<uint32_t>(group.mItems.size()));
    // Nothing sorts the items here, so they have to be given in name order: "" comes before "Game
    // Logic".
    for (const ItemBytes& item : group.mItems) {
        PutString(items, item.mName);
        PutItem(items, item);
    }
    PutBlock(bytes, items);
    ByteVector children;
    PutU32(children, static_cast<uint32_t>(group.mChildren.size()));
    // The children follow one another inside a single block, with their count in front and no
    // block around an individual child. The recursion goes as deep as the tree.
    for (const GroupBytes& child : group.mChildren) {
        PutGroup(children, child);
    }
    PutBlock(bytes, children);
    PutU32(bytes, static_cast<uint32_t>(group.mGroupOperator));
    PutU32(bytes, static_cast<uint32_t>(group.mType));
    PutStringBlock(bytes, group.mName);
}

struct RuleBytes {
    const char* mName;
    const char* mRuntimeName;
    uint32_t mFlags;
    GroupBytes mConditions;
    GroupBytes mActions;
    GroupBytes mElse;
    const char* mAgentCategory;
};

void PutRule(ByteVector& bytes, const RuleBytes& rule) {
    PutStringBlock(bytes, rule.mName);
    PutStringBlock(bytes, rule.mRuntimeName);
    PutU32(bytes, rule.mFlags);
    // The order conditions, actions, else is the order in the file. Each of the three gets its own
    // block, unlike child groups inside PutGroup. Going through pointers avoids copying the trees.
    for (const GroupBytes* group : {&rule.mConditions, &rule.mActions, &rule.mElse}) {
        ByteVector content;
        PutGroup(content, *group);
        PutBlock(bytes, content);
    }
    PutStringBlock(bytes, rule.mAgentCategory);
}

// Section 1 of a rules file: the flags, the logic-set handle, then the block of names and
// rules (given in name order).
ByteVector RulesSection(uint32_t flags, const std::vector<RuleBytes>& rules, int32_t nameCount = -1) {
    ByteVector section;
    PutU32(section, flags);
    ByteVector handle;
    // The handle is stored as the 8-byte hash of the set's name. That name has to agree with the
    // logic set a new Rules object takes in the fixture, or the comparison with EngineFile fails.
    PutU64(handle, Symbol("rules_test_logic.prop").GetCRC());
    PutBlock(section, handle);
    ByteVector content;
    // A negative nameCount stands for the real number of rules. A count of 0 or more is written as
    // given, so a test can announce 3 names while two follow.
    PutU32(content, static_cast<uint32_t>(nameCount >= 0 ? nameCount : static_cast<int32_t>(rules.size())));
    // All names come before the first rule, and PutRule then writes the name again as a member.
    // The fixture gives 2, "door", "lamp", the rule "door", the rule "lamp".
    for (const RuleBytes& rule : rules) {
        PutString(content, rule.mName);
    }
    for (const RuleBytes& rule : rules) {
        PutRule(content, rule);
    }
    PutBlock(section, content);
    return section;
}

// Actions and else actions carry type 2 even when they are empty. A plain GroupBytes in their
// place would differ from the engine's bytes in that one word.
GroupBytes ActionGroup() {
    GroupBytes group;
    group.mType = 2;
    return group;
}

// "door": run once; its conditions nest three groups deep down to a "Game Logic" item testing
// "count" with a negated "<" through a reference path (its action list carried along); its
// actions add to an agent's "power". "lamp": no runtime set, no conditions, else actions that
// assign and subtract. The tested item reaches its rule in a copied group, so its set lacks the
// new item's flag that the other three, made in place, carry.
std::vector<RuleBytes> FixtureRules() {
    constexpr uint32_t kNewItemFlag = 0x20;
    // In member order: value 3, negated, comparison code 1, action code 2, path "stats", set flags
    // 0. The codes 1 and 2 are what eCompare_Less and eAction_Subtract in EngineFile have to come
    // out as.
    ItemBytes tested{"Game Logic", {{"count", 3}}, {"count"}, {{"count", 1}}, {{"count", 2}}, {"stats"}, 0};
    GroupBytes inner;
    inner.mItems.push_back(tested);
    inner.mName = "inner";
    GroupBytes middle;
    middle.mChildren.push_back(inner);
    middle.mGroupOperator = 2;
    middle.mName = "middle";
    GroupBytes conditions;
    conditions.mChildren.push_back(middle);
    conditions.mChildren.push_back(GroupBytes());
    conditions.mGroupOperator = 2;
    GroupBytes doorActions = ActionGroup();
    doorActions.mItems.push_back(
        ItemBytes{"hero", {{"power", 2}, {"light", 1}}, {}, {}, {{"power", 1}}, {}, kNewItemFlag});
    GroupBytes lampElse = ActionGroup();
    lampElse.mOperator = 2;
    lampElse.mItems.push_back(ItemBytes{"", {{"lit", 0}}, {}, {}, {}, {}, kNewItemFlag});
    lampElse.mItems.push_back(
        ItemBytes{"Game Logic", {{"lamps", 1}}, {}, {}, {{"lamps", 2}}, {}, kNewItemFlag});
    // Both flags words build on the 3 a new rule starts with: 0x23 adds the run-once bit 0x20,
    // 0x43 adds 0x40.
    return {
        RuleBytes{"door", "door_state", 0x23, conditions, doorActions, ActionGroup(), "guards"},
        RuleBytes{"lamp", "", 0x43, GroupBytes(), ActionGroup(), lampElse, ""},
    };
}

// Ties the hand-made bytes to the engine. EngineFile builds the rules of FixtureRules through the
// engine's own types, WithSection puts a section into that file's frame, and ReadInto reads the
// outcome. A change to FixtureRules needs the matching change in EngineFile.
class RulesFileTest : public RulesFixture {
protected:
    // The engine's file of a resource holding the fixture's rules, made in code.
    ByteVector EngineFile() {
        Rules rules;
        auto* lamp = new Rule;
        lamp->mName = String("lamp");
        lamp->mFlags.mFlags = 0x43;
        LogicGroup::LogicItem& off = Item(lamp->mElse, "");
        // Set directly instead of through Key, so "lit" gets no action code, as the empty lists in
        // FixtureRules expect. "light" below is set the same way.
        off.SetKeyValue(Symbol("lit"), 0);
        LogicGroup::LogicItem& count = Item(lamp->mElse, "Game Logic");
        Key(count, "lamps", 1, LogicGroup::eAction_Subtract, false, true);
        lamp->mElse.mOperator = 2;
        // "lamp" is added before "door" although the file lists "door" first, so the byte
        // comparison also checks that writing follows name order.
        rules.SetRule(String("lamp"), lamp);
        auto* door = new Rule;
        door->mName = String("door");
        door->mRuntimePropName = String("door_state");
        door->mAgentCategory = String("guards");
        door->mFlags.mFlags = 0x23;
        // The groups are filled from the inside out because Push stores a copy: a change made
        // through "tested" after inner was pushed would not reach the rule.
        LogicGroup inner;
        inner.mName = String("inner");
        LogicGroup::LogicItem& tested = Item(inner, "Game Logic");
        Key(tested, "count", 3, LogicGroup::eCompare_Less, true);
        tested.mKeyActionList[Symbol("count")] = LogicGroup::eAction_Subtract; // carried, not used
        tested.mReferenceKeyList.Push(String("stats"));
        LogicGroup middle;
        middle.mName = String("middle");
        middle.mGroupOperator = 2;
        middle.mLogicGroups.Push(inner);
        door->mConditions.mLogicGroups.Push(middle);
        door->mConditions.mLogicGroups.Push(LogicGroup());
        door->mConditions.mGroupOperator = 2;
        LogicGroup::LogicItem& hero = Item(door->mActions, "hero");
        Key(hero, "power", 2, LogicGroup::eAction_Add, false, true);
        hero.SetKeyValue(Symbol("light"), 1);
        rules.SetRule(String("door"), door);
        return RulesFuzz::WriteRules(rules);
    }
    // The engine file with section 1 replaced by the given bytes (its header and class table
    // kept).
    ByteVector WithSection(const ByteVector& section) { return WithSection1(EngineFile(), section); }
    // The result of the read goes back to the caller to judge. The failure text is a separate
    // report and has to stay null even for a file that is refused.
    static int32_t ReadInto(const ByteVector& file, Rules& rules) {
        const char* failure = nullptr;
        const int32_t result =
            RulesFuzz::ReadRules(RulesFuzz::StreamOf(file.data(), file.size()), rules, failure);
        EXPECT_EQ(failure, nullptr);
        return result;
    }
};

TEST_F(RulesFileTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    const ByteVector section = RulesSection(1, FixtureRules());
    const ByteVector engine = EngineFile();
    // Builder and engine are compared before anything is read. If they disagree the test stops
    // here and prints both sections, so a mistake in the helpers does not show up as a puzzling
    // read error.
    ASSERT_EQ(Section1(engine), section)
        << "engine: " << Hex(Section1(engine)) << "\nhand:   " << Hex(section);

    Rules rules;
    ASSERT_EQ(ReadInto(WithSection(section), rules), MetaOpResult_Succeed);
    ASSERT_EQ(rules.GetRuleMap().size(), 2u);
    EXPECT_EQ(rules.GetRuleMap().begin()->first, String("door"));
    Rule* door = rules.FindRule(String("door"));
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->mAgentCategory, String("guards"));
    EXPECT_EQ(door->mFlags.mFlags, 0x23u);
    ASSERT_EQ(door->mConditions.mLogicGroups.GetSize(), 2);
    // The way down is conditions, "middle", "inner"; the tested item sits in the third group.
    LogicGroup& inner = door->mConditions.mLogicGroups[0].mLogicGroups[0];
    EXPECT_EQ(inner.mName, String("inner"));
    LogicGroup::LogicItem& tested = inner.mItems.begin()->second;
    EXPECT_TRUE(tested.IsNegated(Symbol("count")));
    EXPECT_STREQ(tested.GetComparisonText(Symbol("count")), "<");
    ASSERT_EQ(tested.mReferenceKeyList.GetSize(), 1);
    // The "Game Logic" item is linked to the logic set again after the read.
    Logic().SetKeyValue(Symbol("seen"), 1);
    EXPECT_NE(tested.GetKeyValue<int32_t>(Symbol("seen")), nullptr);
    EXPECT_STREQ(door->mActions.mItems.begin()->second.GetActionText(Symbol("power")), "+=");
    // A run-once rule gets its runtime set with "Inactive" false; "lamp" (0x40) gets none.
    ASSERT_NE(door->GetRuntimeSet().GetObject(), nullptr);
    ASSERT_NE(door->GetRuntimeSet().GetObject()->GetKeyValue<bool>(Rule::kInactiveKey), nullptr);
    EXPECT_FALSE(*door->GetRuntimeSet().GetObject()->GetKeyValue<bool>(Rule::kInactiveKey));
    EXPECT_TRUE(rules.FindRule(String("lamp"))->GetRuntimeSet().IsEmpty());

    // By now the item sees "seen" through its link and "door" has a runtime set, yet neither
    // reaches the file: the item is written with its own key "count" alone.
    EXPECT_EQ(RulesFuzz::WriteRules(rules), WithSection(section));
}

TEST_F(RulesFileTest, ReadingKeepsAStoredStateAndDeletesReplacedRules) {
    const ByteVector file = WithSection(RulesSection(1, FixtureRules()));
    // The state is stored before the read, under the runtime name "door" has in the file, because
    // the cache hands out the same set for the same name. A read that stored false regardless
    // would fail the last check.
    PropertySet* state = PropertySetCache::GetOrCreateCached(Symbol("door_state")).GetObject();
    state->SetKeyValue(Rule::kInactiveKey, true);
    ScriptManager::Initialize(false, false);
    Rules rules;
    auto* old = new Rule;
    rules.SetRule(String("door"), old);
    auto* kept = new Rule;
    rules.SetRule(String("attic"), kept);
    ASSERT_NE(ScriptManager::GetScriptObject(old, GetMetaClassDescription<Rule>()), nullptr);
    // Reading deletes the old rule, so its address is kept as a number and used afterwards for
    // lookup and comparison, never to reach the object.
    const auto address = reinterpret_cast<std::uintptr_t>(old);
    // This clears bit 0 of the flags, so the 1 expected after the read can only have come from the
    // file's flags word.
    rules.SetActive(true);
    ASSERT_EQ(ReadInto(file, rules), MetaOpResult_Succeed);
    EXPECT_EQ(ScriptManager::FindScriptObject(reinterpret_cast<void*>(address)), nullptr);
    // "attic" is not in the file: reading replaces rules of the same name and leaves the others in
    // place, pointer included.
    EXPECT_EQ(rules.FindRule(String("attic")), kept);
    // If the old rule were freed before its replacement was allocated, the allocator could hand
    // out the same address and this check could fail.
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(rules.FindRule(String("door"))), address);
    EXPECT_EQ(rules.mFlags.mFlags & Rules::kFlag_Inactive, 1u);
    // The state stored before stays: the rule reads inactive.
    EXPECT_FALSE(rules.FindRule(String("door"))->IsActive());
}

TEST_F(RulesFileTest, ChildGroupsBesideItemsAreDroppedWhenWritten) {
    Rules rules;
    auto* rule = new Rule;
    Key(Item(rule->mConditions, ""), "x", 1);
    rule->mConditions.mLogicGroups.Push(LogicGroup());
    rule->mElse.mLogicGroups.Push(LogicGroup());
    Key(Item(rule->mElse, ""), "x", 1, 0, false, true);
    rules.SetRule(String("r"), rule);
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("rules drop"), nullptr);
    MetaStream meta;
    const bool compress = false;
    ASSERT_TRUE(meta.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    // Calling the serializer directly leaves the stream open, so its flags can be checked before
    // Close.
    ASSERT_EQ(Rules::MetaOp_Serialize(&rules, GetMetaClassDescription<Rules>(), nullptr, &meta),
              MetaOpResult_Succeed);
    EXPECT_EQ(meta.GetStreamFlags() & 1u, 1u);
    meta.Close();
    // Writing changes the live rule and not just the bytes: once saved, a condition group with
    // items has lost its child groups in memory too.
    EXPECT_TRUE(rule->mConditions.mLogicGroups.IsEmpty());
    // The else actions are left as they are.
    EXPECT_EQ(rule->mElse.mLogicGroups.GetSize(), 1);
}

// A rule whose conditions nest depth groups, each the only child of the one above; built from
// the inside out.
ByteVector NestedSection(int depth) {
    // This is the deepest group, and depth counts it: depth 1 skips the loop, depth 3 wraps twice.
    // Working outwards in a loop keeps the helper free of recursion even at depth 1000.
    ByteVector group;
    PutGroup(group, GroupBytes());
    for (int level = 1; level < depth; ++level) {
        ByteVector parent;
        PutU32(parent, 1);
        ByteVector items;
        PutU32(items, 0);
        PutBlock(parent, items);
        ByteVector children;
        PutU32(children, 1);
        // The child goes in bare, as in PutGroup. The block around it covers all levels below,
        // which is why the inner bytes have to be complete first.
        children.insert(children.end(), group.begin(), group.end());
        PutBlock(parent, children);
        // Group operator, type and name, equal to the GroupBytes defaults. They have to match what
        // the engine writes, since the deepest accepted tree is compared byte for byte.
        PutU32(parent, 1);
        PutU32(parent, 1);
        PutStringBlock(parent, "0");
        group = std::move(parent);
    }
    ByteVector section;
    PutU32(section, 1);
    ByteVector handle;
    PutU64(handle, Symbol("rules_test_logic.prop").GetCRC());
    PutBlock(section, handle);
    ByteVector content;
    PutU32(content, 1);
    PutString(content, "deep");
    PutStringBlock(content, "deep");
    PutStringBlock(content, "");
    PutU32(content, 0x43);
    PutBlock(content, group);
    // One pass for the actions and one for the else actions, both empty.
    for (int i = 0; i < 2; ++i) {
        ByteVector actions;
        PutGroup(actions, ActionGroup());
        PutBlock(content, actions);
    }
    PutStringBlock(content, "");
    PutBlock(section, content);
    return section;
}

TEST_F(RulesFileTest, NestingPastTheBoundFailsCleanly) {
    {
        Rules rules;
        // The bound counts the rule's own condition group as the first level, so exactly
        // kMaxNesting groups still pass and one more is refused.
        EXPECT_EQ(ReadInto(WithSection(NestedSection(LogicGroup::kMaxNesting)), rules), MetaOpResult_Succeed);
        EXPECT_EQ(Section1(RulesFuzz::WriteRules(rules)), NestedSection(LogicGroup::kMaxNesting));
    }
    {
        Rules rules;
        EXPECT_NE(ReadInto(WithSection(NestedSection(LogicGroup::kMaxNesting + 1)), rules),
                  MetaOpResult_Succeed);
        // The refused rule must not stay behind in the map half read.
        EXPECT_TRUE(rules.GetRuleMap().empty());
    }
    // Far deeper than the bound.
    {
        Rules rules;
        EXPECT_NE(ReadInto(WithSection(NestedSection(1000)), rules), MetaOpResult_Succeed);
    }
    // A tree too deep is not written either.
    Rules rules;
    auto* rule = new Rule;
    LogicGroup* level = &rule->mConditions;
    // Push returns the new element, so each pass goes one level down. kMaxNesting pushes below
    // mConditions make kMaxNesting + 1 levels, the smallest tree over the bound.
    for (int i = 0; i < LogicGroup::kMaxNesting; ++i) {
        level = level->mLogicGroups.Push(LogicGroup());
    }
    rules.SetRule(String("deep"), rule);
    // WriteRules shows a refused write by returning no bytes.
    EXPECT_TRUE(RulesFuzz::WriteRules(rules).empty());
}

TEST_F(RulesFileTest, DamagedFilesFailCleanly) {
    const ByteVector good = RulesSection(1, FixtureRules());
    struct Case {
        const char* mName;
        ByteVector mSection;
    };
    ByteVector truncated = good;
    // Nine bytes take away the closing empty category of "lamp" (a 4-byte block size and a 4-byte
    // length) and the last character of the else group's name before it.
    truncated.resize(truncated.size() - 9);
    ByteVector hugeName = RulesSection(1, {});
    // An empty rule list ends in its 4-byte count of 0. That is replaced by a count of 1 and a
    // name length of 0x7FFFFFF0 with no characters behind it.
    hugeName.resize(hugeName.size() - 4);
    PutU32(hugeName, 1);
    PutU32(hugeName, 0x7FFFFFF0u);
    const Case cases[] = {
        {"more names than rules", RulesSection(1, FixtureRules(), 3)},
        {"name count beyond the bytes left", RulesSection(1, {}, 0x10000000)},
        {"truncated rule", truncated},
        {"name longer than the file", hugeName},
        {"no rule block", ByteVector(good.begin(), good.begin() + 16)},
        {"empty section", ByteVector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        auto rules = std::make_unique<Rules>();
        EXPECT_NE(ReadInto(WithSection(c.mSection), *rules), MetaOpResult_Succeed);
        // A failed read may leave some rules in the map. Those have to be real objects, because
        // Execute and the destructor run next on whatever was left.
        for (const auto& [name, rule] : rules->GetRuleMap()) {
            EXPECT_NE(rule, nullptr);
        }
        rules->Execute();
        // Destroying the object inside the loop keeps a failure there under the trace of its case.
        rules.reset();
    }
}

TEST_F(RulesFileTest, ANegativeNameCountIsNoRule) {
    // Counted forms read a count of 0 or below as nothing to follow.
    Rules rules;
    EXPECT_EQ(ReadInto(WithSection(RulesSection(1, {}, -1)), rules), MetaOpResult_Succeed);
    EXPECT_TRUE(rules.GetRuleMap().empty());
}

TEST_F(RulesFileTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("Rules", RulesFuzzCheck);
}

TEST_F(RulesFileTest, MutatedFiles) {
    // The fixed seed makes the generator yield the same sequence in each run, so a failing
    // mutation can be repeated.
    std::mt19937 random(27);
    const ByteVector file = WithSection(RulesSection(1, FixtureRules()));
    // The unchanged file has to pass first; otherwise a later failure would say nothing about the
    // mutation.
    ASSERT_EQ(RulesFuzzCheck(file.data(), file.size()), nullptr);
    test::ReplayMutatedBytes(file, random, 300, RulesFuzzCheck);
}

// Writes the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(RulesFileTest, DISABLED_WriteCorpus) {
    // Two switches are needed, the variable and the flag for disabled tests, so running all
    // disabled tests does not overwrite the corpus by accident.
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Rules/";
    const std::vector<std::pair<const char*, ByteVector>> files = {
        {"hand-two-rules", WithSection(RulesSection(1, FixtureRules()))},
        {"hand-nested-64", WithSection(NestedSection(LogicGroup::kMaxNesting))},
        {"hand-nested-65", WithSection(NestedSection(LogicGroup::kMaxNesting + 1))},
        {"hand-negative-count", WithSection(RulesSection(1, {}, -1))},
        {"hand-extra-name", WithSection(RulesSection(1, FixtureRules(), 3))},
    };
    for (const auto& [name, bytes] : files) {
        // Existing files of the same name are replaced. The stream creates no directories, so the
        // corpus folder has to be there already.
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

TEST_F(RulesFileTest, TheTypesAreRegisteredAndTheDialogNodeDefaultsExported) {
    // Registration comes first because the lookup by extension below depends on it.
    RegisterSceneTypes();
    MetaClassDescription* rules = MetaClassDescription::FindByExtension("rules");
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules, GetMetaClassDescription<Rules>());
    EXPECT_EQ(GetMetaClassDescription<Rule>()->mHash, Symbol("Rule").GetCRC());
    EXPECT_EQ(GetMetaClassDescription<LogicGroup::LogicItem>()->mHash,
              Symbol("LogicGroup::LogicItem").GetCRC());
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments. The hash covers the exact text of the type name, so any change in spelling gives
    // another hash.
    EXPECT_EQ((GetMetaClassDescription<Map<String, Rule*>>()->mHash),
              Symbol("Map<String,Rule*__ptr64,less<String>>").GetCRC());
    EXPECT_EQ(GetMetaClassDescription<DCArray<Handle<Rules>>>()->mHash,
              Symbol("DCArray<Handle<Rules>>").GetCRC());

    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_rules_defaults_" + std::to_string(getpid()));
    // A failed ASSERT returns before the removal at the end, so a folder left by an earlier
    // process with the same id is cleared first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<RulesDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        // The export runs between Initialize and Shutdown, and the scope releases the location
        // before the folder is read and removed.
        AgentModuleRegistry::Initialize();
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
        AgentModuleRegistry::Shutdown();
    }
    std::ifstream in(folder / "module_logicGroup_logicItem_dlgNode.prop", std::ios::binary);
    ASSERT_TRUE(in.good());
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function instead of a vector.
    ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PropertySet defaults;
    const ReadResult read = Read(bytes, &defaults, GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    // The exported set holds exactly one key of its own and has no parents; the checks below pin
    // that key as an int32 of 0.
    EXPECT_EQ(defaults.GetNumKeys(false), 1);
    EXPECT_TRUE(defaults.GetParentList().IsEmpty());
    ASSERT_NE(defaults.GetKeyValue<int32_t>(LogicGroup::kDialogNodeCountKey), nullptr);
    EXPECT_EQ(*defaults.GetKeyValue<int32_t>(LogicGroup::kDialogNodeCountKey), 0);
    std::filesystem::remove_all(folder);
}

} // namespace rules_file_test
