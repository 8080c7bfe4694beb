// Physics moves on a stepped clock: the gravity throw to (2, 0, 0) in 1 s (velocity, peak, exact
// landing, one callback); bouncing flights that halve until they keep their height, a time move
// that stays where its last update put it; rest judged only over updates in which the move's
// clock ran (the frame it started, a scene standing still); a through move that bounces and snaps
// to its point; stopping all moves; done-moving callbacks that stop, restart or end moves, or
// destroy the agent, from inside the update that calls them; degenerate times and speeds; the
// moving list across a scene's close; a reflected copy of a move.
#include "Engine/GameEngine/Walk/PhysicsTestSupport.h"

#include "Meta/Reflection/MetaClassDescription.h"

#include <cmath>
#include <functional>
#include <limits>

namespace physics_test {
namespace {

using Physics::State;

std::vector<std::string> Names(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

class PhysicsTest : public PhysicsFixture {};

TEST_F(PhysicsTest, GravityThrowPeaksHalfwayAndLandsExactlyOnItsTarget) {
    ListenForDoneMoving();
    Physics::MoveAgentToByTime(mpAnn, Vector3(2.0f, 0.0f, 0.0f), 1.0f, true, true);
    State* state = Physics::GetState(mpAnn);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mVelocity.x, 2.0f);
    EXPECT_FLOAT_EQ(state->mVelocity.y, 4.9f);
    EXPECT_EQ(state->mVelocity.z, 0.0f);
    EXPECT_EQ(state->mAcceleration.y, -9.8f);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);

    // Five frames of 0.1 s reach the top of the arc: (1, 1.225, 0); the frames around it are lower.
    float highest = -1.0f;
    int highestFrame = 0;
    for (int frame = 1; frame <= 8; ++frame) {
        Step();
        const Vector3 at = Where(mpAnn);
        if (frame == 5) {
            EXPECT_NEAR(at.x, 1.0f, 5e-3f);
            EXPECT_NEAR(at.y, 1.225f, 5e-3f);
            EXPECT_EQ(Physics::GetMovingAgentPosition(mpAnn).y, at.y) << "the node follows the move";
        }
        if (at.y > highest) {
            highest = at.y;
            highestFrame = frame;
        }
    }
    EXPECT_EQ(highestFrame, 5);
    EXPECT_TRUE(HeardNames().empty());

    // The frame that reaches 1 s ends the move exactly on the target (the clock's rounding may put
    // it one frame later); the manager removes the move in the same frame.
    const int frames = StepUntilStopped(mpAnn, 4);
    ASSERT_GT(frames, 0);
    EXPECT_LE(frames, 3);
    EXPECT_EQ(Where(mpAnn), Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(HeardNames(), Names({"Ann"}));
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    EXPECT_EQ(Physics::GetMovingAgentPosition(mpAnn), Vector3());
    for (int frame = 0; frame < 3; ++frame) {
        Step();
    }
    EXPECT_EQ(Where(mpAnn), Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(HeardNames().size(), 1u);
}

TEST_F(PhysicsTest, BouncingFlightsHalveUntilTheyKeepTheirHeightAndATimeMoveStaysWhereItWas) {
    ListenForDoneMoving();
    // Straight up at 4.9: the first flight lasts 1 s; restitution 0.5 halves every later one.
    Physics::MoveAgent(mpAnn, Vector3(0.0f, 4.9f, 0.0f), Vector3(0.0f, -9.8f, 0.0f), true,
                       Physics::eStopMode_Time, 3.0f, true, 0.5f);
    State* state = Physics::GetState(mpAnn);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->mbBouncing);
    EXPECT_FLOAT_EQ(state->mTimeToImpact, 1.0f);

    std::vector<float> flights;
    std::vector<float> restitutions;
    // The time to the next impact only falls between impacts; each impact raises it.
    float timeToImpact = state->mTimeToImpact;
    Vector3 beforeLast;
    float lowest = 0.0f;
    for (int frame = 0; frame < 400 && Physics::GetState(mpAnn) != nullptr; ++frame) {
        beforeLast = Where(mpAnn);
        Step(10);
        lowest = std::min(lowest, Where(mpAnn).y);
        state = Physics::GetState(mpAnn);
        if (state == nullptr) {
            break;
        }
        const bool impact = state->mTimeToImpact > timeToImpact;
        timeToImpact = state->mTimeToImpact;
        if (impact) {
            EXPECT_NEAR(state->mArcStart.y, 0.0f, 1e-4f) << "each arc starts on the plane";
            flights.push_back(state->mArcTime + state->mTimeToImpact);
            restitutions.push_back(state->mRestitution);
        }
    }
    ASSERT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_GT(lowest, -0.01f) << "never far through the plane";
    // 1 + 0.5 + 0.25 + 0.125 = 1.875 s, then flights of 0.0625 s until 3 s.
    ASSERT_GE(flights.size(), 10u);
    const float halving[] = {0.5f, 0.25f, 0.125f, 0.0625f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(flights[i], halving[i], 1e-3f) << "flight " << i;
    }
    EXPECT_FLOAT_EQ(restitutions[2], 0.5f);
    EXPECT_EQ(restitutions[3], 1.0f) << "a flight under 0.1 s keeps its height from then on";
    for (size_t i = 4; i < flights.size(); ++i) {
        EXPECT_NEAR(flights[i], 0.0625f, 1e-3f) << "flight " << i;
    }
    EXPECT_NEAR(static_cast<float>(flights.size()), 21.0f, 1.0f);
    // No target: the update that reached 3 s moved nothing.
    EXPECT_EQ(Where(mpAnn), beforeLast);
    EXPECT_EQ(HeardNames(), Names({"Ann"}));
}

TEST_F(PhysicsTest, AnImpactWithoutAReboundStartsTheNextArcAtTheImpact) {
    // Restitution 0: the impact after 1 s leaves no vertical speed and no next impact; the agent
    // falls on from the impact point instead of from where the old arc's time would put it.
    Physics::MoveAgent(mpAnn, Vector3(0.0f, 4.9f, 0.0f), Vector3(0.0f, -9.8f, 0.0f), true,
                       Physics::eStopMode_Time, 2.0f, true, 0.0f);
    for (int frame = 0; frame < 10; ++frame) {
        Step();
    }
    Step();
    const State* state = Physics::GetState(mpAnn);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->mArcStart.y, 0.0f, 1e-4f);
    EXPECT_LE(state->mArcTime, 0.1f + 1e-3f) << "the arc's time runs from the impact";
    Step();
    // At most 0.2 s after the impact: at most 4.9 * 0.2^2 below the plane (the old arc's time
    // would put it more than 7 below).
    EXPECT_GT(Where(mpAnn).y, -0.2f);
    EXPECT_LE(Where(mpAnn).y, 1e-3f);
}

TEST_F(PhysicsTest, RestIsJudgedOnlyOverUpdatesInWhichTheMoveAdvanced) {
    ListenForDoneMoving();
    // x = t - t^2 / 2: a 0.1 s frame moves it by 0.095 - 0.1 t0, 0.01 or less from the tenth frame.
    Physics::MoveAgent(mpAnn, Vector3(1.0f, 0.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f), true,
                       Physics::eStopMode_Stopped, 0.0f, false, 0.5f);
    ASSERT_NE(Physics::GetState(mpAnn), nullptr);
    // The walk of the frame the move started in: no time has passed.
    Periodic::UpdateAll();
    EXPECT_NE(Physics::GetState(mpAnn), nullptr);
    EXPECT_FALSE(Physics::GetState(mpAnn)->mbFinished);

    // The scene stands: nothing moves, nothing ends.
    mpScene->SetTimeScale(0.0f);
    for (int frame = 0; frame < 3; ++frame) {
        Step();
    }
    ASSERT_NE(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Physics::GetState(mpAnn)->mElapsed, 0.0f);
    EXPECT_EQ(Where(mpAnn), Vector3());

    // Running again, the move goes on from where it stood.
    mpScene->SetTimeScale(1.0f);
    EXPECT_EQ(StepUntilStopped(mpAnn, 20), 10);
    EXPECT_NEAR(Where(mpAnn).x, 0.5f, 2e-3f);
    EXPECT_EQ(HeardNames(), Names({"Ann"}));
}

TEST_F(PhysicsTest, AThroughMoveBouncesThenSnapsToItsPoint) {
    ListenForDoneMoving();
    Place(mpAnn, Vector3(0.0f, 2.0f, 0.0f));
    // Through (1, -1, 0) in 1 s: the arc meets the plane after about 0.8615 s.
    Physics::MoveAgentThroughByTime(mpAnn, Vector3(1.0f, -1.0f, 0.0f), 1.0f, true, true,
                                    Physics::eStopMode_Time, true, 0.5f);
    State* state = Physics::GetState(mpAnn);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->mTimeToImpact, (1.9f + std::sqrt(1.9f * 1.9f + 4.0f * 4.9f * 2.0f)) / 9.8f, 1e-5f);
    bool bounced = false;
    for (int frame = 0; frame < 12 && Physics::GetState(mpAnn) != nullptr; ++frame) {
        Step();
        if (const State* now = Physics::GetState(mpAnn); now != nullptr && now->mArcStart.y < 1e-4f) {
            bounced = true;
            EXPECT_GT(now->mVelocity.y, 0.0f);
        }
    }
    EXPECT_TRUE(bounced);
    EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Where(mpAnn), Vector3(1.0f, -1.0f, 0.0f));
    EXPECT_EQ(HeardNames(), Names({"Ann"}));
}

TEST_F(PhysicsTest, StoppingAllMovesCallsEachAgentsCallbackOnceAndNothingMovesAfterwards) {
    ListenForDoneMoving();
    Physics::StopMovingAgent(mpAnn, true);
    EXPECT_TRUE(HeardNames().empty()) << "an agent that is not moving is left alone";

    Physics::MoveAgentToByTime(mpAnn, Vector3(5.0f, 0.0f, 0.0f), 2.0f, true, true);
    Physics::MoveAgent(mpBob, Vector3(0.0f, 0.0f, 1.0f), Vector3(), true, Physics::eStopMode_Stopped, 0.0f,
                       false, 0.5f);
    Physics::MoveAgentThroughBySpeed(mpCat, Vector3(0.0f, 0.0f, -4.0f), 2.0f, true, false,
                                     Physics::eStopMode_Time, false, 0.5f);
    ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 3);
    Step();
    Step();
    Physics::StopAllMovingAgents(true);
    EXPECT_EQ(HeardNames(), Names({"Ann", "Bob", "Cat"}));
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    const Vector3 stopped[] = {Where(mpAnn), Where(mpBob), Where(mpCat)};
    for (Agent* agent : {mpAnn, mpBob, mpCat}) {
        EXPECT_EQ(Physics::GetState(agent), nullptr) << agent->mName.c_str();
    }
    for (int frame = 0; frame < 5; ++frame) {
        Step();
    }
    EXPECT_EQ(Where(mpAnn), stopped[0]);
    EXPECT_EQ(Where(mpBob), stopped[1]);
    EXPECT_EQ(Where(mpCat), stopped[2]);
    EXPECT_NE(stopped[0], Vector3()) << "the moves had begun";
    EXPECT_EQ(HeardNames().size(), 3u);
}

TEST_F(PhysicsTest, AStopCallingBackLetsTheCallbacksReadTheMoveAndRestartIt) {
    ListenForDoneMoving();
    // Not applied to the node: the script places the agent itself from the move's position.
    Physics::MoveAgentToByTime(mpAnn, Vector3(4.0f, 0.0f, 0.0f), 1.0f, false, false);
    Step();
    Step();
    const Vector3 reached = Physics::GetMovingAgentPosition(mpAnn);
    ASSERT_GT(reached.x, 0.5f);
    Vector3 heardAt;
    OnDoneMoving() = [&](const std::string&) { heardAt = Physics::GetMovingAgentPosition(Find("Ann")); };
    Physics::StopMovingAgent(mpAnn, true);
    EXPECT_EQ(heardAt, reached) << "the callbacks hear the move where it stopped";
    EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);

    // A callback that starts the agent's next move keeps it, also when the stop came from a
    // stop of every move.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "stop all" : "stop one");
        HeardNames().clear();
        Place(mpAnn, Vector3());
        Physics::MoveAgentToByTime(mpAnn, Vector3(4.0f, 0.0f, 0.0f), 1.0f, true, false);
        Step();
        OnDoneMoving() = [](const std::string&) {
            OnDoneMoving() = nullptr;
            Physics::MoveAgentToByTime(Find("Ann"), Vector3(0.0f, 0.0f, 1.0f), 0.3f, true, false);
        };
        if (all) {
            Physics::StopAllMovingAgents(true);
        } else {
            Physics::StopMovingAgent(mpAnn, true);
        }
        ASSERT_NE(Physics::GetState(mpAnn), nullptr);
        EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
        EXPECT_EQ(StepUntilStopped(mpAnn, 10), 3);
        EXPECT_EQ(Where(mpAnn), Vector3(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(HeardNames(), Names({"Ann", "Ann"}));
    }

    // A callback that ends the agent itself leaves nothing behind.
    Physics::MoveAgentToByTime(mpBob, Vector3(4.0f, 0.0f, 0.0f), 1.0f, true, false);
    OnDoneMoving() = [](const std::string&) {
        OnDoneMoving() = nullptr;
        Agent* bob = Find("Bob");
        Agent::Destroy(bob);
    };
    Physics::StopMovingAgent(mpBob, true);
    mpBob = nullptr;
    EXPECT_EQ(Find("Bob"), nullptr);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
}

// What a done-moving callback does the first time it hears Ann, from inside her move's update.
struct CallbackCase {
    const char* mName;
    std::function<void(PhysicsTest&)> mAction;
    std::vector<std::string> mHeard; // once every move has ended
    Vector3 mAnnEnd;
};

TEST_F(PhysicsTest, ADoneMovingCallbackMayStopRestartOrEndTheMovesOfItsOwnAgent) {
    const CallbackCase cases[] = {
        {"restarts Ann's move",
         [](PhysicsTest&) {
             Physics::MoveAgentToByTime(Find("Ann"), Vector3(0.0f, 0.0f, 3.0f), 0.3f, true, false);
         },
         Names({"Ann", "Ann", "Bob", "Cat"}), Vector3(0.0f, 0.0f, 3.0f)},
        {"stops Ann's finished move, calling back",
         [](PhysicsTest&) { Physics::StopMovingAgent(Find("Ann"), true); },
         Names({"Ann", "Ann", "Bob", "Cat"}), Vector3(1.0f, 0.0f, 0.0f)},
        {"stops every move, calling back", [](PhysicsTest&) { Physics::StopAllMovingAgents(true); },
         Names({"Ann", "Ann", "Bob", "Cat"}), Vector3(1.0f, 0.0f, 0.0f)},
        {"stops every move and restarts Ann's",
         [](PhysicsTest&) {
             Physics::StopAllMovingAgents(false);
             Physics::MoveAgentToByTime(Find("Ann"), Vector3(0.0f, 0.0f, 3.0f), 0.3f, true, false);
         },
         Names({"Ann", "Ann"}), Vector3(0.0f, 0.0f, 3.0f)},
        {"destroys Ann",
         [](PhysicsTest&) {
             Agent* ann = Find("Ann");
             Agent::Destroy(ann);
         },
         Names({"Ann", "Bob", "Cat"}), Vector3()},
    };
    for (const CallbackCase& test : cases) {
        SCOPED_TRACE(test.mName);
        HeardNames().clear();
        Physics::GetDoneMovingCallbacks().Clear();
        ListenForDoneMoving();
        Physics::StopAllMovingAgents(false);
        mpAnn = Find("Ann");
        ASSERT_NE(mpAnn, nullptr);
        for (Agent* agent : {mpAnn, mpBob, mpCat}) {
            Place(agent, Vector3());
        }
        bool acted = false;
        OnDoneMoving() = [&](const std::string& name) {
            if (name == "Ann" && !acted) {
                acted = true;
                test.mAction(*this);
            }
        };
        // Ann's move ends first (0.3 s; a restarted one at about 0.6 s), Bob's and Cat's later (1 s
        // and 1.5 s).
        Physics::MoveAgentToByTime(mpAnn, Vector3(1.0f, 0.0f, 0.0f), 0.3f, true, false);
        Physics::MoveAgentToByTime(mpBob, Vector3(0.0f, 1.0f, 0.0f), 1.0f, true, false);
        Physics::MoveAgentToByTime(mpCat, Vector3(0.0f, 0.0f, 1.0f), 1.5f, true, false);
        for (int frame = 0; frame < 30 && Physics::GetMovingAgents().GetSize() > 0; ++frame) {
            Step();
        }
        OnDoneMoving() = nullptr;
        EXPECT_TRUE(acted);
        EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
        EXPECT_EQ(HeardNames(), test.mHeard);
        if (Agent* ann = Find("Ann")) {
            EXPECT_EQ(Where(ann), test.mAnnEnd);
            EXPECT_EQ(Physics::GetState(ann), nullptr);
        }
    }
}

TEST_F(PhysicsTest, DegenerateTimesAndSpeeds) {
    ListenForDoneMoving();
    const Vector3 target(0.0f, 0.0f, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // A time of 0 or less, or not finite, ends the move at its first update, on its target.
    for (float time : {0.0f, -1.0f, nan, inf}) {
        SCOPED_TRACE(time);
        HeardNames().clear();
        Place(mpAnn, Vector3());
        Physics::MoveAgentThroughByTime(mpAnn, target, time, true, true, Physics::eStopMode_Stopped, true,
                                        0.5f);
        ASSERT_NE(Physics::GetState(mpAnn), nullptr);
        EXPECT_FALSE(Physics::GetState(mpAnn)->mbBouncing);
        EXPECT_EQ(StepUntilStopped(mpAnn, 3), 1);
        EXPECT_EQ(Where(mpAnn), target);
        EXPECT_EQ(HeardNames(), Names({"Ann"}));
    }
    // An infinite speed takes no time.
    HeardNames().clear();
    Place(mpAnn, Vector3());
    Physics::MoveAgentToBySpeed(mpAnn, target, inf, true, false);
    EXPECT_EQ(StepUntilStopped(mpAnn, 3), 1);
    EXPECT_EQ(Where(mpAnn), target);
    // A free time move of no time ends at its first update where it started.
    Place(mpAnn, Vector3(1.0f, 0.0f, 0.0f));
    Physics::MoveAgent(mpAnn, Vector3(1.0f, 1.0f, 1.0f), Vector3(), true, Physics::eStopMode_Time, -2.0f,
                       false, 0.5f);
    EXPECT_EQ(StepUntilStopped(mpAnn, 3), 1);
    EXPECT_EQ(Where(mpAnn), Vector3(1.0f, 0.0f, 0.0f));

    // A speed of 0 or less (or not a number) does nothing: a running move goes on.
    HeardNames().clear();
    Place(mpAnn, Vector3());
    Physics::MoveAgentToByTime(mpAnn, target, 1.0f, true, false);
    const State* running = Physics::GetState(mpAnn);
    ASSERT_NE(running, nullptr);
    for (float speed : {0.0f, -3.0f, nan}) {
        Physics::MoveAgentToBySpeed(mpAnn, Vector3(5.0f, 0.0f, 0.0f), speed, true, false);
        Physics::MoveAgentThroughBySpeed(mpAnn, Vector3(5.0f, 0.0f, 0.0f), speed, true, false, 0, false,
                                         0.5f);
        EXPECT_EQ(Physics::GetState(mpAnn), running) << speed;
    }
    // So does a speed move to where the agent stands.
    Physics::MoveAgentToBySpeed(mpAnn, Vector3(), 1.0f, true, false);
    EXPECT_EQ(Physics::GetState(mpAnn), running);
    // A time move to where it stands stops the running move and starts nothing, silently.
    Physics::MoveAgentToByTime(mpAnn, Vector3(), 1.0f, true, false);
    EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    EXPECT_TRUE(HeardNames().empty());
    // A missing agent does nothing.
    Physics::MoveAgentToByTime(nullptr, target, 1.0f, true, false);
    Physics::MoveAgent(nullptr, target, target, true, 0, 1.0f, false, 0.5f);
    Physics::StopMovingAgent(nullptr, true);
    EXPECT_EQ(Physics::GetMovingAgentPosition(nullptr), Vector3());
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
}

TEST_F(PhysicsTest, NonFiniteValuesStartNothingAndAnOverflowingStepIsRest) {
    ListenForDoneMoving();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 good(0.0f, 0.0f, 2.0f);

    // Each start is refused: the running move (a one-second time move) is the agent's still.
    struct Case {
        const char* name;
        std::function<void(Agent*)> start;
    };
    const Case cases[] = {
        {"target x nan",
         [&](Agent* a) { Physics::MoveAgentToByTime(a, Vector3(nan, 0.0f, 0.0f), 1.0f, true, true); }},
        {"target y inf",
         [&](Agent* a) { Physics::MoveAgentToBySpeed(a, Vector3(0.0f, inf, 0.0f), 2.0f, true, false); }},
        {"through target z -inf",
         [&](Agent* a) {
             Physics::MoveAgentThroughByTime(a, Vector3(0.0f, 0.0f, -inf), 1.0f, true, true,
                                             Physics::eStopMode_Stopped, true, 0.5f);
         }},
        {"through restitution nan",
         [&](Agent* a) {
             Physics::MoveAgentThroughBySpeed(a, good, 1.0f, true, true, Physics::eStopMode_Stopped, true,
                                              nan);
         }},
        {"velocity nan",
         [&](Agent* a) {
             Physics::MoveAgent(a, Vector3(nan, 0.0f, 0.0f), Vector3(), true, Physics::eStopMode_Stopped,
                                1.0f, false, 0.5f);
         }},
        {"velocity inf",
         [&](Agent* a) {
             Physics::MoveAgent(a, Vector3(0.0f, 0.0f, inf), Vector3(), true, Physics::eStopMode_Stopped,
                                1.0f, false, 0.5f);
         }},
        {"acceleration nan",
         [&](Agent* a) {
             Physics::MoveAgent(a, Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, nan, 0.0f), true,
                                Physics::eStopMode_Stopped, 1.0f, true, 0.5f);
         }},
        {"acceleration -inf",
         [&](Agent* a) {
             Physics::MoveAgent(a, Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, -inf, 0.0f), true,
                                Physics::eStopMode_Time, 1.0f, false, 0.5f);
         }},
        {"restitution inf",
         [&](Agent* a) {
             Physics::MoveAgent(a, Vector3(0.0f, 4.9f, 0.0f), Vector3(0.0f, -9.8f, 0.0f), true,
                                Physics::eStopMode_Stopped, 1.0f, true, inf);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardNames().clear();
        Place(mpAnn, Vector3());
        Physics::MoveAgentToByTime(mpAnn, good, 1.0f, true, false);
        const State* running = Physics::GetState(mpAnn);
        ASSERT_NE(running, nullptr);
        c.start(mpAnn);
        EXPECT_EQ(Physics::GetState(mpAnn), running);
        EXPECT_TRUE(HeardNames().empty());
        // Without a running move the refused start leaves the agent unmoved and unlisted.
        Physics::StopMovingAgent(mpAnn, false);
        c.start(mpAnn);
        EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
        EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
        Step();
        EXPECT_EQ(Where(mpAnn), Vector3());
        EXPECT_TRUE(HeardNames().empty());
    }

    // Finite values whose arc overflows: the update that would leave the numbers ends the move
    // as rest, where the previous update put it, with one callback.
    for (int32_t stopMode : {Physics::eStopMode_Stopped, Physics::eStopMode_Time}) {
        SCOPED_TRACE(stopMode);
        HeardNames().clear();
        Place(mpAnn, Vector3());
        Physics::MoveAgent(mpAnn, Vector3(3e38f, 0.0f, 0.0f), Vector3(3e38f, 0.0f, 0.0f), true, stopMode,
                           100.0f, false, 0.5f);
        ASSERT_NE(Physics::GetState(mpAnn), nullptr);
        const int frames = StepUntilStopped(mpAnn, 40);
        ASSERT_GT(frames, 0);
        const Vector3 at = Where(mpAnn);
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        EXPECT_EQ(HeardNames(), Names({"Ann"}));
    }
}

TEST_F(PhysicsTest, AClosingSceneTakesItsAgentsOutOfTheMovingListWithoutCallbacks) {
    ListenForDoneMoving();
    Physics::MoveAgentToByTime(mpAnn, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, true);
    Physics::MoveAgentToByTime(mpBob, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, true);
    Step();
    ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 2);
    // No reset installed: the agents' destruction removes their moves, and with them the entries.
    Scene::CloseAll();
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    EXPECT_TRUE(HeardNames().empty());
    Step();

    // Installed, as the start-up does, the scene switch stops the moves first, silently.
    mpScene = OpenScene("physics2.scene", {"Dan"});
    Agent* dan = Find("Dan");
    ASSERT_NE(dan, nullptr);
    SceneHooks::Get().mpResetPhysics = &Physics::StopAllForSceneSwitch;
    Physics::MoveAgentToByTime(dan, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, true);
    Scene::CloseAll();
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    EXPECT_TRUE(HeardNames().empty());
}

TEST_F(PhysicsTest, AReflectedCopyOfAMoveLeavesTheAgentsMoveAlone) {
    MetaClassDescription* type = GetMetaClassDescription<State>();
    ASSERT_NE(type, nullptr);
    Physics::MoveAgentToByTime(mpAnn, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, false);
    State* original = Physics::GetState(mpAnn);
    ASSERT_NE(original, nullptr);
    alignas(State) unsigned char storage[sizeof(State)];
    MetaClassDescription::CopyConstruct(type, storage, original);
    auto* copy = reinterpret_cast<State*>(storage);
    EXPECT_EQ(copy->mpAgent.Get(), mpAnn);
    EXPECT_EQ(copy->mTarget, original->mTarget);
    EXPECT_NE(copy->GetSerial(), original->GetSerial());
    MetaClassDescription::Destroy(type, storage);
    EXPECT_EQ(Physics::GetState(mpAnn), original);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);

    // Made and destroyed through the description, a move without an agent is a quiet per-frame object.
    void* made = MetaClassDescription::New(type);
    ASSERT_NE(made, nullptr);
    Step();
    MetaClassDescription::Delete(type, made);
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
}

} // namespace
} // namespace physics_test
