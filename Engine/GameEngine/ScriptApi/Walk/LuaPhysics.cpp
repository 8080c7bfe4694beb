// The physics move script functions: scripts throw, drop and slide agents on parabolas (to a
// target, through a point, or freely from a velocity and an acceleration, optionally bouncing),
// stop them, read where a move is, and register the done-moving callbacks, each the value a named
// global has when it is added. They keep no state of their own: the moves are the agents'
// physics states.
//
// Arguments: a missing agent makes a function do nothing (the position query answers (0, 0, 0));
// a position or velocity that is not a vector reads as (0, 0, 0), a missing number as 0, a missing
// boolean as false, a missing restitution as 0.5. The stop text "time" (any case) ends a move by
// its time, any other text by rest. The seventh argument of the through moves is read by the
// scripts' convention and has no effect.
//
// Threads: main thread, like every script function.
#include "Core/Math/Vector3.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Physics.h"

namespace {

// The arguments of both through moves (a time or a speed at position 3).
struct ThroughMoveArguments {
    Agent* mpAgent;
    Vector3 mPoint;
    float mTimeOrSpeed;
    bool mbApplyToNode;
    bool mbGravity;
    int32_t mStopMode;
    bool mbBounce;
    float mRestitution;
};

ThroughMoveArguments ReadThroughMove(const ScriptArguments& args) {
    ThroughMoveArguments read{args.AgentArg(1), args.Vector(2),
                              args.Float(3),    args.Bool(4),
                              args.Bool(5),     Physics::StopModeFromText(args.Text(6)),
                              args.Bool(8),     args.FloatIfGiven(9, Physics::kDefaultRestitution)};
    args.Clear();
    return read;
}

} // namespace

// PhysicsSetDoneMovingCallback(name): the value of the global name, taken now, hears the name of
// every agent whose move ends; adding one name twice calls it twice.
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsSetDoneMovingCallback, "s") {
    const String name = args.Text(1);
    args.Clear();
    Physics::GetDoneMovingCallbacks().AddScriptCallback(name);
    return 0;
}

// PhysicsMoveAgentToByTime(agent, position, time, applyToNode, gravity)
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsMoveAgentToByTime, "Ovnbb") {
    Agent* agent = args.AgentArg(1);
    const Vector3 target = args.Vector(2);
    const float time = args.Float(3);
    const bool applyToNode = args.Bool(4);
    const bool gravity = args.Bool(5);
    args.Clear();
    if (agent != nullptr) {
        Physics::MoveAgentToByTime(agent, target, time, applyToNode, gravity);
    }
    return 0;
}

// PhysicsMoveAgentToBySpeed(agent, position, speed, applyToNode, gravity)
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsMoveAgentToBySpeed, "Ovnbb") {
    Agent* agent = args.AgentArg(1);
    const Vector3 target = args.Vector(2);
    const float speed = args.Float(3);
    const bool applyToNode = args.Bool(4);
    const bool gravity = args.Bool(5);
    args.Clear();
    if (agent != nullptr) {
        Physics::MoveAgentToBySpeed(agent, target, speed, applyToNode, gravity);
    }
    return 0;
}

// PhysicsMoveAgentThroughByTime(agent, position, time, applyToNode, gravity, stop text, value
// [, bounce = false [, restitution = 0.5]])
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsMoveAgentThroughByTime, "Ovnbbsnbn") {
    const ThroughMoveArguments move = ReadThroughMove(args);
    if (move.mpAgent != nullptr) {
        Physics::MoveAgentThroughByTime(move.mpAgent, move.mPoint, move.mTimeOrSpeed, move.mbApplyToNode,
                                        move.mbGravity, move.mStopMode, move.mbBounce, move.mRestitution);
    }
    return 0;
}

// PhysicsMoveAgentThroughBySpeed(agent, position, speed, ...): as the time form.
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsMoveAgentThroughBySpeed, "Ovnbbsnbn") {
    const ThroughMoveArguments move = ReadThroughMove(args);
    if (move.mpAgent != nullptr) {
        Physics::MoveAgentThroughBySpeed(move.mpAgent, move.mPoint, move.mTimeOrSpeed, move.mbApplyToNode,
                                         move.mbGravity, move.mStopMode, move.mbBounce, move.mRestitution);
    }
    return 0;
}

// PhysicsMoveAgent(agent, velocity, acceleration, applyToNode, stop text, time
// [, bounce = false [, restitution = 0.5]])
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsMoveAgent, "Ovvbsnbn") {
    Agent* agent = args.AgentArg(1);
    const Vector3 velocity = args.Vector(2);
    const Vector3 acceleration = args.Vector(3);
    const bool applyToNode = args.Bool(4);
    const int32_t stopMode = Physics::StopModeFromText(args.Text(5));
    const float time = args.Float(6);
    const bool bounce = args.Bool(7);
    const float restitution = args.FloatIfGiven(8, Physics::kDefaultRestitution);
    args.Clear();
    if (agent != nullptr) {
        Physics::MoveAgent(agent, velocity, acceleration, applyToNode, stopMode, time, bounce, restitution);
    }
    return 0;
}

// PhysicsStopMovingAgent(agent [, callDone = false]): the agent stays where it is.
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsStopMovingAgent, "Ob") {
    Agent* agent = args.AgentArg(1);
    const bool callDone = args.Bool(2);
    args.Clear();
    if (agent != nullptr) {
        Physics::StopMovingAgent(agent, callDone);
    }
    return 0;
}

// PhysicsStopAllMovingAgents([callDone = false])
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsStopAllMovingAgents, "b") {
    const bool callDone = args.Bool(1);
    args.Clear();
    Physics::StopAllMovingAgents(callDone);
    return 0;
}

// PhysicsGetMovingAgentPos(agent): the move's current position, (0, 0, 0) without one.
ENGINE_SCRIPT_API(PhysicsMovement, PhysicsGetMovingAgentPos, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    ScriptManager::PushVector3(args.State(), Physics::GetMovingAgentPosition(agent));
    return 1;
}
