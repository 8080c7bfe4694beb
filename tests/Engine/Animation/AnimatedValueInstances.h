// The animated-value templates of the animation tests are compiled once for the test program:
// the Instantiation*Test.cpp files instantiate every member, the key array and the description
// of each value class (so rarely used members still compile), and every other file only
// declares those instantiations, so that it does not compile the members, arrays and
// descriptions of a dozen value classes again.
//
// A file that uses these classes includes this header before it uses them (the test support
// header does).
#pragma once

#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleValue.h"
#include "Meta/PropertySets/PropertySet.h"

// Holds back implicit instantiation, so a file that calls these templates emits plain external
// references and the linker must find the bodies. That works only while some linked source file
// has the matching definition without extern; a line added here alone compiles and then fails at
// link time when the type is used. A keyed value type takes three entries (class, key array,
// description) and a constant one two (class, description): float has all five, Vector3 only the
// first three. The class definitions themselves are still instantiated wherever a complete type is
// needed, so the value type headers above stay necessary.
extern template class KeyframedValue<float>;
// Also serves the blend-graph grids: SetKeys<int32_t> fills a BlendGridLookup1, and the stored map
// type spells its innermost level KeyframedValue<int>.
extern template class KeyframedValue<int32_t>;
// Matching is by type, not by width: where uint64_t is unsigned long, a value of unsigned long
// long is a different class that this line does not cover.
extern template class KeyframedValue<uint64_t>;
extern template class KeyframedValue<bool>;
extern template class KeyframedValue<Symbol>;
extern template class KeyframedValue<String>;
extern template class KeyframedValue<ScriptEnum>;
extern template class KeyframedValue<Vector2>;
extern template class KeyframedValue<Vector3>;
extern template class KeyframedValue<Vector4>;
extern template class KeyframedValue<Color>;
extern template class KeyframedValue<Polar>;
extern template class KeyframedValue<Quaternion>;
extern template class KeyframedValue<Transform>;
extern template class KeyframedValue<LocationInfo>;
extern template class KeyframedValue<PhonemeKey>;
// The integer argument makes three unrelated types, so each needs its own line in every group.
extern template class KeyframedValue<SoundEventName<0>>;
extern template class KeyframedValue<SoundEventName<1>>;
extern template class KeyframedValue<SoundEventName<2>>;
extern template class KeyframedValue<CompressedPathInfoKey>;
extern template class KeyframedValue<K4PositionSample>;
extern template class KeyframedValue<K4NormalSample>;
extern template class KeyframedValue<Handle<PropertySet>>;
// Covers 16 of the 23 value types keyed above. Vector2, Vector3, Polar, Quaternion,
// SoundEventName<0>, SoundEventName<2> and K4NormalSample have no entry, so a file that uses their
// single form instantiates it itself in the usual way.
extern template class SingleValue<float>;
extern template class SingleValue<int32_t>;
extern template class SingleValue<uint64_t>;
extern template class SingleValue<bool>;
extern template class SingleValue<Symbol>;
extern template class SingleValue<String>;
extern template class SingleValue<ScriptEnum>;
extern template class SingleValue<Vector4>;
extern template class SingleValue<Color>;
extern template class SingleValue<Transform>;
extern template class SingleValue<LocationInfo>;
extern template class SingleValue<PhonemeKey>;
extern template class SingleValue<SoundEventName<1>>;
extern template class SingleValue<CompressedPathInfoKey>;
extern template class SingleValue<K4PositionSample>;
extern template class SingleValue<Handle<PropertySet>>;

// The key arrays of the keyframed values.
extern template class DCArray<KeyframedValue<float>::Sample>;
// Instantiating KeyframedValue<T> covers its own members and its nested Sample, but not the
// members of other templates it uses, so the arrays need entries of their own. Without them
// SetKeys, which clears, pushes to and measures mSamples, would compile the array code again in
// each file that calls it. Naming ::Sample needs the complete KeyframedValue<T>, so the value type
// must be fully defined by this point.
extern template class DCArray<KeyframedValue<int32_t>::Sample>;
extern template class DCArray<KeyframedValue<uint64_t>::Sample>;
extern template class DCArray<KeyframedValue<bool>::Sample>;
extern template class DCArray<KeyframedValue<Symbol>::Sample>;
extern template class DCArray<KeyframedValue<String>::Sample>;
extern template class DCArray<KeyframedValue<ScriptEnum>::Sample>;
extern template class DCArray<KeyframedValue<Vector2>::Sample>;
extern template class DCArray<KeyframedValue<Vector3>::Sample>;
extern template class DCArray<KeyframedValue<Vector4>::Sample>;
extern template class DCArray<KeyframedValue<Color>::Sample>;
extern template class DCArray<KeyframedValue<Polar>::Sample>;
extern template class DCArray<KeyframedValue<Quaternion>::Sample>;
extern template class DCArray<KeyframedValue<Transform>::Sample>;
extern template class DCArray<KeyframedValue<LocationInfo>::Sample>;
extern template class DCArray<KeyframedValue<PhonemeKey>::Sample>;
extern template class DCArray<KeyframedValue<SoundEventName<0>>::Sample>;
extern template class DCArray<KeyframedValue<SoundEventName<1>>::Sample>;
extern template class DCArray<KeyframedValue<SoundEventName<2>>::Sample>;
extern template class DCArray<KeyframedValue<CompressedPathInfoKey>::Sample>;
extern template class DCArray<KeyframedValue<K4PositionSample>::Sample>;
extern template class DCArray<KeyframedValue<K4NormalSample>::Sample>;
// The key record is registered under the same nested spelling: the registration test expects
// KeyframedValue<Handle<PropertySet>>::Sample as name 19, which is 4 * 4 + 3, the fourth name of
// row 4 counted from 0.
extern template class DCArray<KeyframedValue<Handle<PropertySet>>::Sample>;

// The descriptions of the value classes.
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<float>>();
// These are free function templates, so the class entries above do not reach them. The grid map
// descriptions are not in the list: a test that asks for the BlendGridLookup3 one instantiates
// that function itself.
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<int32_t>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<uint64_t>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<bool>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Symbol>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<String>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<ScriptEnum>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector2>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector3>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector4>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Color>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Polar>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Quaternion>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Transform>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<LocationInfo>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<PhonemeKey>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<0>>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<1>>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<2>>>();
// Registry names can differ from the C++ spelling: the registration test lists this value type as
// CompressedPathBlockingValue::CompressedPathInfoKey, in name 89 (4 * 22 + 1, the compressed class
// of the last row).
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<CompressedPathInfoKey>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<K4PositionSample>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<K4NormalSample>>();
extern template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>();
// Keep this group in step with the SingleValue classes above; a type listed there but not here
// still builds, but its description function is compiled in every file that asks for it.
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<float>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<int32_t>>();
// Looked up by name, this class is SingleValue<unsigned__int64>, name 70 in the registration test:
// 4 * 17 + 2, the single class of row 17 counted from 0.
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<uint64_t>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<bool>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<Symbol>>();
// The fuzz replay passes a SingleValue<String> as void* with class index 18, so the compiler
// cannot check that the description chosen by that index is this one.
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<String>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<ScriptEnum>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<Vector4>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<Color>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<Transform>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<LocationInfo>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<PhonemeKey>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<SoundEventName<1>>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<CompressedPathInfoKey>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<K4PositionSample>>();
extern template MetaClassDescription* GetMetaClassDescription<SingleValue<Handle<PropertySet>>>();
