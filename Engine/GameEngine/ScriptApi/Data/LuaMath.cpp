// The script functions of 3D arithmetic: building vectors and quaternions, vector algebra (with
// in-place forms that overwrite their first argument), signed angles about the three axes,
// Euler angles, slerp and composition, rotation about an axis, and ray tests against planes and
// against an agent's selection box. All arithmetic is in 32-bit floats, the precision of script
// numbers.
//
// A missing or unusable vector reads as (0, 0, 0), a quaternion as the identity. "Normalise"
// means: multiply by 1 / length when the squared length is at least kZeroLengthSquared, else
// leave the vector unchanged. Units are part of each function's contract: MathGetEulars gives
// degrees and MathRotateAroundAxis takes them; Quaternion with an axis takes radians and the
// Euler and angle-delta functions give radians.
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Geometry.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3 Normalised(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared >= kZeroLengthSquared ? v * (1.0f / std::sqrt(lengthSquared)) : v;
}

// v scaled to length; a vector too short to have a direction is only multiplied by length.
Vector3 WithLength(const Vector3& v, float length) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared >= kZeroLengthSquared ? v * (length / std::sqrt(lengthSquared)) : v * length;
}

// v scaled so that its length lies in [smallest, largest]; the smallest wins when they cross.
Vector3 Clamped(const Vector3& v, float largest, float smallest) {
    const float lengthSquared = v.LengthSquared();
    const float length = std::sqrt(lengthSquared);
    const float divisor = lengthSquared >= kZeroLengthSquared ? length : 1.0f;
    if (length < smallest) {
        return v * (smallest / divisor);
    }
    if (length > largest) {
        return v * (largest / divisor);
    }
    return v;
}

// The signed angle from a to b about axis (both directions normalised first), in -pi..pi.
float AngleDelta(const Vector3& a, const Vector3& b, const Vector3& axis) {
    const Vector3 from = Normalised(a);
    const Vector3 to = Normalised(b);
    return std::atan2(Vector3::Dot(Vector3::Cross(from, to), axis), Vector3::Dot(from, to));
}

// Whether the value at index is a vector value or a component table, whose fields an in-place
// function can assign.
bool IsMathVectorValue(const ScriptArguments& args, int index) {
    if (!args.Has(index)) {
        return false;
    }
    const int type = lua_type(args.State(), index);
    return type == LUA_TTABLE || ScriptManager::IsVectorUserdata(args.State(), index);
}

int PushMathVector(const ScriptArguments& args, const Vector3& v) {
    ScriptManager::PushVector3(args.State(), v);
    return 1;
}

int PushQuaternion(const ScriptArguments& args, const Quaternion& q) {
    ScriptManager::PushQuaternion(args.State(), q);
    return 1;
}

// The in-place functions write into the script's own first argument. Reading a component table
// as a vector replaces its stack slot with a vector value, so the target is kept above the
// arguments before anything is read. Returns its index, or 0 when there is no target: a vector
// given as text or a number is read, but has no fields to assign.
int KeepTarget(const ScriptArguments& args) {
    if (!IsMathVectorValue(args, 1) || !args.Room(2)) {
        return 0;
    }
    lua_pushvalue(args.State(), 1);
    return lua_gettop(args.State());
}

// Assigns x, y and z of the kept target through ordinary field assignment (the vector value's
// metatable, or the table's own fields), then clears the stack.
int AssignTarget(const ScriptArguments& args, int target, const Vector3& v) {
    lua_State* const state = args.State();
    if (target != 0) {
        const float components[3] = {v.x, v.y, v.z};
        const char* const names[3] = {"x", "y", "z"};
        for (int component = 0; component < 3; ++component) {
            lua_pushnumber(state, static_cast<lua_Number>(components[component]));
            lua_setfield(state, target, names[component]);
        }
    }
    args.Clear();
    return 0;
}

// --- Construction ---

// Every position takes anything: the counts that make nothing give the arguments back as they
// came, and the readers read anything that is not a number as 0.
ENGINE_SCRIPT_API(MathVectorsQuaternions, Vector, "aaaa") {
    const int count = args.Count();
    if (count >= 4) {
        return count;
    }
    Vector3 result;
    if (count == 1) {
        // Read as every vector argument is: a text or a number through the vector's text form.
        result = args.Vector(1);
    } else if (count >= 2) {
        result = Vector3(args.Float(1), args.Float(2), args.Float(3));
    }
    args.Clear();
    return PushMathVector(args, result);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorSet, "vnnn") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, Vector3(args.Float(2), args.Float(3), args.Float(4)));
}

// As Vector, the arguments come back as they came when nothing is made.
ENGINE_SCRIPT_API(MathVectorsQuaternions, Quaternion, "aaaa") {
    const int count = args.Count();
    if (count == 3 || count >= 5) {
        return count;
    }
    Quaternion result = Quaternion::Identity;
    if (count == 1) {
        // The rotation taking +Z onto the direction; the identity for a zero vector.
        const Vector3 direction = Normalised(args.Vector(1));
        result.SetDirection(direction);
    } else if (count == 2) {
        const Vector3 axis = Normalised(args.Vector(1));
        result.SetAxisAngle(axis, args.Float(2));
    } else if (count == 4) {
        result = Quaternion(args.Float(1), args.Float(2), args.Float(3), args.Float(4));
        result.Normalize();
    }
    args.Clear();
    return PushQuaternion(args, result);
}

// --- Vector algebra ---

#define ENGINE_VECTOR_BINARY(Name, Expression)                                                               \
    ENGINE_SCRIPT_API(MathVectorsQuaternions, Name, "vv") {                                                  \
        const Vector3 a = args.Vector(1);                                                                    \
        const Vector3 b = args.Vector(2);                                                                    \
        args.Clear();                                                                                        \
        return PushMathVector(args, (Expression));                                                           \
    }                                                                                                        \
    ENGINE_SCRIPT_API(MathVectorsQuaternions, Name##InPlace, "vv") {                                         \
        const int target = KeepTarget(args);                                                                 \
        const Vector3 a = args.Vector(1);                                                                    \
        const Vector3 b = args.Vector(2);                                                                    \
        return AssignTarget(args, target, (Expression));                                                     \
    }

ENGINE_VECTOR_BINARY(VectorAdd, a + b)
ENGINE_VECTOR_BINARY(VectorSubtract, a - b)
ENGINE_VECTOR_BINARY(VectorCross, Vector3::Cross(a, b))

#undef ENGINE_VECTOR_BINARY

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorScale, "vn") {
    const Vector3 v = args.Vector(1) * args.Float(2);
    args.Clear();
    return PushMathVector(args, v);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorScaleInPlace, "vn") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, args.Vector(1) * args.Float(2));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorNegate, "v") {
    const Vector3 v = -args.Vector(1);
    args.Clear();
    return PushMathVector(args, v);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorNegateInPlace, "v") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, -args.Vector(1));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorNormalize, "vn") {
    const Vector3 v = WithLength(args.Vector(1), args.Float(2, 1.0f));
    args.Clear();
    return PushMathVector(args, v);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorNormalizeInPlace, "v") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, Normalised(args.Vector(1)));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorSetLength, "vn") {
    const Vector3 v = WithLength(args.Vector(1), args.Float(2));
    args.Clear();
    return PushMathVector(args, v);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorSetLengthInPlace, "vn") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, WithLength(args.Vector(1), args.Float(2)));
}

// The smallest length is read only when exactly three arguments are given.
Vector3 ClampArguments(const ScriptArguments& args) {
    return Clamped(args.Vector(1), args.Float(2), args.Count() == 3 ? args.Float(3) : 0.0f);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorClamp, "vnn") {
    const Vector3 v = ClampArguments(args);
    args.Clear();
    return PushMathVector(args, v);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorClampInPlace, "vnn") {
    const int target = KeepTarget(args);
    return AssignTarget(args, target, ClampArguments(args));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorDot, "vv") {
    const float dot = Vector3::Dot(args.Vector(1), args.Vector(2));
    args.Clear();
    return args.PushNumber(dot);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorLength, "v") {
    const float length = args.Vector(1).Length();
    args.Clear();
    return args.PushNumber(length);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorLengthSq, "v") {
    const float lengthSquared = args.Vector(1).LengthSquared();
    args.Clear();
    return args.PushNumber(lengthSquared);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorDistance, "vv") {
    const float distance = (args.Vector(1) - args.Vector(2)).Length();
    args.Clear();
    return args.PushNumber(distance);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorDistanceSq, "vv") {
    const float distanceSquared = (args.Vector(1) - args.Vector(2)).LengthSquared();
    args.Clear();
    return args.PushNumber(distanceSquared);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorProject, "vv") {
    const Vector3 a = args.Vector(1);
    const Vector3 b = args.Vector(2);
    args.Clear();
    // Onto a zero vector there is no direction to project on: the projection is zero rather
    // than the not-a-number the division would give.
    const float lengthSquared = b.LengthSquared();
    return PushMathVector(args, lengthSquared > 0.0f ? b * (Vector3::Dot(a, b) / lengthSquared) : Vector3());
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorCompare, "vv") {
    const bool equal = (args.Vector(1) - args.Vector(2)).LengthSquared() < 1e-8f;
    args.Clear();
    return args.PushBool(equal);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorIsFinite, "v") {
    args.Clear();
    return args.PushBool(true);
}

// --- Angles and quaternions ---

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorGetPitchDelta, "vv") {
    const float angle = AngleDelta(args.Vector(1), args.Vector(2), Vector3::Right);
    args.Clear();
    return args.PushNumber(angle);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorGetYawDelta, "vv") {
    const float angle = AngleDelta(args.Vector(1), args.Vector(2), Vector3::Up);
    args.Clear();
    return args.PushNumber(angle);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, VectorGetRollDelta, "vv") {
    const float angle = AngleDelta(args.Vector(1), args.Vector(2), Vector3::Forward);
    args.Clear();
    return args.PushNumber(angle);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathGetEulars, "v") {
    const Vector3 direction = Normalised(args.Vector(1));
    args.Clear();
    // Rounding can carry a normalised component just past 1, where asin has no value.
    const float pitch = -std::asin(std::clamp(direction.y, -1.0f, 1.0f));
    const float yaw = std::atan2(direction.x, direction.z);
    return PushMathVector(args, Vector3(pitch * kDegreesPerRadian, yaw * kDegreesPerRadian, 0.0f));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, QuaternionGetEuler, "q") {
    const Quaternion q = args.Quat(1);
    args.Clear();
    Vector3 angles;
    q.GetEuler(angles.x, angles.y, angles.z);
    return PushMathVector(args, angles);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, QuaternionGetForward, "q") {
    const Quaternion q = args.Quat(1);
    args.Clear();
    return PushMathVector(args, Vector3::RotateByQuaternion(Vector3::Forward, q));
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, QuaternionSlerp, "qqn") {
    const Quaternion q = Quaternion::Slerp(args.Quat(1), args.Quat(2), args.Float(3));
    args.Clear();
    return PushQuaternion(args, q);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, QuaternionComposite, "qq") {
    const Quaternion q = args.Quat(1) * args.Quat(2);
    args.Clear();
    return PushQuaternion(args, q);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathRotateAroundAxis, "vvn") {
    const Vector3 v = args.Vector(1);
    Quaternion rotation;
    // The axis is used as given: with a non-unit axis the normalised quaternion turns by
    // another angle about the same line.
    rotation.SetAxisAngle(args.Vector(2), args.Float(3) / kDegreesPerRadian);
    args.Clear();
    return PushMathVector(args, Vector3::RotateByQuaternion(v, rotation));
}

// --- Geometry ---

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathPointLineDistance, "vvv") {
    const Vector3 point = args.Vector(1);
    const Vector3 a = args.Vector(2);
    const Vector3 b = args.Vector(3);
    args.Clear();
    // Two equal line points make no line; the distance to that point is the answer that does
    // not divide by zero.
    const float distance =
        (b - a).LengthSquared() > 0.0f ? Vector3::DistanceToLine(a, b, point) : (point - a).Length();
    return args.PushNumber(distance);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathRayPlaneIntersect, "vvvv") {
    const Vector3 origin = args.Vector(1);
    const Vector3 direction = args.Vector(2);
    const Vector3 planePoint = args.Vector(3);
    const Vector3 normal = args.Vector(4);
    args.Clear();
    const float denominator = Vector3::Dot(normal, direction);
    if (denominator == 0.0f) {
        return PushMathVector(args, Vector3());
    }
    const float s = Vector3::Dot(normal, planePoint - origin) / denominator;
    return PushMathVector(args, origin + direction * s);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathDoRayAndPlaneIntersect, "vvvv") {
    const bool meets = Vector3::Dot(args.Vector(4), args.Vector(2)) != 0.0f;
    args.Clear();
    return args.PushBool(meets);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathRayAgentIntersect, "vvO") {
    const Vector3 start = args.Vector(1);
    const Vector3 offset = args.Vector(2);
    Agent* agent = args.AgentArg(3);
    args.Clear();
    const Selectable* selectable = agent != nullptr ? Selectable::Of(agent) : nullptr;
    if (selectable == nullptr) {
        return args.PushNil();
    }
    // The box is used as stored, in the space of the given points.
    const BoundingBox& box = selectable->mBoundingBox;
    const Vector3 end = start + offset;
    const uint32_t startCode = Geometry::Outcode(box, start);
    const uint32_t endCode = Geometry::Outcode(box, end);
    if (startCode == 0) {
        return args.PushNumber(0.0);
    }
    if (endCode == 0) {
        return args.PushNumber(1.0);
    }
    if ((startCode & endCode) != 0) {
        return args.PushNil();
    }
    Vector3 hit;
    float t = 0.0f;
    if (!box.SegmentFirstHit(start, end, startCode ^ endCode, hit, t)) {
        return args.PushNil();
    }
    return args.PushNumber(t);
}

ENGINE_SCRIPT_API(MathVectorsQuaternions, MathRaySceneIntersect, "vvO") {
    // The scene is read (which loads it); nothing is tested against it.
    if (args.Has(3)) {
        ScriptManager::ToScene(args.State(), 3);
    }
    args.Clear();
    return args.PushNil();
}

} // namespace
