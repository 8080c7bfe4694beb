// The stored side of dialog conditions: the visibility conditions every node and child carries
// (DlgVisibilityConditions with its downstream test), the condition kinds a choice or a wait
// node holds in a DlgConditionSet (rule, time, input), and the node test DlgNodeCriteria.
//
// Invariants: bit 0 of DlgVisibilityConditions::mFlags is set exactly while the conditions own a
// rule; an empty rule is never written (set aside for the write, then restored). A condition set
// owns its conditions; entries are never null once a read succeeded (a read that meets an
// unknown or failing condition fails as a whole). Copies are deep: a copied condition set holds
// copies of the conditions, a copied visibility condition its own rule.
//
// Threads: main thread, or the loader thread that reads the dialog before it is published.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

class DlgNode;
class DlgConditionInstance;

struct DlgDownstreamVisibilityConditions {
    static constexpr int32_t kUnlimitedEvals = -999;

    static void DescribeMeta(MetaClassBuilder<DlgDownstreamVisibilityConditions>& meta);

    // Bit (id - 1) selects node class id (1 to 19); 0: no downstream test.
    Flags mNodeTypeFlags;
    int32_t mMaxNumNodeEvals = kUnlimitedEvals;
};
ENGINE_TYPE_NAME(DlgDownstreamVisibilityConditions);

class DlgVisibilityConditions : public WeakPointerID {
public:
    static constexpr uint32_t kFlag_HasRule = 0x1;

    DlgVisibilityConditions() = default;
    // The copy owns a copy of the source's rule.
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions() override;

    // False without bit 0; with it, true, or with requireNonEmpty whether the rule holds anything.
    bool HasRule(bool requireNonEmpty) const;
    // The rule, made (and bound to the game-logic set) when there is none.
    Rule& GetRule();
    const Rule* FindRule() const { return mpRule; }
    // Validating builds: bit 0 is set exactly while a rule is owned.
    void Validate() const;

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // Id 28: the default walk over the conditions, then the rule when there is one (it is not a
    // reflected member).
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgVisibilityConditions>& meta);

    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    bool mbDiesOff = false;
    String mScriptVisCond;

private:
    // Makes the rule and sets bit 0.
    Rule* CreateRule();

    Rule* mpRule = nullptr;
};
ENGINE_TYPE_NAME(DlgVisibilityConditions);

class DlgVisibilityConditionsOwner {
public:
    static void DescribeMeta(MetaClassBuilder<DlgVisibilityConditionsOwner>& meta);

    DlgVisibilityConditions mVisCond;
};
ENGINE_TYPE_NAME(DlgVisibilityConditionsOwner);

// A condition of a condition set. Abstract: only its kinds are made.
class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition& other) : WeakPointerID(other), DlgObjIDOwner(other) {}
    DlgCondition& operator=(const DlgCondition&) = default;
    ~DlgCondition() override = default;

    // A deep copy made through the concrete class; null when it cannot be made.
    DlgCondition* Clone() const;
    // A new run-time instance of the condition's kind, referring to it weakly; the caller owns
    // it. Defined with the dialog runtime.
    virtual DlgConditionInstance* CreateInstance() = 0;

    static void DescribeMeta(MetaClassBuilder<DlgCondition>& meta);

protected:
    virtual DlgCondition* CloneSelf() const = 0;
};
ENGINE_TYPE_NAME(DlgCondition);
template <>
struct PtrTraits<DlgCondition> : PtrHookNone<DlgCondition> {};

class DlgConditionRule : public DlgCondition {
public:
    MetaClassDescription* GetObjectMetaClassDescription() override;
    DlgConditionInstance* CreateInstance() override;
    static void DescribeMeta(MetaClassBuilder<DlgConditionRule>& meta);

    Rule mRule;

protected:
    DlgCondition* CloneSelf() const override;
};
ENGINE_TYPE_NAME(DlgConditionRule);

class DlgConditionTime : public DlgCondition {
public:
    enum DurationClass : int32_t { eTimed = 1, eIndefinitely = 2 };

    MetaClassDescription* GetObjectMetaClassDescription() override;
    DlgConditionInstance* CreateInstance() override;
    static void DescribeMeta(MetaClassBuilder<DlgConditionTime>& meta);

    float mSeconds = 1.0f;
    int32_t mDurationClass = eTimed;

protected:
    DlgCondition* CloneSelf() const override;
};
ENGINE_TYPE_NAME(DlgConditionTime);

class DlgConditionInput : public DlgCondition {
public:
    MetaClassDescription* GetObjectMetaClassDescription() override;
    DlgConditionInstance* CreateInstance() override;
    static void DescribeMeta(MetaClassBuilder<DlgConditionInput>& meta);

protected:
    DlgCondition* CloneSelf() const override;
};
ENGINE_TYPE_NAME(DlgConditionInput);

// An ordered list of owned conditions (the order of evaluation).
class DlgConditionSet {
public:
    DlgConditionSet() = default;
    // Each condition is cloned through its class.
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet& other);
    virtual ~DlgConditionSet() { ClearConditions(); }

    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    // Deletes every condition and empties the array.
    void ClearConditions();
    // Appends an owned condition (null is refused); false when the array cannot grow (the
    // condition is then deleted).
    bool AddCondition(DlgCondition* condition);
    // Validating builds: no entry is null.
    void Validate() const;

    // 74: an int32 count, then per condition its class hash and the condition. 31: renews the
    // id of every condition.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaRenewIDs(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgConditionSet>& meta);

    DCArray<Ptr<DlgCondition>> mConditions;
};
ENGINE_TYPE_NAME(DlgConditionSet);

// A test of a node's class (ids and class flags); see Test.
struct DlgNodeCriteria {
    enum TestT : int32_t { eRequired = 1, eForbidden = 2 };
    enum ThresholdT : int32_t { eAny = 1, eAll = 2 };
    enum DefaultResultT : int32_t {
        eDefaultToPass = 1,
        eDefaultToNotPass = 2,
        eDefaultToNotPassUnlessTransparent = 3,
    };

    struct EnumTestT : EnumBase {
        int32_t mVal = eRequired;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"eRequired", 1}, {"eForbidden", 2}};
    };
    struct EnumThresholdT : EnumBase {
        int32_t mVal = eAny;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"eAny", 1}, {"eAll", 2}};
    };
    struct EnumDefaultResultT : EnumBase {
        int32_t mVal = eDefaultToNotPass;
        static constexpr MetaEnumValue kMetaEnumValues[] = {
            {"eDefaultToPass", 1}, {"eDefaultToNotPass", 2}, {"eDefaultToNotPassUnlessTransparent", 3}};
    };

    void AddClassID(int32_t id) { mClassIDs.insert(id); }
    // Clears the class flags and ids; the enumerations keep their values.
    void ClearClasses();
    // Whether node passes; false for null.
    bool Test(const DlgNode* node) const;

    static void DescribeMeta(MetaClassBuilder<DlgNodeCriteria>& meta);

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int> mClassIDs;
};
ENGINE_TYPE_NAME(DlgNodeCriteria);
ENGINE_TYPE_NAME(DlgNodeCriteria::EnumTestT);
ENGINE_TYPE_NAME(DlgNodeCriteria::EnumThresholdT);
ENGINE_TYPE_NAME(DlgNodeCriteria::EnumDefaultResultT);
