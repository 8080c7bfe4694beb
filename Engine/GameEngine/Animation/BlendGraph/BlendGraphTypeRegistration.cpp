/*
 * Requests the meta class description of each blend-graph type and discards the result, so the
 * calls matter only for their effect at start-up.
 */
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "Meta/Handles/HandleDescriptions.h"

void RegisterBlendGraphTypes() {
    GetMetaClassDescription<BlendEntry>();
    GetMetaClassDescription<BlendGraph>();
    GetMetaClassDescription<BlendGraphManager>();
    GetMetaClassDescription<CorrespondencePoint>();
    // Each template instantiation is a separate C++ type, so naming BlendEntry above does not
    // cover an array of it; arrays, handles and maps are therefore listed individually.
    GetMetaClassDescription<DCArray<BlendEntry>>();
    GetMetaClassDescription<DCArray<CorrespondencePoint>>();
    GetMetaClassDescription<Handle<BlendGraph>>();
    GetMetaClassDescription<Handle<BlendGraphManager>>();
    GetMetaClassDescription<BlendGridLookup2>();
    GetMetaClassDescription<BlendGridLookup3>();
    // The run-time containers of graph instances.
    GetMetaClassDescription<DCArray<const CorrespondencePoint*>>();
    GetMetaClassDescription<DCArray<Ptr<BlendEntryInst>>>();
    GetMetaClassDescription<Map<float, int32_t>>();
    // A walk mode's instance of a manager, object data of the mode's controller.
    GetMetaClassDescription<BlendGraphManagerInst>();
    GetMetaClassDescription<BlendGraphManagerInst::PlaybackData>();
    GetMetaClassDescription<DCArray<BlendGraphManagerInst::PlaybackData*>>();
    // The key and value types belong to a map's identity, so these two maps and the float-keyed
    // one above need a call each, and so does PlaybackData held by value and by pointer.
    GetMetaClassDescription<Map<Symbol, BlendGraphManagerInst::PlaybackData>>();
    GetMetaClassDescription<Map<int32_t, Map<Symbol, float>>>();
}
