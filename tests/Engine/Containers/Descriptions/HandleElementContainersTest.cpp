// Containers whose elements are resource handles: reached through the container interface
// and their descriptions, and round-tripped through the serialization stream, where each
// handle is the 64-bit name symbol of its resource.
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using handle_test::TestResource;

namespace handle_element_containers_test {

using namespace MetaSerializeTestSupport;

using ResourceHandle = Handle<TestResource>;

class HandleElementContainersTest : public handle_test::CacheFixture {
protected:
    // Adds the handles of the names through the untyped interface, at the end.
    static void AddThroughInterface(ContainerInterface& container, std::initializer_list<const char*> names) {
        MetaClassDescription* element = container.GetContainerDataClassDescription();
        ASSERT_EQ(element, GetMetaClassDescription<ResourceHandle>());
        for (const char* name : names) {
            const ResourceHandle handle(name);
            ASSERT_TRUE(container.AddElement(container.GetNumberOfElements(), nullptr, &handle, element));
        }
    }

    // Writes the container through its description and reads the bytes into a fresh one.
    template <typename C>
    void RoundTrip(C& source, C& target, ByteVector& file) {
        MetaClassDescription* description = GetMetaClassDescription<C>();
        const WriteResult written = Write(&source, description);
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        const ReadResult read = Read(written.mFile, &target, description);
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(Write(&target, description).mFile, written.mFile) << "rewritten byte for byte";
        file = written.mFile;
    }
};

TEST_F(HandleElementContainersTest, ArraysAndListsOfHandles) {
    ByteVector expected;
    PutU32(expected, 3);
    for (const char* name : {"a.testres", "b.testres", "a.testres"}) {
        PutU64(expected, Symbol(name).GetCRC());
    }

    DCArray<ResourceHandle> array;
    AddThroughInterface(array, {"a.testres", "b.testres", "a.testres"});
    ASSERT_EQ(array.GetNumberOfElements(), 3);
    // Two handles of one name share one cache record.
    EXPECT_EQ(*static_cast<ResourceHandle*>(array.GetElement(0)),
              *static_cast<ResourceHandle*>(array.GetElement(2)));
    EXPECT_FALSE(*static_cast<ResourceHandle*>(array.GetElement(0)) ==
                 *static_cast<ResourceHandle*>(array.GetElement(1)));
    DCArray<ResourceHandle> arrayCopy;
    ByteVector file;
    RoundTrip(array, arrayCopy, file);
    EXPECT_EQ(Section1(file), expected);
    ASSERT_EQ(arrayCopy.GetNumberOfElements(), 3);
    EXPECT_EQ(*static_cast<ResourceHandle*>(arrayCopy.GetElement(1)),
              *static_cast<ResourceHandle*>(array.GetElement(1)));

    List<ResourceHandle> list;
    AddThroughInterface(list, {"a.testres", "b.testres", "a.testres"});
    List<ResourceHandle> listCopy;
    RoundTrip(list, listCopy, file);
    EXPECT_EQ(Section1(file), expected);
    EXPECT_EQ(listCopy.GetNumberOfElements(), 3);

    // Removing through the interface releases the element's reference.
    array.RemoveElement(0);
    array.RemoveElement(0);
    EXPECT_EQ(array.GetNumberOfElements(), 1);
    EXPECT_TRUE(array.RemoveElement(5)); // past the end: the last element
    EXPECT_EQ(array.GetNumberOfElements(), 0);
}

TEST_F(HandleElementContainersTest, MapOfHandles) {
    Map<Symbol, ResourceHandle> map;
    map[Symbol("first")] = ResourceHandle("a.testres");
    map[Symbol("second")] = ResourceHandle("b.testres");
    Map<Symbol, ResourceHandle> copy;
    ByteVector file;
    RoundTrip(map, copy, file);
    ASSERT_EQ(copy.GetNumberOfElements(), 2);
    EXPECT_EQ(copy[Symbol("second")], ResourceHandle("b.testres"));
}

// A set of handles orders by the hash of the resource name, the empty handle as hash 0: the
// empty handle comes first and is held once, and two handles of one name are one element.
TEST_F(HandleElementContainersTest, SetOfHandlesOrdersByNameHash) {
    Set<ResourceHandle> handles;
    const char* const names[] = {"a.testres", "b.testres", "c.testres"};
    for (const char* name : names) {
        ASSERT_TRUE(handles.insert(ResourceHandle(name)).second) << name;
    }
    ASSERT_TRUE(handles.insert(ResourceHandle()).second);
    EXPECT_FALSE(handles.insert(ResourceHandle()).second) << "a second empty handle";
    EXPECT_FALSE(handles.insert(ResourceHandle("b.testres")).second) << "the same name again";
    ASSERT_EQ(handles.size(), 4u);

    auto at = handles.begin();
    EXPECT_TRUE(at->IsEmpty()) << "the empty handle first";
    std::vector<uint64_t> hashes;
    for (++at; at != handles.end(); ++at) {
        hashes.push_back(at->GetObjectName()->GetCRC());
    }
    std::vector<uint64_t> expected;
    for (const char* name : names) {
        expected.push_back(Symbol(name).GetCRC());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hashes, expected) << "by hash as unsigned 64-bit numbers, not by text";
}

} // namespace handle_element_containers_test
