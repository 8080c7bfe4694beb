// Rules: the "rules" resource, a map from names to rules that scripts execute as a whole, in
// name order. The map owns its rules: a rule replaced by reading a file over the map, or left
// when the resource goes, is deleted (and with it any script object bound to it).
//
// Stored form: the flags and the logic-set handle as their types write them, then one block
// holding the rule names (a set of texts: the count, then each name) followed by the rules in
// name order.
//
// Threads: main thread only, like the rules it holds.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class Rules {
public:
    // Bit 0 of mFlags: set on construction and after every serialization; SetActive(true)
    // clears it, SetActive(false) sets it. Execute does not consult it.
    static constexpr uint32_t kFlag_Inactive = 0x1;

    using RuleMap = Map<String, Rule*>;

    Rules();
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;
    ~Rules();

    // Executes every rule in name order. A rule that a rule's actions removed from the map is
    // not executed; the walk goes on with the names that were there when it began.
    void Execute();
    void SetActive(bool active);
    // The rule of that name, or null.
    Rule* FindRule(const String& name) const;
    // Stores rule under name (the map takes it), deleting a rule the name held before.
    void SetRule(const String& name, Rule* rule);
    const RuleMap& GetRuleMap() const { return mRuleMap; }

    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Rules>& meta);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;

private:
    RuleMap mRuleMap;
};
ENGINE_TYPE_NAME(Rules);
