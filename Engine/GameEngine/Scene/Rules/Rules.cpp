/*
 * Keeps named rules in a map that owns them, runs them in name order and reads or writes them as
 * one resource. The serializer hands each rule it has read to SetRule, so loading and replacing
 * free old rules by the same route. Reading adds to the map without emptying it first: rules whose
 * names the stream lacks stay. Construction and a successful read or write both leave the inactive
 * bit set, so SetActive(true) has to come after them.
 */
#include "GameEngine/Scene/Rules/Rules.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Scene/GameLogic.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

Rules::Rules() {
    if (const Handle<PropertySet>* logic = GetGameLogicProps()) {
        mhLogicProps = *logic;
    }
    mFlags.mFlags |= kFlag_Inactive;
}

Rules::~Rules() {
    for (auto& [name, rule] : mRuleMap) {
        delete rule;
        // Nulled at once, so the map holds no dangling pointer between this delete and the clear
        // below.
        rule = nullptr;
    }
    mRuleMap.clear();
    mhLogicProps.Clear();
}

void Rules::Execute() {
    // Rules run script-visible code (key callbacks): walk a copy of the names, so that a rule
    // removed or replaced meanwhile is never reached through a stale node.
    DCArray<String> names;
    for (const auto& [name, rule] : mRuleMap) {
        names.Push(name);
    }
    for (const String& name : names) {
        // Looked up afresh for each name: a removed rule gives null and is skipped, and a replaced
        // one runs as its replacement.
        if (Rule* rule = FindRule(name)) {
            rule->Execute();
        }
    }
}

void Rules::SetActive(bool active) {
    if (active) {
        mFlags.mFlags &= ~kFlag_Inactive;
    } else {
        mFlags.mFlags |= kFlag_Inactive;
    }
}

Rule* Rules::FindRule(const String& name) const {
    // Points at the map's slot, not at the rule; an absent name and a slot holding null both come
    // out as null.
    Rule* const* found = mRuleMap.FindStringKey(name);
    return found != nullptr ? *found : nullptr;
}

void Rules::SetRule(const String& name, Rule* rule) {
    Rule*& slot = mRuleMap[name];
    // Storing the pointer the slot already holds must not delete it, or the map would keep a freed
    // rule. For a new name the slot has to start out null, as it is deleted before the store.
    if (slot != rule) {
        delete slot;
        slot = rule;
    }
}

int32_t Rules::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    auto* rules = static_cast<Rules*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (rules == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (!stream->BeginBlock()) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    Set<String> names;
    // The names go out ahead of the rules because the reader takes from them how many rules follow
    // and whose they are. Both sides walk the same kind of set, so rules "b" and "a" are stored as
    // the names a, b, then rule a, rule b.
    if (!reading) {
        for (const auto& [name, rule] : rules->mRuleMap) {
            names.insert(name);
        }
    }
    MetaClassDescription* namesType = GetMetaClassDescription<Set<String>>();
    MetaOperation serializeNames =
        MetaClassDescription::GetOperationSpecialization(namesType, MetaOperation_Serialize);
    result =
        serializeNames != nullptr ? serializeNames(&names, namesType, nullptr, stream) : MetaOpResult_Error;
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    for (auto it = names.begin(); result == MetaOpResult_Succeed && it != names.end(); ++it) {
        const String& name = *it;
        if (reading) {
            // A rule joins the map only once it was read whole; one it replaces is deleted.
            Rule* rule = new (std::nothrow) Rule;
            if (rule == nullptr) {
                result = MetaOpResult_Failed;
                break;
            }
            result = Rule::MetaOp_Serialize(rule, ruleType, nullptr, stream);
            if (result == MetaOpResult_Succeed && stream->HasReadError()) {
                result = MetaOpResult_Error;
            }
            if (result != MetaOpResult_Succeed) {
                delete rule;
                break;
            }
            rules->SetRule(name, rule);
        } else {
            Rule* rule = rules->FindRule(name);
            // A name without a rule is written as a new rule, so that the count stays true.
            Rule empty;
            result = Rule::MetaOp_Serialize(rule != nullptr ? rule : &empty, ruleType, nullptr, stream);
        }
    }
    // Failures above leave the loop instead of returning, so the block is closed on those paths
    // too.
    stream->EndBlock();
    if (result == MetaOpResult_Succeed && stream->HasReadError()) {
        result = MetaOpResult_Error;
    }
    // A read that fails midway keeps the rules already handed to SetRule; only the rule being read
    // is discarded.
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // Overrides the flags just read, and applies to writing as well: saving an active resource
    // turns it inactive.
    rules->mFlags.mFlags |= kFlag_Inactive;
    return MetaOpResult_Succeed;
}

void Rules::DescribeMeta(MetaClassBuilder<Rules>& meta) {
    meta.Extension("rules")
        .DefaultObjectFunctions()
        .Member<&Rules::mFlags>("mFlags")
        .Member<&Rules::mhLogicProps>("mhLogicProps")
        .Member<&Rules::mRuleMap>("mRuleMap", MetaMemberFlag_NotSerialized)
        .Operation<MetaOperation_Serialize, &Rules::MetaOp_Serialize>();
}
