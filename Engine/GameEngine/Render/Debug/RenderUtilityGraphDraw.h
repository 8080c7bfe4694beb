// What the render utility's immediate drawing reaches in the render graph and the game: the
// passes of a view and what a draw needs of them (frame context, the frame's dynamic draw
// list, viewport, size, inverted depth), linking a draw into a pass, the camera block of a
// scene camera, and drawing the cursors. The render library cannot see the graph, so the game
// library fills these into the utility's graph hooks (RenderGraphInstallUtilityHooks).
//
// Threads: the hooks run on the thread building the frame; DrawCursors on the main thread.
#pragma once

struct RenderUtilityGraphHooks;
class RenderSceneView;

// Sets the drawing members of hooks (the others are left as they are).
void RenderDebugDrawFillHooks(RenderUtilityGraphHooks& hooks);

// Every visible cursor as a billboard in pass 10 of view, once per frame: the cursor's agent is
// updated to the agent under it, and a cursor without a loaded texture (its own, else the
// first cursor's) is skipped. Nothing without a device size.
void RenderDebugDrawCursors(RenderSceneView& view);
