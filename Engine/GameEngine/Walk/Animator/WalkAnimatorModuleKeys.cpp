#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <iterator>
#include <memory>

namespace WalkAnimatorModuleKeys {

namespace {

// A key of the module file: its text name, or only its hash.
struct ModuleKey {
    const char* mpName;
    uint64_t mHash;
};

constexpr ModuleKey kModuleKeys[kKeyCount] = {
    {nullptr, kIdle},
    {nullptr, kFaceIdle},
    {nullptr, kForward},
    {nullptr, kEyes},
    {nullptr, kTalk},
    {"talking", 0},
    {nullptr, 0x47fe913e8d4bc839ull},
    {nullptr, 0x588792d23403d407ull},
    {nullptr, 0x06e0034d53425466ull},
    {nullptr, 0x4ad45600a7dc55a3ull},
    {nullptr, kLookHereNode},
    {nullptr, kLookHereOffset},
    {nullptr, 0x6deb21ff02b36f46ull},
    {nullptr, kWalkBoxes},
    {nullptr, 0x8334b10b895f9c71ull},
    {nullptr, 0x7de0cd9c0394ef5cull},
    {nullptr, 0xc954d4c1abf8e593ull},
    {nullptr, 0x0ca8a67e8d5a4bfaull},
    {nullptr, 0xb774ceb266816c9bull},
    {nullptr, 0x84e42601ef0c2a6eull},
    {nullptr, kIdleScaleRange},
    {nullptr, 0x02a28b3d2159a956ull},
    {nullptr, 0x6186d0e3d095e68eull},
    {nullptr, 0x367bf6b252d0c8a0ull},
    {nullptr, kLookAtTargetPosition},
    {nullptr, kClampForwardRate},
    {nullptr, 0x5bccad114a9e5fc5ull},
    {nullptr, kSpeedScale},
    {nullptr, 0xab52d854360fd741ull},
    {nullptr, 0xf209910d2c3155abull},
    {nullptr, 0x8be1256e07a342d4ull},
    {nullptr, 0x78027ffaed1b10f0ull},
    {nullptr, kAgentRemap},
    {nullptr, kHeadTurnLookAt},
    {nullptr, kFreewalkGraph},
    {nullptr, kStrafeGraph},
    {nullptr, kPathingGraph},
    {nullptr, 0x707221f36a6417b0ull},
    {nullptr, kGraphRunning},
    {nullptr, 0x569aa26efa83808full},
    {nullptr, 0x72fcb8f954608329ull},
    {nullptr, 0x7343a2548f8b79cbull},
    {nullptr, 0x6595eb054aa033ccull},
    {nullptr, 0xf5ca37416cc0998cull},
    {nullptr, kMaxTurnRate},
    {nullptr, 0x299a2a5add18e023ull},
    {nullptr, 0x7c8196b70447dc6bull},
    {nullptr, 0x678ed411956ca1a6ull},
    {nullptr, 0xcb88a88c91ce180dull},
    {nullptr, 0x45715e5ec676ad81ull},
    {nullptr, 0x0fb4bc640df7547bull},
    {nullptr, 0xf20e23ec8e74f4d8ull},
    {nullptr, 0xb115286231599c72ull},
    {nullptr, 0xbbcd377025ee03ccull},
    {nullptr, 0x9ef071ba335203faull},
    {nullptr, 0xcb001b4fe469173full},
    {nullptr, 0xf20b77262fb0aaacull},
    {nullptr, 0xb28e552be2103830ull},
    {nullptr, 0x96a6f9a6decf4576ull},
    {nullptr, kEdgeStopAngle},
    {nullptr, 0xaeba1ec03b7aa26full},
    {nullptr, kPathingEnabled},
    {nullptr, 0x0aa8685eb606179bull},
    {nullptr, 0x928a2b0afe0a2662ull},
    {nullptr, kPathTarget},
    {nullptr, 0xfb61ebe589523261ull},
    {nullptr, 0xeec10addaaba9ae9ull},
    {nullptr, 0x9c2714b7e905e2b5ull},
    {nullptr, kStyleIdleDelay},
    {nullptr, kSnapToWalkBoxes},
};

// The default of key 34: head turning's look-at settings over the look-at module's defaults.
PropertySet HeadTurnLookAtDefaults() {
    PropertySet set;
    set.AddParent(Handle<PropertySet>(Symbol(Procedural_LookAt::kModuleFileName)), false, false, false,
                  false);
    set.SetKeyValue(Symbol("Use Private Node"), false);
    set.SetKeyValue(Symbol("Rotate Host Node"), false);
    set.SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 0.0f);
    Procedural_LookAt::Constraint wide;
    wide.mMaxLeftRight = 170.0f;
    wide.mMinLeftRight = -170.0f;
    wide.mMaxUp = 80.0f;
    wide.mMinUp = -80.0f;
    wide.mLeftRightFixedOffsset = 0.0f;
    wide.mUpDownFixedOffsset = 0.0f;
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.Push(wide);
    set.SetKeyValue(Symbol("Constraints"), constraints);
    return set;
}

} // namespace

Symbol GetKey(int32_t index) {
    if (index < 0 || index >= kKeyCount) {
        return Symbol();
    }
    const ModuleKey& key = kModuleKeys[index];
    return key.mpName != nullptr ? Symbol(key.mpName) : Symbol(key.mHash);
}

void BuildModuleDefaults(PropertySet& out) {
    int32_t index = 0;
    // Each default goes under the next key of the table, so the values below follow its order.
    auto put = [&](const auto& value) { out.SetKeyValue(GetKey(index++), value); };
    put(AnimOrChore());               // 1 idle
    put(AnimOrChore());               // 2 face idle
    put(AnimOrChore());               // 3 forward
    put(AnimOrChore());               // 4 eyes
    put(AnimOrChore());               // 5 talk
    put(false);                       // 6 "talking"
    put(true);                        // 7 blend modes
    put(0.1f);                        // 8 forward fade-in time
    put(0.1f);                        // 9 mode blend time
    put(Set<String>());               // 10 animation name set
    put(String("LookHere"));          // 11 look-here node
    put(Vector3(0.0f, 1.5f, 0.0f));   // 12 look-here offset
    put(Vector3(0.0f, 0.0f, 0.0f));   // 13
    put(Handle<WalkBoxes>());         // 14 walk boxes
    put(Handle<PropertySet>());       // 15 shadow properties
    put(12.5f);                       // 16 path turn rate
    put(true);                        // 17
    put(0.0f);                        // 18
    put(0.0f);                        // 19
    put(1.0f);                        // 20
    put(TRange<float>{0.85f, 1.15f}); // 21 idle scale range
    put(-1.0f);                       // 22 idle start time
    put(Handle<PropertySet>());       // 23 look-at target properties
    put(Handle<PropertySet>());       // 24
    put(Vector3(0.0f, 1.5f, 1.5f));   // 25 look-at target position
    put(false);                       // 26 clamp forward rate
    put(1.0f);                        // 27 min forward rate
    put(1.0f);                        // 28 speed scale
    put(true);                        // 29 forward drive
    put(1000000000.0f);               // 30 max forward speed
    put(String());                    // 31
    put(String());                    // 32
    put(Map<String, String>());       // 33 agent remap
    put(HeadTurnLookAtDefaults());    // 34 head-turn look-at
    put(Handle<BlendGraphManager>()); // 35 free-walk graph
    put(Handle<BlendGraphManager>()); // 36 strafe graph
    put(Handle<BlendGraphManager>()); // 37 pathing graph
    put(AnimOrChore());               // 38 overlay
    put(false);                       // 39 graph running
    put(1.0805025f);                  // 40 walk speed
    put(3.0805025f);                  // 41 run speed
    put(1.0f);                        // 42 acceleration
    put(1.0f);                        // 43 deceleration
    put(50.0f);                       // 44 (degrees)
    put(700.0f);                      // 45 max turn rate (degrees)
    put(100.0f);                      // 46 (degrees)
    put(true);                        // 47 steer while walking
    put(300.0f);                      // 48 lean-in decay max
    put(200.0f);                      // 49 lean-in decay min
    put(0.1f);                        // 50 mode fade-in time
    put(0.5f);                        // 51 stop fade time
    put(0.5f);                        // 52 idle fade-in time
    put(0.0f);                        // 53
    put(0.0f);                        // 54
    put(45.0f);                       // 55 head-turn max angle
    put(200.0f);                      // 56 head-turn rate
    put(true);                        // 57
    put(0.5f);                        // 58 head-turn blend time
    put(false);                       // 59 stop at walk-box edges
    put(20.0f);                       // 60 edge stop angle (degrees)
    put(int32_t{3});                  // 61 max still frames
    put(false);                       // 62 pathing enabled
    put(0.1f);                        // 63 arrive distance
    put(0.25f);                       // 64 arrive time
    put(Vector3(0.0f, 0.0f, 0.0f));   // 65 path target
    put(0.2f);                        // 66 strafe blend time
    put(false);                       // 67
    put(false);                       // 68 steer always
    put(0.5f);                        // 69 style idle delay
    put(false);                       // 70 snap to walk boxes
}

void RegisterModuleDefaults() {
    const Symbol symbol(kModuleFileName);
    Handle<PropertySet> own(symbol);
    if (own.IsEmpty() || own.GetObject() != nullptr) {
        return; // no cache, or the game's own file
    }
    auto set = std::make_unique<PropertySet>();
    BuildModuleDefaults(*set);
    const HandleBase made =
        HandleObjectCache::SetCachedObject(symbol, set.get(), GetMetaClassDescription<PropertySet>());
    if (made.GetHandleObjectInfo() != nullptr &&
        made.GetHandleObjectInfo()->GetObjectPointer() == set.get()) {
        set.release(); // the cache owns it
    }
}

bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), set);
}

} // namespace WalkAnimatorModuleKeys
