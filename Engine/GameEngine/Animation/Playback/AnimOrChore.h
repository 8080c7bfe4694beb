// AnimOrChore: a value naming one playable resource that is either an Animation or a Chore.
// Property sets, blend graphs, idle and walk settings and keyframed values hold it wherever a
// designer may pick either kind; callers ask for its name, length, object or class without
// knowing which kind it holds.
//
// Invariant: the setters leave at most one handle set; a value holding both (filled through its
// reflected members) answers from the animation whenever the animation loads, else from the
// chore. While mbLocked is set, each handle that was set when Lock ran holds one lock on its
// cache record; Clear (and destruction) give those locks back exactly once.
//
// Threads: main thread, like the handles it holds.
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>

class Animation;
class Chore;
class String;

class AnimOrChore {
public:
    AnimOrChore() = default;
    // Copies both handles (each taking a reference) and the lock state: a copy of a locked
    // value takes locks of its own, so each value gives back exactly the locks it took.
    AnimOrChore(const AnimOrChore& other) : mhAnim(other.mhAnim), mhChore(other.mhChore) {
        if (other.mbLocked) {
            Lock();
        }
    }
    // Gives back this value's locks, then copies as the copy constructor does.
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore() { Clear(); }

    // Gives back the locks (when locked), then empties both handles.
    void Clear();
    // Takes one lock on the record of each set handle, once: a locked value is left as it is.
    void Lock();
    bool IsLocked() const { return mbLocked; }

    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Clears, then binds the handle of the cache record of (address, type) when type is the
    // Animation or the Chore class; any other class (or none) leaves the value empty.
    void SetResource(const ResourceAddress& address, MetaClassDescription* type);
    // The class comes from the text's file extension. 1 when the text was taken (whatever it
    // named), as the handles' own text conversion answers.
    int32_t SetFromText(const String& text);

    // The object name of the preferred handle (mhAnim when set, else mhChore), else empty.
    Symbol GetName() const;
    ResourceAddress GetResourceAddress() const;
    // The animation's length when it loads, else the chore's when it loads, else 0.
    float GetLength() const;
    // Whether the animation loads, else whether the chore does (the animation is tried first).
    bool EnsureLoaded() const;
    bool IsEmpty() const { return !EnsureLoaded(); }
    // The animation object when it loads, else the chore object, else null.
    void* GetObject() const;
    // Animation's description when the animation loads, else Chore's.
    MetaClassDescription* GetObjectClass() const;
    // A copy of the handle GetObject would use.
    HandleBase GetHandle() const;
    // Loads the animation when its record holds an object, is loaded, or has not failed and its
    // resource exists; otherwise loads the chore. Whether the object is there afterwards.
    bool Load() const;
    // Whether the handle Load would pick is set.
    bool HasResource() const;
    // The handle Load would pick (the animation's when its record holds an object, is loaded,
    // or has not failed and its resource exists; else the chore's), loading nothing.
    const HandleBase& PickForLoad() const;

    static int32_t MetaConvertFrom(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaEquivalence(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaFromString(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    // 54: 1 when HasResource, else 0.
    static int32_t MetaVisitResourceHandles(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<AnimOrChore>& meta);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    const HandleBase& Preferred() const {
        return mhAnim.IsEmpty() ? static_cast<const HandleBase&>(mhChore) : mhAnim;
    }

    bool mbLocked = false;
};

ENGINE_TYPE_NAME(AnimOrChore);

// A record of a mix applied with a weight of at least a half replaces the target (both handles
// and the lock state, through the assignment), as the other values that cannot be averaged do.
template <>
struct ComputedValueBlend<AnimOrChore> : ComputedValueBlendDetail::ReplaceAtHalf<AnimOrChore> {};

// Keys naming an animation or a chore never blend: a segment gives its earlier key until its
// middle and its later key from there (u >= 0.5), on straight segments and curves alike (the
// outer points do not change the result). A straight segment has no rate (the empty value), a
// curve the earlier key. A key assigned to another (a keyed value's key array) copies both
// handles and takes locks of its own when the source is locked (AnimOrChore's assignment), so
// each key gives back exactly the locks it took.
template <>
struct AnimatedValueTraits<AnimOrChore>
    : AnimatedValueTraitsBase<AnimOrChore, AnimatedValueTraits<AnimOrChore>> {
    static void Interpolate(const AnimOrChore& a, const AnimOrChore& b, float u, AnimOrChore& out) {
        out = u >= 0.5f ? b : a;
    }
    static void Curve(const AnimOrChore&, const AnimOrChore& p1, const AnimOrChore& p2, const AnimOrChore&,
                      float u, AnimOrChore& out) {
        out = u >= 0.5f ? p2 : p1;
    }
    static void KnotRate(const AnimOrChore&, const AnimOrChore&, float, float, AnimOrChore& out) {
        out.Clear();
    }
    static void CurveRate(const AnimOrChore&, const AnimOrChore& p1, const AnimOrChore&, const AnimOrChore&,
                          float, AnimOrChore& out) {
        out = p1;
    }
};
