// BlendEntry: one animation or chore of a blend graph, placed at a point of the graph's
// parameter space (only the graph's first mNumDimensions components of mParameterValues
// count), with the correspondence points that keep it in phase with the graph's other entries.
//
// Invariant: every entry of a loaded graph is expected to carry the same number of points; the
// evaluation copes with one that carries fewer (it reads its last point for the missing ones).
// Threads: a plain value, read on the main thread once its graph has loaded.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "GameEngine/Animation/BlendGraph/CorrespondencePoint.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "Meta/Reflection/MetaClassBuilder.h"

struct BlendEntry {
    Vector3 mParameterValues;
    AnimOrChore mAnimOrChore;
    // Length in seconds of one pass of the entry.
    float mfAnimOrChoreLength = 0.0f;
    String mComment;
    DCArray<CorrespondencePoint> mCorrespondencePoints;

    static void DescribeMeta(MetaClassBuilder<BlendEntry>& meta);
};
ENGINE_TYPE_NAME(BlendEntry);
