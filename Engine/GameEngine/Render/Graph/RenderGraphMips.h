// RenderGraphMips: turns the mip passes the render utility records (MipGeneration) into passes
// of a frame's render graph, and installs the render utility's graph hooks so that
// RenderUtility::GenerateMips and GenerateArrayMips can reach the graph from beneath it.
//
// Invariant: every record becomes one attached pass, in record order; a record numbered for a
// child view becomes the only pass of a new child view copied from the view's description
// (pushing and popping its own binding level). Each pass declares its colour target through
// the registry when attached and each record input through RenderPass::AddInput, so a
// temporary written and read here goes back to the pool after its last reader runs.
//
// Lifetime: passes, views and names live on the view's frame heap. Threads: the thread
// building the frame; the hooks are installed on the main thread at start-up.
#pragma once

class RenderSceneView;
class RenderTargetRegistry;
struct MipGenerationRecord;

// Adds record's passes to view; false when the frame heap ran out (passes added before stay).
bool RenderGraphAddMipPasses(RenderSceneView& view, RenderTargetRegistry& registry,
                             const MipGenerationRecord& record);

// Installs RenderUtility's graph hooks: the view's frame context, RenderGraphAddMipPasses and
// the immediate drawing's (RenderDebugDrawFillHooks).
void RenderGraphInstallUtilityHooks();
