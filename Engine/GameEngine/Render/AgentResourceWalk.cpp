/*
 * Collects the resources an agent depends on by walking reflected values, handles and property
 * sets, and reports them to an AgentResourceContext. WalkHandleRoot starts the walk,
 * WalkValueDependencies branches on the type and recurses, and the handle and property-set
 * functions record what they meet and lead back into it. All of them share the context:
 * mWalkedObjects ends cycles, mWalkNesting bounds the depth, and mbVisible carries a mesh's
 * visibility into the nested collection.
 */
#include "GameEngine/Render/AgentResourceWalk.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Render/Mesh/D3DMesh.h"
#include "Resources/Locations/ResourceAddress.h"

namespace Meta {

namespace {

// Property sets with any of these flag bits are never recorded as dependencies.
constexpr uint32_t kUnrecordedSetFlags = 0x90091;

bool InMemoryCacheScheme(const HandleBase& handle) {
    return handle.GetResourceAddress().mScheme == eResourceScheme_CVCache;
}

bool IsHandleType(MetaClassDescription* type) {
    // The plain HandleBase type is matched by identity because WalkHandleRoot passes exactly that
    // description.
    return type != nullptr &&
           ((type->GetFlags() & MetaFlag_Handle) != 0 || type == GetMetaClassDescription<HandleBase>());
}

// Whether a value of type can hold a handle or a property set anywhere inside it: plain values
// (numbers, texts, enumerations without reflected members) are not walked.
bool MayHoldDependencies(MetaClassDescription* type) {
    return type != nullptr &&
           (type->mpFirstMember != nullptr ||
            (type->GetFlags() & (MetaFlag_ContainerType | MetaFlag_Handle)) != 0 ||
            type == GetMetaClassDescription<PropertySet>() || type == GetMetaClassDescription<HandleBase>());
}

// Whether the agent's properties switch mesh off: its "Mesh <name> - Visible" key (searching
// parents) holds a bool, or a value of a type counted as one, that is false. The mesh's name is
// the text the mesh carries (names hash without regard to case).
bool MeshSwitchedOff(const D3DMesh& mesh, const AgentResourceContext& context) {
    // Each early return answers false, so a mesh counts as switched on unless a stored false says
    // otherwise.
    if (context.mpAgentProperties == nullptr) {
        return false;
    }
    PropertySet* agent = PropertySet::LoadSet(*context.mpAgentProperties);
    if (agent == nullptr) {
        return false;
    }
    // For a mesh named "hat" the finished key is the symbol of "Mesh hat - Visible".
    Symbol key("Mesh ");
    key.Concat(mesh.mName.c_str());
    key.Concat(" - Visible");
    PropertySet::KeyInfo* info = nullptr;
    agent->GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Inherit);
    if (info == nullptr) {
        return false;
    }
    MetaClassDescription* boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* type = info->mValue.GetType();
    const bool countsAsBool =
        type == boolType || (type != nullptr && (type->GetFlags() & MetaFlag_ScriptEnum) != 0 &&
                             (boolType->GetFlags() & MetaFlag_ScriptEnum) != 0);
    const void* value = info->mValue.GetValuePtr();
    return countsAsBool && value != nullptr && !*static_cast<const bool*>(value);
}

// Counts one level of nesting for as long as it lives.
class NestingScope {
public:
    explicit NestingScope(AgentResourceContext& context) : mContext(context) { ++mContext.mWalkNesting; }
    ~NestingScope() { --mContext.mWalkNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    AgentResourceContext& mContext;
};

} // namespace

void WalkPropertySetDependencies(PropertySet* set, AgentResourceContext& context) {
    // The set is marked before its contents are walked, so a value that leads back to it stops
    // here instead of recursing without end.
    if (set == nullptr || !context.mWalkedObjects.insert(set).second) {
        return;
    }
    Set<Handle<PropertySet>> parents;
    set->GetParents(parents, true);
    for (const Handle<PropertySet>& parent : parents) {
        HandleObjectInfo* info = parent.GetHandleObjectInfo();
        if (info == nullptr || InMemoryCacheScheme(parent)) {
            continue;
        }
        // The flags tested below can only be read from the object, so a parent that is not in
        // memory is loaded first.
        if (info->GetObjectPointer() == nullptr) {
            info->EnsureIsLoaded();
        }
        auto* loaded = static_cast<PropertySet*>(info->GetObjectPointer());
        if (loaded == nullptr || info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
            continue;
        }
        // One shared bit is enough to keep a parent out: flags of 0x10 give 0x10 and are skipped,
        // flags of 0x2 give 0 and are recorded. This loop only records parents; it does not walk
        // into them.
        if ((loaded->GetPropertyFlags() & kUnrecordedSetFlags) == 0 &&
            (context.mOptions & AgentResourceContext::eOption_PropertySets) != 0) {
            context.AddResource(parent, info->GetObjectName(), info->GetTypeDescription(), true);
        }
    }
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    for (const Symbol& key : keys) {
        // A key without a value or a type needs no test here, as the callee returns at once on
        // null.
        WalkValueDependencies(set->GetKeyValuePtr(key, true), set->GetKeyMetaClassDescription(key), context);
    }
}

void WalkValueDependencies(void* value, MetaClassDescription* type, AgentResourceContext& context) {
    if (value == nullptr || type == nullptr) {
        return;
    }
    // At the limit the branch is dropped and the flag tells the caller that the result is
    // incomplete. The walk goes on with the remaining values, and nothing here clears the flag.
    if (context.mWalkNesting >= kMaxWalkNesting) {
        context.mbTooDeep = true;
        return;
    }
    // Created after the limit test, so a refused level is not counted; its destructor takes the
    // level back on each of the returns below.
    const NestingScope nesting(context);
    // Tested before the general cases because a property set is walked by its parents and keys,
    // not by its reflected members.
    if (type == GetMetaClassDescription<PropertySet>()) {
        WalkPropertySetDependencies(static_cast<PropertySet*>(value), context);
        return;
    }
    // A loop, because the object behind a handle may itself be a handle. Each round replaces value
    // and type with the object's own, and the first type that is not a handle falls through to the
    // container and member walk.
    while (IsHandleType(type)) {
        auto& handle = *static_cast<HandleBase*>(value);
        if (handle.IsEmpty() || InMemoryCacheScheme(handle)) {
            return;
        }
        WalkHandleDependencies(handle, context);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        value = info->GetObject();
        type = info->GetTypeDescription();
        if (value == nullptr || type == nullptr) {
            return;
        }
        // Handled before the insertion below, since WalkPropertySetDependencies marks the set
        // itself: marking it here first would make that call return without walking anything.
        if (type == GetMetaClassDescription<PropertySet>()) {
            WalkPropertySetDependencies(static_cast<PropertySet*>(value), context);
            return;
        }
        // Two handles to one object each go through WalkHandleDependencies, but the object's
        // contents are walked only once.
        if (!context.mWalkedObjects.insert(value).second) {
            return;
        }
    }
    if ((type->GetFlags() & MetaFlag_ContainerType) != 0) {
        // The container base need not lie at the start of the object, so the cast goes through the
        // type description, which can adjust the address.
        auto* container = static_cast<ContainerInterface*>(MetaClassDescription::CastToBaseClass(
            type, value, GetMetaClassDescription<ContainerInterface>()));
        if (container == nullptr) {
            return;
        }
        MetaClassDescription* elementType = container->GetContainerDataClassDescription();
        // One test of the element type spares a visit to each element, for example in a large
        // array of numbers.
        if (!MayHoldDependencies(elementType)) {
            return;
        }
        const int32_t count = container->GetNumberOfElements();
        for (int32_t i = 0; i < count; ++i) {
            WalkValueDependencies(container->GetElement(i), elementType, context);
        }
        return;
    }
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNext) {
        if (MayHoldDependencies(member->mpMemberType)) {
            // A member is found by its byte offset: with the object at 0x1000 and an offset of
            // 0x18, the value walked is at 0x1018.
            WalkValueDependencies(static_cast<uint8_t*>(value) + member->mOffset, member->mpMemberType,
                                  context);
        }
    }
}

void WalkHandleDependencies(HandleBase& handle, AgentResourceContext& context) {
    // Empty handles and those of the in-memory cache scheme are not filtered here;
    // WalkValueDependencies does that before it calls.
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) {
        return;
    }
    MetaClassDescription* type = handle.GetTypeDescription();
    const Symbol name = info->GetObjectName();
    if ((context.mOptions & AgentResourceContext::eOption_MeshVisibility) != 0 &&
        type == GetMetaClassDescription<D3DMesh>()) {
        auto* mesh = static_cast<D3DMesh*>(handle.GetObject());
        // The old visibility is kept and put back at the end, so a hidden mesh does not affect
        // what is walked after it. The flag is only ever lowered here, so a mesh met while it is
        // false stays hidden.
        const bool visible = context.mbVisible;
        if (mesh != nullptr && MeshSwitchedOff(*mesh, context)) {
            context.mbVisible = false;
        }
        // Recorded before the null test, so a mesh whose object is not available is still listed.
        // The flag has to be set by now, as the context is used both here and in the nested
        // collection.
        context.AddResource(HandleBase(), name, type, false);
        if (mesh != nullptr) {
            Meta::PerformOperation(mesh, type, nullptr, MetaOperation_CollectDependentResources, &context);
        }
        context.mbVisible = visible;
        return;
    }
    if (type == GetMetaClassDescription<PropertySet>()) {
        // Only the option decides here; the flag bits tested for parents play no part. The set's
        // contents are walked even when the set itself is not recorded.
        if ((context.mOptions & AgentResourceContext::eOption_PropertySets) != 0) {
            context.AddResource(HandleBase(), name, type, false);
        }
        WalkPropertySetDependencies(PropertySet::LoadSet(handle), context);
        return;
    }
    // Other types, and meshes when the visibility option is off, are not added here; their own
    // collection operation gets the context and does the work.
    if (void* object = handle.GetObject()) {
        Meta::PerformOperation(object, info->GetTypeDescription(), nullptr,
                               MetaOperation_CollectDependentResources, &context);
    }
}

bool WalkHandleRoot(HandleBase* handle, AgentResourceContext& context) {
    if (handle == nullptr || handle->IsEmpty() || InMemoryCacheScheme(*handle)) {
        return false;
    }
    // True only means that a walk was started; whether it was cut short by the nesting limit is
    // shown by mbTooDeep in the context.
    WalkValueDependencies(handle, GetMetaClassDescription<HandleBase>(), context);
    return true;
}

} // namespace Meta
