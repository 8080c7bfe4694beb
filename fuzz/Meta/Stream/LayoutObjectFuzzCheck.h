// The checks the layout-object fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a set of layout (".vers") files and the serialized file of one object
// (OlderLayoutFuzz.h gives the form and the checks). The object is a Node of the classes below
// (nested members, an array of them, values with and without blocks) or, when the form byte's
// high bit is set, a PropertySet (a ".prop" file), whose values may be of any class the
// property-set start-up registers. Layout records may name any of those classes and the Link
// classes, so they can chain them wide and deep; the read must stay within the members its
// bytes allow.
//
// Handles in the input resolve to nothing unless the caller made a handle-object cache, so no
// other resource is loaded.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/OlderLayoutFuzz.h"

#include <cstddef>
#include <cstdint>

namespace layout_object_fuzz {

// The form byte's bit that selects a PropertySet as the object.
inline constexpr uint8_t kPropertySetObject = 0x80;

struct Leaf {
    int32_t mValue = 0;
    String mName;
    bool mbFlag = false;
    static void DescribeMeta(MetaClassBuilder<Leaf>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Leaf::mValue>("mValue")
            .Member<&Leaf::mName>("mName")
            .Member<&Leaf::mbFlag>("mbFlag");
    }
};

struct Node {
    int32_t mCount = 0;
    Leaf mLeaf;
    DCArray<Leaf> mLeaves;
    Symbol mId;
    float mScale = 1.0f;
    String mBare;
    static void DescribeMeta(MetaClassBuilder<Node>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Node::mCount>("mCount")
            .Member<&Node::mLeaf>("mLeaf")
            .Member<&Node::mLeaves>("mLeaves")
            .Member<&Node::mId>("mId")
            .Member<&Node::mScale>("mScale")
            .Member<&Node::mBare>("mBare", MetaMemberFlag_NoBlock);
    }
};

// Classes that only layouts use: each gives records one more class to chain.
template <int N>
struct Link {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Link>& meta) {
        meta.DefaultObjectFunctions().template Member<&Link::mValue>("mValue");
    }
};
inline constexpr int kLinkClasses = 4;

// Registers the classes above (the property-set start-up registers the rest).
inline void RegisterClasses() {
    PropertySetDescriptions::RegisterPropertySetTypes();
    GetMetaClassDescription<Node>();
    GetMetaClassDescription<Link<0>>();
    GetMetaClassDescription<Link<1>>();
    GetMetaClassDescription<Link<2>>();
    GetMetaClassDescription<Link<3>>();
}

} // namespace layout_object_fuzz

ENGINE_TYPE_NAME_AS(layout_object_fuzz::Leaf, "LayoutFuzzLeaf");
ENGINE_TYPE_NAME_AS(layout_object_fuzz::Node, "LayoutFuzzNode");
ENGINE_TYPE_NAME_AS(layout_object_fuzz::Link<0>, "LayoutFuzzLink0");
ENGINE_TYPE_NAME_AS(layout_object_fuzz::Link<1>, "LayoutFuzzLink1");
ENGINE_TYPE_NAME_AS(layout_object_fuzz::Link<2>, "LayoutFuzzLink2");
ENGINE_TYPE_NAME_AS(layout_object_fuzz::Link<3>, "LayoutFuzzLink3");

// Null when the reader behaved; otherwise what went wrong.
inline const char* LayoutObjectFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    layout_object_fuzz::RegisterClasses();
    const older_layout_fuzz::Input input = older_layout_fuzz::Split(data, size);
    older_layout_fuzz::LoadLayouts(input);
    const char* failure =
        (input.mForm & layout_object_fuzz::kPropertySetObject) != 0
            ? older_layout_fuzz::CheckObject<PropertySet>(input, GetMetaClassDescription<PropertySet>())
            : older_layout_fuzz::CheckObject<layout_object_fuzz::Node>(
                  input, GetMetaClassDescription<layout_object_fuzz::Node>());
    SerializedVersionInfo::ShutdownDatabase();
    return failure;
}
