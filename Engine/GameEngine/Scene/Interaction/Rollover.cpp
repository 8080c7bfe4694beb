/*
 * Keeps an agent's rollover cursor set locked in the resource cache and follows changes of the key
 * that names it. SetAgent binds SetCursorProps to that key and then runs the callbacks, so the
 * first value and later changes take the same path, on which the lock moves from the old record to
 * the new. The copy constructor and the destructor add and return a lock of their own, which keeps
 * the count balanced. The mesh, text and colour keys only receive defaults here; no callback is
 * bound to them.
 */
#include "GameEngine/Scene/Interaction/Rollover.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Color.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Mesh/D3DMesh.h"

const Symbol Rollover::kCursorPropsKey("Rollover Cursor Props");
const Symbol Rollover::kMeshKey("Rollover Mesh");
const Symbol Rollover::kTextKey("Rollover Text");
const Symbol Rollover::kTextColorKey("Rollover Text Color");
const Symbol Rollover::kTextBackgroundColorKey("Rollover Text Background Color");

namespace {

// A handle without a record is skipped, so callers can pair +1 and -1 without first testing
// whether a set is named.
void ChangeLock(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->ModifyLockCount(delta);
    }
}

} // namespace

Rollover::Rollover(const Rollover& other) : mpAgent(other.mpAgent), mhCursorProps(other.mhCursorProps) {
    // The agent pointer is copied but no callback is registered, so a change of the agent's cursor
    // key does not reach the copy until SetAgent runs on it.
    ChangeLock(mhCursorProps, 1);
}

Rollover::~Rollover() {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    // The lock goes back before Clear, because the handle is the only way to reach the record that
    // holds it.
    ChangeLock(mhCursorProps, -1);
    mhCursorProps.Clear();
    mpAgent = nullptr;
}

bool Rollover::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kCursorPropsKey, Handle<PropertySet>());
    defaults.SetKeyValue(kMeshKey, Handle<D3DMesh>());
    defaults.SetKeyValue(kTextKey, String());
    defaults.SetKeyValue(kTextColorKey, Color(0.0f, 0.0f, 0.0f, 1.0f));
    defaults.SetKeyValue(kTextBackgroundColorKey, Color(0.0f, 0.0f, 0.0f, 1.0f));
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleRollover), defaults);
}

void Rollover::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Rollover>(agent, moduleFile);
}

void Rollover::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kCursorPropsKey, MakeMethodDelegate(this, &Rollover::SetCursorProps));
    // Delivers the value the key already has, which is why the callback is registered first.
    props->CallAllCallbacks(this);
    // Marks the set as used now and loads it, so the cursor finds it ready.
    if (HandleObjectInfo* info = mhCursorProps.GetHandleObjectInfo()) {
        info->GetObject();
    }
}

void Rollover::SetCursorProps(const Handle<PropertySet>& props) {
    // The new lock is taken before the old one goes, so that setting the same set again never
    // lets its count touch zero.
    Handle<PropertySet> replacement = props;
    // With one lock held and the same set given again, the count runs 1, 2, 1; in the other order
    // it would run 1, 0, 1.
    ChangeLock(replacement, 1);
    ChangeLock(mhCursorProps, -1);
    mhCursorProps = replacement;
}

void Rollover::DescribeMeta(MetaClassBuilder<Rollover>& meta) {
    meta.DefaultObjectFunctions();
}
