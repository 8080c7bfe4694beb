// FrameValidation: the walk that validating builds (ENGINE_VALIDATE: the debug and sanitizer
// presets) make at the end of every frame of the game loop, after the frame's last stage. It
// validates what the engine owns, each part through its own Validate(): the engine's heaps,
// the handle cache with every property set it holds loaded, the resource locations and
// address table, the main-thread queues and the frame counters, and
// every open scene with its agents (their node trees, the module objects hung on the nodes,
// their property sets) and its render objects.
//
// Subsystems join the walk through the hooks it calls:
//   - a module object hung on an agent's node (object data): its class's validator,
//     ObjOwner::SetObjectValidator<T>(), installed by the module at start-up;
//   - state an agent's modules keep elsewhere: Agent::AddValidator;
//   - a kind of render object: an override of RenderObjectInterface::Validate;
//   - state outside the scenes (a manager's lists): FrameValidation::AddValidator.
// A failed check ends the process (Core/Diagnostics/Check.h); in builds without validation
// nothing here is called.
//
// Cost: linear in what is validated (records, keys, agents, nodes, render objects), and no
// allocation: the engine-program tests count the blocks steady frames take, in these builds
// too.
//
// Threads: main thread only. The parts that other threads touch are validated under their
// own locks.
#pragma once

class FrameValidation {
public:
    FrameValidation() = delete;

    // A check of state outside the scenes, called by every walk after the engine's own parts.
    using Validator = void (*)();
    static void AddValidator(Validator validator);

    // The walk (see above). Does nothing in builds without validation.
    static void ValidateFrame();

    // The parts, for tests that validate one of them: every open scene (each through
    // Scene::Validate), and everything else.
    static void ValidateScenes();
    static void ValidateEngineState();
};
