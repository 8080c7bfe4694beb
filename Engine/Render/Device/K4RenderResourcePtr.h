// K4RenderResourcePtr: sole ownership of a render resource that lets it go through the deferred
// deletion (K4RenderResource::QueueDelete) rather than deleting it.
//
// Why an owner needs it: whatever a frame records with a render resource (an upload into it,
// a draw binding it, K4RenderResource::MarkUsed's GPU-frame callback) reaches the resource by
// address when the render thread executes that frame, which may be frames after the owner
// let go. The deferred deletion keeps the resource until every frame up to its last-used one
// has retired and the GPU is past it; a member, a plain delete or a std::unique_ptr does not.
// So a render resource that a frame may reach is never a member of its owner nor deleted by
// it: it is held here.
//
// Lifetime: the resource outlives the pointer by as long as the frames that used it run.
// Threads: the pointer is its owner's; QueueDelete may be called on any thread.
#pragma once

#include "Render/Device/K4RenderResource.h"

#include <memory>

struct K4RenderResourceQueueDelete {
    void operator()(K4RenderResource* resource) const { K4RenderResource::QueueDelete(resource); }
};

template <typename T>
using K4RenderResourcePtr = std::unique_ptr<T, K4RenderResourceQueueDelete>;

// A new default-constructed T, owned so.
template <typename T>
K4RenderResourcePtr<T> MakeK4RenderResource() {
    return K4RenderResourcePtr<T>(new T());
}
