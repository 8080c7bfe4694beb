// The fillers of Symbol and the math types, and Symbol's operations.
#include "Meta/MetaFillers.h"

#include "Core/String.h"
#include "Meta/MetaDefaultOperations.h"
#include "Meta/MetaFlags.h"
#include "Meta/MetaIntrinsic.h"

#include <type_traits>

namespace {

// Symbol's one member is private; it is the whole object.
static_assert(sizeof(Symbol) == sizeof(uint64_t) && std::is_standard_layout_v<Symbol>);
// A static record handed to MemberAt by offset, since a pointer to the private member cannot be
// named here. constinit gives it its value at compile time, so no start-up initialiser can run
// late and wipe a record that a filler has already linked.
constinit MetaMemberDescription gSymbolCrcMember{};

static_assert(sizeof(Vector3) == 12 && sizeof(Polar) == 12, "the three-float operations read three floats");
static_assert(sizeof(Matrix4) == 64);

// The three operations Vector3 and Polar share, in installation order.
template <typename T>
void InstallThreeFloatOperations(MetaClassBuilder<T>& meta) {
    // Equivalence here is one distance over all three floats, not a test of each: a difference of
    // 0.00005 in x alone squares to 2.5e-9, below 1e-8, so equal; 0.0002 squares to 4e-8, so
    // unequal.
    meta.template Operation<MetaOperation_ToString, &MetaIntrinsic::ThreeFloatsToString>()
        .template Operation<MetaOperation_FromString, &MetaIntrinsic::ThreeFloatsFromString>()
        .template Operation<MetaOperation_Equivalence, &MetaIntrinsic::ThreeFloatsEquivalence>();
}

} // namespace

namespace MetaFillers {

int32_t SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    record->mbEqual = *static_cast<const Symbol*>(object) == *static_cast<const Symbol*>(record->mpOther);
    // The result says that the comparison ran; the verdict is only in mbEqual, so two different
    // Symbols also return Succeed.
    return MetaOpResult_Succeed;
}

int32_t SymbolConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    // The source type is recognised by the address of its description, not by name. A null source
    // fails the first test and falls through to the default, which reports the error and leaves
    // the Symbol as it was.
    if (info.mpFrom != nullptr && info.mpFromDescription == GetMetaClassDescription<String>()) {
        *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(info.mpFrom));
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

// Not the inverse of SymbolFromString: writing a Symbol as text and reading it back yields the
// empty Symbol, whatever value it held.
int32_t SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = String();
    return MetaOpResult_Succeed;
}

int32_t SymbolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(userData));
    return MetaOpResult_Succeed;
}

// The returned descriptions are dropped; the calls matter for building them. Their order is free,
// because building Transform, for one, first builds Quaternion and Vector3 if they are not there
// yet.
void RegisterValueTypes() {
    GetMetaClassDescription<Symbol>();
    GetMetaClassDescription<Flags>();
    GetMetaClassDescription<Vector2>();
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Vector4>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Transform>();
    GetMetaClassDescription<Color>();
    GetMetaClassDescription<BoundingBox>();
    GetMetaClassDescription<Sphere>();
    GetMetaClassDescription<Polar>();
    GetMetaClassDescription<Rect>();
    GetMetaClassDescription<Matrix4>();
}

} // namespace MetaFillers

// The one member still matters beside the installed operations: the default checksum walks
// members, so without mCrc64 a Symbol would fold nothing into it.
void MetaClassFiller<Symbol>::Fill(MetaClassBuilder<Symbol>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_Marker400000)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Equivalence, &MetaFillers::SymbolEquivalence>()
        .Operation<MetaOperation_ConvertFrom, &MetaFillers::SymbolConvertFrom>()
        .Operation<MetaOperation_ToString, &MetaFillers::SymbolToString>()
        .Operation<MetaOperation_FromString, &MetaFillers::SymbolFromString>()
        .MemberAt<uint64_t>(gSymbolCrcMember, "mCrc64", 0);
}

void MetaClassFiller<Vector2>::Fill(MetaClassBuilder<Vector2>& meta) {
    meta.DefaultObjectFunctions().Member<&Vector2::x>("x").Member<&Vector2::y>("y");
}

void MetaClassFiller<Vector3>::Fill(MetaClassBuilder<Vector3>& meta) {
    meta.DefaultObjectFunctions();
    // A free function cannot join the builder's chain, so the filler is split into statements to
    // keep operations ahead of members.
    InstallThreeFloatOperations(meta);
    meta.Member<&Vector3::x>("x").Member<&Vector3::y>("y").Member<&Vector3::z>("z");
}

void MetaClassFiller<Vector4>::Fill(MetaClassBuilder<Vector4>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Vector4::x>("x")
        .Member<&Vector4::y>("y")
        .Member<&Vector4::z>("z")
        .Member<&Vector4::w>("w");
}

void MetaClassFiller<Quaternion>::Fill(MetaClassBuilder<Quaternion>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Quaternion::x>("x")
        .Member<&Quaternion::y>("y")
        .Member<&Quaternion::z>("z")
        .Member<&Quaternion::w>("w");
}

// With no equivalence of its own, a Transform is compared member by member: mRot first, through
// the default walk of Quaternion, then mTrans with the tolerance of Vector3. Unequal rotations end
// the walk before mTrans is looked at.
void MetaClassFiller<Transform>::Fill(MetaClassBuilder<Transform>& meta) {
    meta.DefaultObjectFunctions().Member<&Transform::mRot>("mRot").Member<&Transform::mTrans>("mTrans");
}

void MetaClassFiller<Color>::Fill(MetaClassBuilder<Color>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Color::r>("r")
        .Member<&Color::g>("g")
        .Member<&Color::b>("b")
        .Member<&Color::a>("a");
}

// Each corner is compared by the Vector3 operation, so the tolerance applies to mMin and mMax
// separately.
void MetaClassFiller<BoundingBox>::Fill(MetaClassBuilder<BoundingBox>& meta) {
    meta.DefaultObjectFunctions().Member<&BoundingBox::mMin>("mMin").Member<&BoundingBox::mMax>("mMax");
}

void MetaClassFiller<Sphere>::Fill(MetaClassBuilder<Sphere>& meta) {
    meta.DefaultObjectFunctions().Member<&Sphere::mCenter>("mCenter").Member<&Sphere::mRadius>("mRadius");
}

// Equivalence treats radius and angles as plain coordinates, so angles a full turn apart compare
// unequal.
void MetaClassFiller<Polar>::Fill(MetaClassBuilder<Polar>& meta) {
    meta.DefaultObjectFunctions();
    InstallThreeFloatOperations(meta);
    meta.Member<&Polar::mR>("mR").Member<&Polar::mTheta>("mTheta").Member<&Polar::mPhi>("mPhi");
}

void MetaClassFiller<Rect>::Fill(MetaClassBuilder<Rect>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Rect::left>("left")
        .Member<&Rect::top>("top")
        .Member<&Rect::right>("right")
        .Member<&Rect::bottom>("bottom");
}

void MetaClassFiller<Matrix4>::Fill(MetaClassBuilder<Matrix4>& meta) {
    meta.DefaultObjectFunctions();
}
