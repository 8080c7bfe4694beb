// The math functions from scripts: construction by argument count (and the counts that make
// nothing), the vector algebra with its in-place forms on vector values and tables, the angle
// units of each function, clamping and normalising at zero, the plane tests, and the ray test
// against an agent's selection box.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Script/ScriptObject.h"

#include <string>

namespace lua_math_test {

// Script helpers that print vectors and quaternions rounded to 1e-4 (and -0 as 0).
constexpr const char* kPrintHelpers = R"(
function R(x) x = math.floor(x * 10000 + 0.5) / 10000 if x == 0 then x = 0 end return x end
function V(v) return string.format('%g %g %g', R(v.x), R(v.y), R(v.z)) end
function Q(q) return string.format('%g %g %g %g', R(q.x), R(q.y), R(q.z), R(q.w)) end
)";

struct Case {
    const char* mCode;
    const char* mExpected;
};

class LuaMathTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        ASSERT_EQ(Call(kPrintHelpers), "");
    }
    void Check(const Case* cases, size_t count) {
        for (size_t index = 0; index < count; ++index) {
            EXPECT_EQ(Call(cases[index].mCode), cases[index].mExpected) << cases[index].mCode;
        }
    }
};

TEST_F(LuaMathTest, ConstructionByArgumentCount) {
    const Case cases[] = {
        {"return V(Vector()), V(Vector(1, 2)), V(Vector(1, 2, 3))",
         "string:0 0 0 | string:1 2 0 | string:1 2 3"},
        {"return V(Vector(Vector(4, 5, 6))), V(Vector({x = 7, y = 8, z = 9}))",
         "string:4 5 6 | string:7 8 9"},
        // Numeric text is a number; four or more arguments make nothing.
        {"return V(Vector('2', 3))", "string:2 3 0"},
        // A lone vector argument given as text or a number reads through the vector's text form,
        // as every other vector argument does.
        {"return V(Vector('1,2,3')), V(Vector(4)), V(Vector(true))",
         "string:1 2 3 | string:4 4 4 | string:0 0 0"},
        {"return V(QuaternionGetForward(Quaternion('1,0,0'))), "
         "V(QuaternionGetForward(Quaternion('0,1,0', math.pi)))",
         "string:1 0 0 | string:0 0 -1"},
        {"return Vector(1, 2, 3, 4)", "number:1 | number:2 | number:3 | number:4"},
        {"return Quaternion(1, 2, 3)", "number:1 | number:2 | number:3"},
        {"return select('#', Quaternion(1, 2, 3, 4, 5))", "number:5"},
        // The arguments that come back are the script's own, whatever their kind.
        {"return select(2, Vector(1, 'x', 3, true))", "string:x | number:3 | boolean:true"},
        {"local a, b, c = Quaternion(1, 'y', {}) return b, type(c)", "string:y | string:table"},
        {"return Q(Quaternion()), Q(Quaternion(0, 0, 0, 2))", "string:0 0 0 1 | string:0 0 0 1"},
        {"return Q(Quaternion(0, 3, 0, 4))", "string:0 0.6 0 0.8"},
        // A direction: zero and +Z (any length) are the identity.
        {"return Q(Quaternion(Vector(0, 0, 0))), Q(Quaternion(Vector(0, 0, 5)))",
         "string:0 0 0 1 | string:0 0 0 1"},
        {"return V(QuaternionGetForward(Quaternion(Vector(3, 0, 0))))", "string:1 0 0"},
        // Axis and angle in radians; the axis is normalised first.
        {"return V(QuaternionGetForward(Quaternion(Vector(0, 1, 0), math.pi)))", "string:0 0 -1"},
        {"return Q(Quaternion(Vector(0, 7, 0), math.pi / 2))", "string:0 0.7071 0 0.7071"},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaMathTest, VectorAlgebra) {
    const Case cases[] = {
        {"a, b = Vector(1, 2, 3), Vector(4, 5, 6) return V(VectorAdd(a, b)), V(VectorSubtract(a, b))",
         "string:5 7 9 | string:-3 -3 -3"},
        {"return V(VectorCross(Vector(1, 0, 0), Vector(0, 1, 0))), V(VectorScale(Vector(1, 2, 3), 2))",
         "string:0 0 1 | string:2 4 6"},
        {"return V(VectorNegate(Vector(1, -2, 3))), VectorDot(Vector(1, 2, 3), Vector(4, 5, 6))",
         "string:-1 2 -3 | number:32"},
        {"return VectorLength(Vector(3, 4, 0)), VectorLengthSq(Vector(3, 4, 0))", "number:5 | number:25"},
        {"return VectorDistance(Vector(1, 1, 1), Vector(4, 5, 1)), VectorDistanceSq(Vector(1, 1, 1), "
         "Vector(4, 5, 1))",
         "number:5 | number:25"},
        {"return V(VectorProject(Vector(2, 3, 4), Vector(0, 0, 2)))", "string:0 0 4"},
        // Onto a zero vector the projection is zero, never not-a-number.
        {"return V(VectorProject(Vector(2, 3, 4), Vector()))", "string:0 0 0"},
        // Normalise to a length (default 1); a zero vector is only multiplied.
        {"return V(VectorNormalize(Vector(3, 0, 0), 2)), V(VectorNormalize(Vector(0, 3, 4)))",
         "string:2 0 0 | string:0 0.6 0.8"},
        {"return V(VectorNormalize(Vector(0, 0, 0), 3)), V(VectorSetLength(Vector(0, 0, 2)))",
         "string:0 0 0 | string:0 0 0"},
        {"return V(VectorSetLength(Vector(0, 0, 2), 5))", "string:0 0 5"},
        // Clamping: the smallest length only with exactly three arguments, and it wins.
        {"return V(VectorClamp(Vector(0, 0, 10), 5)), V(VectorClamp(Vector(0, 0, 1), 5, 2))",
         "string:0 0 5 | string:0 0 2"},
        {"return V(VectorClamp(Vector(0, 0, 1), 5, 2, 7)), V(VectorClamp(Vector(0, 0, 0.5), 1, 2))",
         "string:0 0 1 | string:0 0 2"},
        {"return V(VectorClamp(Vector(), 5, 2))", "string:0 0 0"},
        // Within 1e-4 of each other (squared distance below 1e-8) is equal.
        {"return VectorCompare(Vector(1, 0, 0), Vector(1.00005, 0, 0)), VectorCompare(Vector(1, 0, 0), "
         "Vector(1.0002, 0, 0))",
         "boolean:true | boolean:false"},
        {"return VectorIsFinite(Vector(1 / 0, 0, 0)), VectorIsFinite()", "boolean:true | boolean:true"},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaMathTest, InPlaceFormsWriteTheirFirstArgument) {
    const Case cases[] = {
        {"v = Vector(1, 2, 3) VectorAddInPlace(v, Vector(1, 1, 1)) return V(v)", "string:2 3 4"},
        {"v = Vector(1, 2, 3) VectorSubtractInPlace(v, Vector(1, 1, 1)) return V(v)", "string:0 1 2"},
        {"v = Vector(1, 0, 0) VectorCrossInPlace(v, Vector(0, 1, 0)) return V(v)", "string:0 0 1"},
        {"v = Vector(1, 2, 3) VectorScaleInPlace(v, -1) return V(v)", "string:-1 -2 -3"},
        {"v = Vector(1, 2, 3) VectorNegateInPlace(v) return V(v)", "string:-1 -2 -3"},
        {"v = Vector(0, 0, 9) VectorNormalizeInPlace(v) return V(v)", "string:0 0 1"},
        {"v = Vector(0, 0, 9) VectorSetLengthInPlace(v, 2) return V(v)", "string:0 0 2"},
        {"v = Vector(0, 0, 9) VectorClampInPlace(v, 3) return V(v)", "string:0 0 3"},
        {"v = Vector(0, 0, 0) VectorSet(v, 4, nil, 6) return V(v)", "string:4 0 6"},
        // A component table is written through its own fields, and stays a table.
        {"t = {x = 1, y = 2, z = 3} VectorAddInPlace(t, Vector(1, 1, 1)) return type(t), V(t)",
         "string:table | string:2 3 4"},
        {"t = {x = 1, y = 2, z = 3, w = 'kept'} VectorSet(t, 7, 8, 9) return V(t), t.w",
         "string:7 8 9 | string:kept"},
        // No target: nothing happens.
        {"return VectorAddInPlace(nil, Vector(1, 1, 1))", ""},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaMathTest, AnglesAndQuaternions) {
    const Case cases[] = {
        // Degrees from MathGetEulars; radians from QuaternionGetEuler and the deltas.
        {"return V(MathGetEulars(Vector(1, 0, 0))), V(MathGetEulars(Vector(0, 1, 0)))",
         "string:0 90 0 | string:-90 0 0"},
        {"return V(MathGetEulars(Vector(0, 0, 0))), V(MathGetEulars(Vector(0, 5, 0)))",
         "string:0 0 0 | string:-90 0 0"},
        {"return V(QuaternionGetEuler(Quaternion(Vector(0, 1, 0), 1)))", "string:0 1 0"},
        {"return V(QuaternionGetEuler(Quaternion(Vector(1, 0, 0), 0.5)))", "string:0.5 0 0"},
        {"return R(VectorGetYawDelta(Vector(0, 0, 1), Vector(1, 0, 0)))", "number:1.5708"},
        {"return R(VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 0, 1)))", "number:-1.5708"},
        {"return R(VectorGetPitchDelta(Vector(0, 0, 1), Vector(0, 1, 0)))", "number:-1.5708"},
        {"return R(VectorGetRollDelta(Vector(2, 0, 0), Vector(0, 3, 0)))", "number:1.5708"},
        // Rotation about an axis in degrees, the same half turn as the quaternion's.
        {"return V(MathRotateAroundAxis(Vector(0, 0, 1), Vector(0, 1, 0), 180))", "string:0 0 -1"},
        {"return V(MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 0, 1), 90))", "string:0 1 0"},
        // Composition: b first, then a.
        {"a, b = Quaternion(Vector(0, 1, 0), math.pi / 2), Quaternion(Vector(1, 0, 0), math.pi / 2) "
         "return V(QuaternionGetForward(QuaternionComposite(a, b)))",
         "string:0 -1 0"},
        {"a, b = Quaternion(Vector(0, 1, 0), math.pi / 2), Quaternion(Vector(1, 0, 0), math.pi / 2) "
         "return V(QuaternionGetForward(QuaternionComposite(b, a)))",
         "string:1 0 0"},
        {"a, b = Quaternion(), Quaternion(Vector(0, 1, 0), 1) "
         "return Q(QuaternionSlerp(a, b, 0)), V(QuaternionGetEuler(QuaternionSlerp(a, b, 0.5)))",
         "string:0 0 0 1 | string:0 0.5 0"},
        {"return V(QuaternionGetForward())", "string:0 0 1"},
    };
    Check(cases, std::size(cases));
}

TEST_F(LuaMathTest, LinesAndPlanes) {
    const Case cases[] = {
        {"return MathPointLineDistance(Vector(0, 3, 0), Vector(-1, 0, 0), Vector(1, 0, 0))", "number:3"},
        // Two equal line points: the distance to that point.
        {"return MathPointLineDistance(Vector(0, 3, 4), Vector(), Vector())", "number:5"},
        {"return V(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(0, 1, 0), Vector(0, 1, 0), Vector(0, 1, "
         "0)))",
         "string:0 1 0"},
        {"return MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(0, 1, 0), Vector(), Vector(0, 1, 0))",
         "boolean:true"},
        // Parallel to the plane.
        {"return V(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), Vector(), Vector(0, 1, 0)))",
         "string:0 0 0"},
        {"return MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), Vector(), Vector(0, 1, 0))",
         "boolean:false"},
        {"return MathRaySceneIntersect(Vector(), Vector(1, 0, 0), 'nowhere.scene')", "nil:"},
    };
    Check(cases, std::size(cases));
}

// The ray test against the selection box of a real agent (the unit box of the module file).
class LuaMathAgentTest : public module_object_test::ModuleObjectFixture {};

TEST_F(LuaMathAgentTest, RayAgainstTheSelectionBox) {
    Scene* scene =
        MakeSceneWith("ray.scene", {{"cube", AgentModuleRegistry::eSlot_Selectable}, {"plain", kNoModule}});
    lua_State* state = ScriptManager::GetState();
    ScriptManager::GetScriptObject(Find("cube", scene), GetMetaClassDescription<Agent>())->Push(state, false);
    lua_setglobal(state, "cube");
    const Case cases[] = {
        {"return MathRayAgentIntersect(Vector(0, 0, 0), Vector(5, 0, 0), 'cube')", "0"},
        {"return MathRayAgentIntersect(Vector(-2, 0, 0), Vector(2, 0, 0), 'cube')", "1"},
        {"return MathRayAgentIntersect(Vector(-2, 0, 0), Vector(4, 0, 0), 'cube')", "0.375"},
        // The agent's own object names it as well as its name does.
        {"return MathRayAgentIntersect(Vector(-2, 0, 0), Vector(4, 0, 0), cube)", "0.375"},
        // Wholly beside the box, or missing it diagonally.
        {"return MathRayAgentIntersect(Vector(-2, 2, 0), Vector(4, 0, 0), 'cube')", "nil"},
        {"return MathRayAgentIntersect(Vector(-2, 0, 2), Vector(4, 2, 0), 'cube')", "nil"},
        {"return MathRayAgentIntersect(Vector(-2, 0, 0), Vector(4, 0, 0), 'plain')", "nil"},
        {"return MathRayAgentIntersect(Vector(-2, 0, 0), Vector(4, 0, 0), 'nobody')", "nil"},
    };
    for (const Case& entry : cases) {
        const std::string code = std::string("return tostring((function() ") + entry.mCode + " end)())";
        const DCArray<String> results = ScriptManager::ExecuteString(String(code.c_str()));
        ASSERT_EQ(results.GetSize(), 1) << entry.mCode;
        EXPECT_EQ(std::string(results[0].c_str()), entry.mExpected) << entry.mCode;
    }
}

} // namespace lua_math_test
