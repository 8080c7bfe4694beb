// SceneRenderViewRecord: a render view of the frame builder registered with its scene, so the
// scene can answer how many of its views belong to visible agents. The record itself is the
// frame builder's; the scene only links it.
//
// Invariant: while linked the record is in exactly one scene's render-view list; mpAgent is
// either null or an agent that outlives the registration.
//
// Lifetime: owned by whoever registered it, which unlinks it (Scene::RemoveRenderView) before
// freeing it. Threads: main thread only.
#pragma once

#include <boost/intrusive/list.hpp>

class Agent;

struct TagSceneRenderViewList {};
using SceneRenderViewHook = boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneRenderViewList>>;

struct SceneRenderViewRecord : public SceneRenderViewHook {
    using List =
        boost::intrusive::list<SceneRenderViewRecord, boost::intrusive::base_hook<SceneRenderViewHook>,
                               boost::intrusive::constant_time_size<true>>;

    // The agent the view shows from, or null.
    Agent* mpAgent = nullptr;
};
