// AnimationValueInterfaceBase: every value that changes over time (keyframed, single and
// compressed values, script values, mixers, procedural values) is seen through it. A value has a
// channel name and a flag word whose top byte is its kind; a mixer asks it for its result at a
// time through ComputeValue, which writes a ComputedValue<T> of the value's type T.
//
// The output rule every value here follows (AnimatedValueTraits<T>::Store does the writing):
// the result is worked out, Refresh is called when the flags ask for it (eValueFlag_NeedsRefresh),
// then a value without eValueFlag_Additive writes mValue and the caller's contribution, and an
// additive value writes mAdditiveValue (scaled by a contribution below 0.99999 for floats,
// Vector3, rotations and transforms) and contribution 0. A value with nothing to give writes
// its type's empty value with contribution 0.
//
// The virtual operations are in the slot order animation code relies on; the base answers
// each with the "no such thing" value (no clone, an empty time range 10000 .. 0, no mixer, no
// keys). Values are destroyed through the virtual destructor.
//
// Threads: a value is evaluated and changed by one thread at a time (the animation update);
// evaluation changes nothing in the value unless a subclass's Refresh does.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class AnimationMixerBase;
class AnimationValueInterfaceBase;
class MetaStream;
class MixerHierarchyNode;
class PlaybackController;

// Values are owned by their animation or mixer; a Ptr to one counts nothing.
template <>
struct PtrTraits<AnimationValueInterfaceBase> : PtrHookNone<AnimationValueInterfaceBase> {};

// The serialization context of animated values: the stream and the caller's value-data block
// that values loading packed keys take memory from. The block's size travels with it, so that a
// value whose data claims more than the block holds gets null from Allocate and fails its read
// instead of writing past the block.
//
// Threads: used by the thread that loads the values.
struct AnimationValueSerializeContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpBuffer = nullptr;
    int32_t mBufferSize = 0;
    int32_t mBufferUsed = 0;

    // The next bytes bytes of the block; mBufferUsed advances by bytes rounded up to a multiple
    // of 4. Null, with nothing handed out, for a negative count or when the piece (rounded)
    // would pass the end of the block. A count of 0 gives the current position.
    void* Allocate(int32_t bytes);
    // Rounds mBufferUsed up to a multiple of 32, stopping at the block's end.
    void AlignTo32();
};

// The top byte of the flag word.
inline constexpr uint32_t kValueKindMask = 0xFF000000u;
inline constexpr int32_t kValueKindShift = 24;

class AnimationValueInterfaceBase {
public:
    // The bits of mFlags below the kind byte, one name per bit.
    enum : uint32_t {
        eValueFlag_Disabled = 0x1,                  // the value takes no part in mixing
        eValueFlag_Homogeneous = 0x200,             // per-bone data, left out of name collection
        eValueFlag_StyleValue = 0x1000,             // a value of an acting style
        eValueFlag_ForceWrite = 0x2000,             // written to its target even when unchanged
        eValueFlag_Owned = 0x4000,                  // owned by its mixer entry (pose, root, blocking)
        eValueFlag_NeedsRefresh = 0x8000,           // evaluation calls Refresh before it writes
        eValueFlag_Additive = 0x10000,              // results go to the additive part
        eValueFlag_Borrowed = 0x20000,              // its animation does not own it
        eValueFlag_SkipPausedControllers = 0x40000, // paused controllers give it nothing
        eValueFlag_MixMode1 = 0x80000,              // mixing-mode bits: values of one name with
        eValueFlag_MixMode2 = 0x100000,             // different modes go to separate mixers; mode 2
                                                    // also picks transient properties
        eValueFlag_SumContributions = 0x800000,     // contributions add instead of normalising
    };

    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;

    // --- Virtual operations, in slot order. ---
    virtual ~AnimationValueInterfaceBase();
    // A new heap copy of the value; null when the class is not cloned (or memory ran out).
    virtual AnimationValueInterfaceBase* Clone();
    // The first and last key times; 10000.0 and 0.0 in the base (an empty range).
    virtual float GetMinTime();
    virtual float GetMaxTime();
    // The value as a mixer or mixer-tree node, or null.
    virtual AnimationMixerBase* GetAnimationMixer();
    virtual MixerHierarchyNode* GetMixerHierarchyNode();
    // Inserts mName into names unless the value has eValueFlag_Homogeneous.
    virtual void MatchesMask(Set<Symbol>& names);
    // The description of the value type T.
    virtual MetaClassDescription* GetValueClassDescription() = 0;
    // Serializes the value through its own class description (its operation 74, or the
    // default member walk) with the context's stream; the operation's result.
    virtual int32_t SerializeSelf(AnimationValueSerializeContext& context);
    // Whether SerializeSelf also writes the value to a stream: false for the values that take
    // their keys from an animation's shared key data, which have no writer.
    virtual bool CanWriteSelf() const { return true; }
    // Brings pending state up to date before a result is written; nothing in the base.
    virtual void Refresh();
    // Writes the value at time into out, the ComputedValue<T> of the value's type, by the
    // output rule; contribution points at the caller's weight. controller is the playback
    // controller the value plays under (keyframed values do not read it; it may be null).
    virtual void ComputeValue(void* out, PlaybackController* controller, float time,
                              const float* contribution) = 0;
    // The rate of change at time, written the same way; nothing in the base.
    virtual void ComputeDerivativeValue(void* out, PlaybackController* controller, float time,
                                        const float* contribution);
    // Takes over value as a mixer input; the base drops it (the pointer ends null).
    virtual void AddMixerValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value);
    // Removes the inputs of controller; false in the base.
    virtual bool RemoveMixerValues(PlaybackController* controller);
    // Key queries; false, false and 0 keys in the base.
    virtual bool HasAtMostOneKey();
    virtual bool HasNoKeys();
    // For each key in order: its time into times[i], its tangent mode into modes[i] and a copy
    // of its value constructed into values[i] (raw storage of T); any array may be null.
    // Returns the key count.
    virtual int32_t GetKeyData(float* times, int32_t* modes, void* values);
    // True only for the look-at and point-of-interest blocking values.
    virtual bool IsLookAtBlocking();
    // The description of the value's own class, and the complete object it describes.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer();

    // --- Non-virtual. ---
    // Replaces the top byte of mFlags with the low byte of kind.
    void SetValueKind(uint32_t kind) {
        mFlags = (mFlags & ~kValueKindMask) | ((kind & 0xFFu) << kValueKindShift);
    }
    uint32_t GetValueKindByte() const { return mFlags >> kValueKindShift; }
    bool IsAdditive() const { return (mFlags & eValueFlag_Additive) != 0; }
    // A Transform-valued value at time, with no controller and full weight: its absolute
    // transform composed with its additive one (a value of another type writes a record of the
    // wrong size, so callers ask only Transform values).
    static Transform SampleTransform(AnimationValueInterfaceBase* value, float time);
    // Calls Refresh when the flags ask for it.
    void RefreshIfNeeded() {
        if ((mFlags & eValueFlag_NeedsRefresh) != 0) {
            Refresh();
        }
    }

    static void DescribeMeta(MetaClassBuilder<AnimationValueInterfaceBase>& meta);

    Symbol mName;
    uint32_t mFlags = 0;
};

ENGINE_TYPE_NAME(AnimationValueInterfaceBase);
