#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"

RenderObject_PostMaterial::RenderObject_PostMaterial(Ptr<Scene>& scene)
    : RenderObjectInterface(scene, eCategory_PostMaterial, eInsert_Back) {}

RenderObject_PostMaterial::~RenderObject_PostMaterial() {
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
        }
    }
}

void RenderObject_PostMaterial::AttachToAgent(Agent* agent) {
    if (Agent* previous = mpAgent.Get(); previous != nullptr && previous != agent) {
        if (PropertySet* props = previous->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
        }
    }
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    mName = agent->mNameSymbol;
    if (PropertySet* props = agent->GetAgentProps()) {
        RenderObjectInterface* base = this;
        props->AddKeyCallback(Symbol("Runtime: Visible"),
                              MakeMethodDelegate(base, &RenderObjectInterface::SetVisibleFlag));
        props->AddKeyCallback(Symbol("Post - Render Layer"),
                              MakeMethodDelegate(base, &RenderObjectInterface::SetRenderLayer));
        props->AddKeyCallback(Symbol("Post - Material"),
                              MakeMethodDelegate(this, &RenderObject_PostMaterial::SetMaterial));
        props->AddKeyCallback(Symbol("Post - Material Time"),
                              MakeMethodDelegate(this, &RenderObject_PostMaterial::SetMaterialTime));
        props->CallAllCallbacks(this);
    }
}

void RenderObject_PostMaterial::SetMaterial(const Handle<PropertySet>& material) {
    if (material.Equals(mhMaterial)) {
        return;
    }
    mhMaterial = material;
    SetDirtyFlags(kDirtyMaterial, 2);
}

void RenderObject_PostMaterial::SetMaterialTime(float time) {
    if (time < mMaterialTime || time > mMaterialTime) {
        mMaterialTime = time;
    }
}

MetaClassDescription* RenderObject_PostMaterial::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_PostMaterial>();
}

void* RenderObject_PostMaterial::GetMetaObjectPointer() {
    return this;
}

void RenderObject_PostMaterial::DescribeMeta(MetaClassBuilder<RenderObject_PostMaterial>& meta) {
    // Only the base is described; the description makes no objects (the object needs its scene).
    meta.DefaultObjectFunctions().Base<RenderObjectInterface>();
}
