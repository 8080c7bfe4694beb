// Registered type names composed by TypeName<T>, checked against the names the data stores:
// every container type registered at start-up, and the shapes the descriptions use (nested
// types, integer arguments, pointers to const, named orderings). The containers and element
// types are empty stand-ins here; only their template structure and names matter.
#include "Meta/Reflection/TypeName.h"

#include "Core/Hash/Crc64.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MetaNameStandIns {

// An empty body is enough because no test creates an object of these classes: a case only passes a
// type such as DCArray<bool> as a template argument to GetTypeName.
template <typename T>
class DCArray {};
template <typename T>
class List {};
// The default ordering is part of the type, so it must show up in the composed name even where a
// case leaves it out: Map<int, int> is expected as "Map<int,int,less<int>>", with the std:: prefix
// gone. Changing this default would change the expected text of every case that relies on it.
template <typename K, typename V, typename Compare = std::less<K>>
class Map {};
// As with Map, the default ordering is spelled out, and at each level of nesting:
// Set<FileName<SoundEventBankDummy>> repeats the whole element name inside its less<...>.
template <typename T, typename Compare = std::less<T>>
class Set {};
template <typename T>
class Handle {};
template <typename T>
class HandleLock {};
template <typename T>
class FileName {};
template <typename T>
class KeyframedValue {};
// There is no default allocator, so a case has to name both arguments, and both appear in the
// result.
template <typename T, typename Allocator>
class K4VertexBufferSample {};
// An integer argument is written in decimal after the element type, so SArray<unsigned char, 32>
// is expected as "SArray<unsignedchar,32>".
template <typename T, int N>
class SArray {};
template <typename T, int N>
class LinkedList {};
template <int N>
class BitSetBase {};
// The parameter is a signed int and the cases use a negative one: SoundEventName<-2> must keep its
// minus sign.
template <int N>
class SoundEventName {};
// The outer class is itself a template here, so the nested entry's name has to carry the outer
// argument. For N = 15 the expected text is "ParticleBucketImpl<15>::ParticleEntry".
template <int N>
struct ParticleBucketImpl {
    struct ParticleEntry {
        // Inside the template, the bare name ParticleBucketImpl means the current instantiation,
        // so no argument list is written here.
        ENGINE_NESTED_TYPE_NAME(ParticleBucketImpl, ParticleEntry);
    };
};
struct Skeleton {
    struct Entry {
        ENGINE_NESTED_TYPE_NAME(Skeleton, Entry);
    };
};
// A class derived from a nested one has its own name, not the nested one's.
struct DerivedEntry : Skeleton::Entry {};

struct Color {};
struct PropertySet {};
struct SoundEventBankDummy {};
struct HandleBase {};
struct AnimOrChore {};
struct AudioData {};
struct SoundData {};
struct Chore {};
struct D3DMesh {};
struct Rules {};
struct Scene {
    struct AgentInfo {
        ENGINE_NESTED_TYPE_NAME(Scene, AgentInfo);
    };
};
struct K4Texture {};
struct ParticlePropConnect {};
struct K4MeshPropertyEntry {};
struct K4ToonGradientRegion {};
struct Vector2 {};
struct Vector3 {};
struct DlgObjID {};
// An ordering used as Map's third argument. Given explicitly, it replaces less<...> altogether:
// the expected name is "Map<DlgObjID,int,DlgObjIDLess>", with no less in it.
struct DlgObjIDLess {};
struct LanguageResource {};
struct ChorecorderParameters {};
struct StyleGuideRef {};
struct LanguageResLocal {};
struct WalkPath {};
struct LanguageRes {};
struct SoundBankWaveMapEntry {};
struct StringCompareCaseInsensitive {};
struct ResourceAddress {};
struct ActingResource {};
struct K4NormalSampleData {};
struct K4HeapAllocator {};
// This class and DlgNodeInstanceParallel both nest an ElemInstanceData, so only the outer part of
// the name keeps the two array names, and hence their hashes, apart.
struct DlgNodeInstanceSequence {
    struct ElemInstanceData {
        ENGINE_NESTED_TYPE_NAME(DlgNodeInstanceSequence, ElemInstanceData);
    };
};
struct DlgNodeInstanceParallel {
    struct ElemInstanceData {
        ENGINE_NESTED_TYPE_NAME(DlgNodeInstanceParallel, ElemInstanceData);
    };
};
struct Procedural_LookAt {
    struct Constraint {
        ENGINE_NESTED_TYPE_NAME(Procedural_LookAt, Constraint);
    };
};
struct PreloadPackage {
    struct RuntimeDataDialog {
        ENGINE_NESTED_TYPE_NAME(PreloadPackage, RuntimeDataDialog);
        struct DialogResourceInfo {
            // Only the directly enclosing class is passed, although the type sits two levels deep.
            // The expected name is still "PreloadPackage::RuntimeDataDialog::DialogResourceInfo",
            // so the outermost part has to come from the name of RuntimeDataDialog itself.
            ENGINE_NESTED_TYPE_NAME(RuntimeDataDialog, DialogResourceInfo);
        };
    };
    struct ResourceKey {
        ENGINE_NESTED_TYPE_NAME(PreloadPackage, ResourceKey);
    };
    struct ResourceSeenTimes {
        ENGINE_NESTED_TYPE_NAME(PreloadPackage, ResourceSeenTimes);
    };
};
struct PhonemeTable {
    struct PhonemeEntry {
        ENGINE_NESTED_TYPE_NAME(PhonemeTable, PhonemeEntry);
    };
};
struct Font {
    struct GlyphInfo {
        ENGINE_NESTED_TYPE_NAME(Font, GlyphInfo);
    };
};
struct FootSteps {
    struct FootstepBank {
        ENGINE_NESTED_TYPE_NAME(FootSteps, FootstepBank);
    };
};
// Differs from FootSteps in the case of one letter as well as in the digit. Symbol hashes fold
// case, so it is the digit that gives the two FootstepBank names different hashes.
struct Footsteps2 {
    struct FootstepBank {
        ENGINE_NESTED_TYPE_NAME(Footsteps2, FootstepBank);
    };
};
struct SoundFootsteps {
    // An enum cannot hold the nested-name macro as the classes above do, so its full name is
    // registered from outside, by STAND_IN(SoundFootsteps::EnumMaterial).
    enum EnumMaterial { eMaterial_Default };
};
namespace Localization {
// The enclosing namespace is part of the expected name, "Localization::Language", while the
// MetaNameStandIns namespace around it must not appear.
enum Language { Language_English };
}

} // namespace MetaNameStandIns

// Kind is pasted to _AS and Name is turned into text, so the first use below becomes
// ENGINE_TEMPLATE_TYPE_NAME_AS(MetaNameStandIns::DCArray, "DCArray"). The type is looked up with
// its namespace, but the registered text leaves the namespace out, which is what lets the composed
// names match the expected ones.
#define STAND_IN_TEMPLATE(Kind, Name) Kind##_AS(MetaNameStandIns::Name, #Name)
// The macro kind follows the template's parameter list. This one serves templates that take only
// types, whether one (DCArray), two (Set, K4VertexBufferSample) or three (Map).
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, DCArray);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, List);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, Map);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, Set);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, Handle);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, HandleLock);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, FileName);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, KeyframedValue);
STAND_IN_TEMPLATE(ENGINE_TEMPLATE_TYPE_NAME, K4VertexBufferSample);
// Templates taking a type and then an int need a kind of their own, because a template parameter
// that stands for types cannot accept an integer argument.
STAND_IN_TEMPLATE(ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME, SArray);
STAND_IN_TEMPLATE(ENGINE_TYPE_VALUE_TEMPLATE_TYPE_NAME, LinkedList);
// The kind for templates whose single parameter is an int.
STAND_IN_TEMPLATE(ENGINE_VALUE_TEMPLATE_TYPE_NAME, BitSetBase);
STAND_IN_TEMPLATE(ENGINE_VALUE_TEMPLATE_TYPE_NAME, SoundEventName);
STAND_IN_TEMPLATE(ENGINE_VALUE_TEMPLATE_TYPE_NAME, ParticleBucketImpl);

// Name may be qualified, since the whole argument is turned into text:
// STAND_IN(Localization::Language) registers "Localization::Language". A class added to the cases
// needs a line here, unless it names itself through ENGINE_NESTED_TYPE_NAME.
#define STAND_IN(Name) ENGINE_TYPE_NAME_AS(MetaNameStandIns::Name, #Name)
STAND_IN(Skeleton);
// DerivedEntry inherits the members of Skeleton::Entry, including what the nested-name macro
// declares there. This registration gives it a name of its own, and the Shapes test expects
// "DerivedEntry" rather than "Skeleton::Entry".
STAND_IN(DerivedEntry);
STAND_IN(Color);
STAND_IN(PropertySet);
STAND_IN(SoundEventBankDummy);
STAND_IN(HandleBase);
STAND_IN(AnimOrChore);
STAND_IN(AudioData);
STAND_IN(SoundData);
STAND_IN(Chore);
STAND_IN(D3DMesh);
STAND_IN(Rules);
STAND_IN(Scene);
STAND_IN(K4Texture);
STAND_IN(ParticlePropConnect);
STAND_IN(K4MeshPropertyEntry);
STAND_IN(K4ToonGradientRegion);
STAND_IN(Vector2);
STAND_IN(Vector3);
STAND_IN(DlgObjID);
STAND_IN(DlgObjIDLess);
STAND_IN(LanguageResource);
STAND_IN(ChorecorderParameters);
STAND_IN(StyleGuideRef);
STAND_IN(LanguageResLocal);
STAND_IN(WalkPath);
STAND_IN(LanguageRes);
STAND_IN(SoundBankWaveMapEntry);
STAND_IN(StringCompareCaseInsensitive);
STAND_IN(ResourceAddress);
STAND_IN(ActingResource);
STAND_IN(K4NormalSampleData);
STAND_IN(K4HeapAllocator);
STAND_IN(DlgNodeInstanceSequence);
STAND_IN(DlgNodeInstanceParallel);
STAND_IN(Procedural_LookAt);
STAND_IN(PreloadPackage);
STAND_IN(PhonemeTable);
STAND_IN(Font);
STAND_IN(FootSteps);
STAND_IN(Footsteps2);
STAND_IN(SoundFootsteps::EnumMaterial);
STAND_IN(Localization::Language);

// The cases live beside the stand-ins, so that their names win over the engine's own
// templates of the same names wherever both are visible.
namespace MetaNameStandIns {

// One row of a table: the name GetTypeName gave and the literal it must equal. Neither pointer is
// owned, and the rows of kContainerNames are filled in when that table is initialised and read
// later by the tests, so the composed text has to stay valid after GetTypeName returns.
struct NameCase {
    const char* mpComposed;
    const char* mpExpected;
};

// The type comes last and is variadic because the preprocessor splits arguments at commas that are
// not inside parentheses, and angle brackets do not protect them. Map<int, int> arrives as two
// pieces, and __VA_ARGS__ puts them back together with the comma between them.
#define NAME_CASE(Expected, ...)                                                                             \
    NameCase {                                                                                               \
        GetTypeName<__VA_ARGS__>(), Expected                                                                 \
    }

// The start-up container registrations in order (repeated rows included).
const NameCase kContainerNames[] = {
    NAME_CASE("DCArray<bool>", DCArray<bool>),
    NAME_CASE("DCArray<Color>", DCArray<Color>),
    NAME_CASE("DCArray<DCArray<PropertySet>>", DCArray<DCArray<PropertySet>>),
    NAME_CASE("DCArray<DCArray<String>>", DCArray<DCArray<String>>),
    NAME_CASE("DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
              DCArray<DlgNodeInstanceSequence::ElemInstanceData>),
    NAME_CASE("DCArray<DlgNodeInstanceParallel::ElemInstanceData>",
              DCArray<DlgNodeInstanceParallel::ElemInstanceData>),
    NAME_CASE("DCArray<float>", DCArray<float>),
    NAME_CASE("DCArray<FileName<SoundEventBankDummy>>", DCArray<FileName<SoundEventBankDummy>>),
    NAME_CASE("DCArray<HandleBase>", DCArray<HandleBase>),
    NAME_CASE("DCArray<Handle<AnimOrChore>>", DCArray<Handle<AnimOrChore>>),
    NAME_CASE("DCArray<Handle<AudioData>>", DCArray<Handle<AudioData>>),
    NAME_CASE("DCArray<Handle<SoundData>>", DCArray<Handle<SoundData>>),
    NAME_CASE("DCArray<Handle<Chore>>", DCArray<Handle<Chore>>),
    NAME_CASE("DCArray<Handle<D3DMesh>>", DCArray<Handle<D3DMesh>>),
    NAME_CASE("DCArray<Handle<PropertySet>>", DCArray<Handle<PropertySet>>),
    NAME_CASE("DCArray<Handle<Rules>>", DCArray<Handle<Rules>>),
    NAME_CASE("DCArray<Handle<Scene>>", DCArray<Handle<Scene>>),
    NAME_CASE("DCArray<Handle<K4Texture>>", DCArray<Handle<K4Texture>>),
    NAME_CASE("DCArray<HandleLock<Scene>>", DCArray<HandleLock<Scene>>),
    NAME_CASE("DCArray<Map<String,String,less<String>>>", DCArray<Map<String, String>>),
    NAME_CASE("DCArray<int>", DCArray<int>),
    NAME_CASE("DCArray<ParticlePropConnect>", DCArray<ParticlePropConnect>),
    NAME_CASE("DCArray<Procedural_LookAt::Constraint>", DCArray<Procedural_LookAt::Constraint>),
    NAME_CASE("DCArray<PropertySet>", DCArray<PropertySet>),
    NAME_CASE("DCArray<String>", DCArray<String>),
    NAME_CASE("DCArray<Symbol>", DCArray<Symbol>),
    NAME_CASE("DCArray<K4MeshPropertyEntry>", DCArray<K4MeshPropertyEntry>),
    NAME_CASE("DCArray<K4ToonGradientRegion>", DCArray<K4ToonGradientRegion>),
    NAME_CASE("DCArray<unsignedchar>", DCArray<unsigned char>),
    NAME_CASE("DCArray<Vector2>", DCArray<Vector2>),
    NAME_CASE("DCArray<Vector3>", DCArray<Vector3>),
    NAME_CASE("DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>",
              DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>),
    NAME_CASE("DCArray<K4MeshPropertyEntry>", DCArray<K4MeshPropertyEntry>),
    NAME_CASE("List<bool>", List<bool>),
    NAME_CASE("List<Color>", List<Color>),
    NAME_CASE("List<DCArray<String>>", List<DCArray<String>>),
    NAME_CASE("List<List<Symbol>>", List<List<Symbol>>),
    NAME_CASE("List<float>", List<float>),
    NAME_CASE("List<Handle<AnimOrChore>>", List<Handle<AnimOrChore>>),
    NAME_CASE("List<Handle<AudioData>>", List<Handle<AudioData>>),
    NAME_CASE("List<Handle<SoundData>>", List<Handle<SoundData>>),
    NAME_CASE("List<Handle<Chore>>", List<Handle<Chore>>),
    NAME_CASE("List<Handle<D3DMesh>>", List<Handle<D3DMesh>>),
    NAME_CASE("List<Handle<PropertySet>>", List<Handle<PropertySet>>),
    NAME_CASE("List<Handle<Rules>>", List<Handle<Rules>>),
    NAME_CASE("List<Handle<Scene>>", List<Handle<Scene>>),
    NAME_CASE("List<Handle<K4Texture>>", List<Handle<K4Texture>>),
    NAME_CASE("List<HandleLock<Scene>>", List<HandleLock<Scene>>),
    NAME_CASE("List<List<PropertySet>>", List<List<PropertySet>>),
    NAME_CASE("List<Map<String,String,less<String>>>", List<Map<String, String>>),
    NAME_CASE("List<int>", List<int>),
    NAME_CASE("List<PropertySet>", List<PropertySet>),
    NAME_CASE("List<String>", List<String>),
    NAME_CASE("List<K4ToonGradientRegion>", List<K4ToonGradientRegion>),
    NAME_CASE("List<unsignedint>", List<unsigned int>),
    NAME_CASE("List<Vector3>", List<Vector3>),
    NAME_CASE("Map<String,DCArray<unsignedchar>,less<String>>", Map<String, DCArray<unsigned char>>),
    NAME_CASE("Map<DlgObjID,int,DlgObjIDLess>", Map<DlgObjID, int, DlgObjIDLess>),
    NAME_CASE("Map<int,DCArray<unsignedint>,less<int>>", Map<int, DCArray<unsigned int>>),
    NAME_CASE("Map<int,int,less<int>>", Map<int, int>),
    NAME_CASE("Map<int,LanguageResource,less<int>>", Map<int, LanguageResource>),
    NAME_CASE("Map<int,String,less<int>>", Map<int, String>),
    NAME_CASE("Map<int,Symbol,less<int>>", Map<int, Symbol>),
    NAME_CASE("Map<int,String,less<int>>", Map<int, String>),
    NAME_CASE("Map<int,unsignedint,less<int>>", Map<int, unsigned int>),
    NAME_CASE("Map<int,PropertySet,less<int>>", Map<int, PropertySet>),
    NAME_CASE("Map<MetaClassDescriptionconst*__ptr64,int,less<MetaClassDescriptionconst*__ptr64>>",
              Map<const MetaClassDescription*, int>),
    NAME_CASE("Map<String,AnimOrChore,less<String>>", Map<String, AnimOrChore>),
    NAME_CASE("Map<String,bool,less<String>>", Map<String, bool>),
    NAME_CASE("Map<String,float,less<String>>", Map<String, float>),
    NAME_CASE("Map<String,int,less<String>>", Map<String, int>),
    NAME_CASE("Map<String,ChorecorderParameters,less<String>>", Map<String, ChorecorderParameters>),
    NAME_CASE("Map<String,Map<String,DCArray<String>,less<String>>,less<String>>",
              Map<String, Map<String, DCArray<String>>>),
    NAME_CASE("Map<String,PhonemeTable::PhonemeEntry,less<String>>", Map<String, PhonemeTable::PhonemeEntry>),
    NAME_CASE("Map<String,PropertySet,less<String>>", Map<String, PropertySet>),
    NAME_CASE("Map<String,Set<String,less<String>>,less<String>>", Map<String, Set<String>>),
    NAME_CASE("Map<String,Set<Symbol,less<Symbol>>,less<String>>", Map<String, Set<Symbol>>),
    NAME_CASE("Map<String,String,less<String>>", Map<String, String>),
    NAME_CASE("Map<String,StyleGuideRef,less<String>>", Map<String, StyleGuideRef>),
    NAME_CASE("Map<Symbol,bool,less<Symbol>>", Map<Symbol, bool>),
    NAME_CASE("Map<Symbol,DCArray<LanguageResLocal>,less<Symbol>>", Map<Symbol, DCArray<LanguageResLocal>>),
    NAME_CASE("Map<Symbol,int,less<Symbol>>", Map<Symbol, int>),
    NAME_CASE("Map<Symbol,Localization::Language,less<Symbol>>", Map<Symbol, Localization::Language>),
    NAME_CASE("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", Map<Symbol, PhonemeTable::PhonemeEntry>),
    NAME_CASE("Map<Symbol,PropertySet,less<Symbol>>", Map<Symbol, PropertySet>),
    NAME_CASE("Map<Symbol,Symbol,less<Symbol>>", Map<Symbol, Symbol>),
    NAME_CASE("Map<Symbol,String,less<Symbol>>", Map<Symbol, String>),
    NAME_CASE("Map<String,DCArray<String>,less<String>>", Map<String, DCArray<String>>),
    NAME_CASE("Map<String,Vector3,less<String>>", Map<String, Vector3>),
    NAME_CASE("Map<String,PropertySet,less<String>>", Map<String, PropertySet>),
    NAME_CASE("Map<String,Handle<PropertySet>,less<String>>", Map<String, Handle<PropertySet>>),
    NAME_CASE(
        "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
        Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>),
    NAME_CASE("Map<Symbol,FootSteps::FootstepBank,less<Symbol>>", Map<Symbol, FootSteps::FootstepBank>),
    NAME_CASE("Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>", Map<Symbol, Footsteps2::FootstepBank>),
    NAME_CASE("Map<Symbol,WalkPath,less<Symbol>>", Map<Symbol, WalkPath>),
    NAME_CASE("Map<unsignedlong,LanguageRes,less<unsignedlong>>", Map<ULong32, LanguageRes>),
    NAME_CASE("Map<unsignedlong,Font::GlyphInfo,less<unsignedlong>>", Map<ULong32, Font::GlyphInfo>),
    NAME_CASE("Map<unsignedint,Set<Symbol,less<Symbol>>,less<unsignedint>>", Map<unsigned int, Set<Symbol>>),
    NAME_CASE("Map<Symbol,SoundBankWaveMapEntry,less<Symbol>>", Map<Symbol, SoundBankWaveMapEntry>),
    NAME_CASE("Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::"
              "ResourceKey>>",
              Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>),
    NAME_CASE("Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>",
              Map<Symbol, PreloadPackage::ResourceSeenTimes>),
    NAME_CASE("Map<String,ChorecorderParameters,less<String>>", Map<String, ChorecorderParameters>),
    NAME_CASE("Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>", Map<Symbol, Map<Symbol, int>>),
    NAME_CASE("Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>",
              Map<Symbol, Map<Symbol, Set<Symbol>>>),
    NAME_CASE("Map<String,Set<Symbol,less<Symbol>>,less<String>>", Map<String, Set<Symbol>>),
    NAME_CASE("Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
              Map<String, Set<Symbol>, StringCompareCaseInsensitive>),
    NAME_CASE("Set<Symbol,less<Symbol>>", Set<Symbol>),
    NAME_CASE("Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>",
              Set<FileName<SoundEventBankDummy>>),
    NAME_CASE("Set<int,less<int>>", Set<int>),
    NAME_CASE("Set<String,less<String>>", Set<String>),
    NAME_CASE("Set<Symbol,less<Symbol>>", Set<Symbol>),
    NAME_CASE("Set<Color,less<Color>>", Set<Color>),
};
// Adding or removing a row stops the build until this count is changed. The count of distinct
// names in the test below has to be kept in step with it: 112 rows, of which six repeat an earlier
// one, leave 106.
static_assert(sizeof(kContainerNames) / sizeof(kContainerNames[0]) == 112,
              "every start-up registration call");

// Checks each row and, in the same pass, counts the distinct expected names, so that a row copied
// by mistake over another one is noticed even though its own two strings agree.
TEST(TypeName, StartupContainerNamesAndHashes) {
    int distinct = 0;
    for (size_t i = 0; i < sizeof(kContainerNames) / sizeof(kContainerNames[0]); ++i) {
        const NameCase& c = kContainerNames[i];
        // The text comparison is the stricter of the two checks, as a Symbol ignores the case of A
        // to Z. Rows are reported counting from 1, in table order.
        EXPECT_STREQ(c.mpComposed, c.mpExpected) << "row " << i + 1;
        EXPECT_EQ(Symbol(c.mpComposed), Symbol(c.mpExpected)) << "row " << i + 1;
        bool seen = false;
        // Only earlier rows are searched, so the first of several equal names is counted and the
        // later ones are not. For example, the second "Set<Symbol,less<Symbol>>" finds the first
        // and adds 0. The strings are compared by content, because equal literals need not share
        // an address.
        for (size_t j = 0; j < i; ++j) {
            seen = seen || std::strcmp(kContainerNames[j].mpExpected, c.mpExpected) == 0;
        }
        distinct += seen ? 0 : 1;
    }
    // The six repeats are DCArray<K4MeshPropertyEntry>, Set<Symbol>, and the maps from int to
    // String, String to PropertySet, String to ChorecorderParameters, and String to Set<Symbol>
    // with the default ordering.
    EXPECT_EQ(distinct, 106);
}

// The hash by the bitwise definition (ECMA-182, most significant bit first, A-Z folded).
uint64_t ReferenceSymbolHash(const char* text) {
    // Starts from zero and is returned without a final inversion, so an empty text hashes to 0.
    uint64_t crc = 0;
    for (; *text != 0; ++text) {
        uint8_t byte = static_cast<uint8_t>(*text);
        // Only the 26 ASCII capitals are folded; digits, punctuation and bytes above 0x7F go in
        // unchanged. 'S' (0x53) becomes 's' (0x73).
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<uint8_t>(byte - 'A' + 'a');
        }
        // The byte enters at the top of the 64-bit register, in bits 56 to 63, because the
        // register is shifted left and its highest bit is consumed first.
        crc ^= static_cast<uint64_t>(byte) << 56;
        for (int bit = 0; bit < 8; ++bit) {
            // The top bit is tested before the shift discards it, and when it was set the
            // polynomial is mixed in. Starting from zero, a byte of 0x01 sits at bit 56, takes
            // seven plain shifts to reach bit 63, and on the eighth step drops out and leaves
            // 0x42F0E1EBA9EA3693.
            crc = (crc & (1ull << 63)) != 0 ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
        }
    }
    return crc;
}

// The start-up test compares one Symbol with another, which would still pass if both were hashed
// wrongly in the same way. Here the expected value is worked out separately by
// ReferenceSymbolHash, without going through Symbol.
TEST(TypeName, HashesMatchTheBitwiseDefinition) {
    // The three names cover a nested template, a defaulted ordering with its commas, and the
    // pointer spelling with '*' and underscores, all with capitals that have to be folded.
    for (const char* name : {GetTypeName<DCArray<String>>(), GetTypeName<Map<String, String>>(),
                             GetTypeName<Map<const MetaClassDescription*, int>>()}) {
        EXPECT_EQ(Symbol(name).GetCRC(), ReferenceSymbolHash(name)) << name;
    }
}

// Covers forms that the start-up list lacks or holds only inside a container, such as a bare
// nested type, integer arguments and plain built-in types.
TEST(TypeName, Shapes) {
    // In pointer names a const belonging to the pointee stands before the '*', and one belonging
    // to the pointer comes after __ptr64: const char* gives "charconst*__ptr64", int* const gives
    // "int*__ptr64const". Built-in types have fixed spellings whatever the compiler calls them, so
    // uint64_t must give "unsigned__int64" and ULong32 "unsignedlong". The two maps from Symbol to
    // ResourceAddress differ only in their ordering and must not share a name.
    const NameCase cases[] = {
        NAME_CASE("Skeleton::Entry", Skeleton::Entry),
        NAME_CASE("DerivedEntry", DerivedEntry),
        NAME_CASE("SArray<int,3>", SArray<int, 3>),
        NAME_CASE("SArray<unsignedchar,32>", SArray<unsigned char, 32>),
        NAME_CASE("ParticleBucketImpl<15>::ParticleEntry", ParticleBucketImpl<15>::ParticleEntry),
        NAME_CASE("BitSetBase<9>", BitSetBase<9>),
        NAME_CASE("SoundEventName<-2>", SoundEventName<-2>),
        NAME_CASE("LinkedList<Scene::AgentInfo,0>", LinkedList<Scene::AgentInfo, 0>),
        NAME_CASE("charconst*__ptr64", const char*),
        NAME_CASE("void*__ptr64", void*),
        NAME_CASE("int*__ptr64const", int* const),
        NAME_CASE("Set<void*__ptr64,less<void*__ptr64>>", Set<void*>),
        NAME_CASE("DCArray<ActingResource*__ptr64>", DCArray<ActingResource*>),
        NAME_CASE("Map<Symbol,ResourceAddress,Symbol::CompareCRC>",
                  Map<Symbol, ResourceAddress, Symbol::CompareCRC>),
        NAME_CASE("Map<Symbol,ResourceAddress,less<Symbol>>", Map<Symbol, ResourceAddress>),
        NAME_CASE("KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>",
                  KeyframedValue<K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>>),
        NAME_CASE("unsignedint", unsigned int),
        NAME_CASE("unsigned__int64", uint64_t),
        NAME_CASE("__int64", int64_t),
        NAME_CASE("long", Long32),
        NAME_CASE("unsignedlong", ULong32),
        NAME_CASE("unsignedshort", unsigned short),
        NAME_CASE("signedchar", signed char),
    };
    // No row number is added here, as a failed EXPECT_STREQ prints both strings and the expected
    // one identifies the case.
    for (const NameCase& c : cases) {
        EXPECT_STREQ(c.mpComposed, c.mpExpected);
    }
}

// Composed names are already normalised: normalising changes nothing and gives the same hash.
TEST(TypeName, ComposedNamesAreNormalised) {
    // The normalised text is compared with the stored literal rather than with the composed name,
    // so a row fails both when normalising alters a correct name and when the composed name was
    // wrong and normalising did not repair it.
    for (const NameCase& c : kContainerNames) {
        EXPECT_EQ(MetaClassDescription::NormalizeTypeName(c.mpComposed), c.mpExpected);
    }
}

} // namespace MetaNameStandIns

#undef NAME_CASE
#undef STAND_IN
#undef STAND_IN_TEMPLATE
