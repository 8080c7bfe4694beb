// Assigning a container from a container that lives inside one of its own elements (a tree
// node taking over a child's children): the source is read whole before any old element is
// destroyed, for copies and moves alike.
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ArrayTreeNode {
    int32_t mValue = 0;
    DCArray<ArrayTreeNode> mChildren;

    static void DescribeMeta(MetaClassBuilder<ArrayTreeNode>& meta) { meta.DefaultObjectFunctions(); }
};

struct ListTreeNode {
    int32_t mValue = 0;
    List<ListTreeNode> mChildren;

    static void DescribeMeta(MetaClassBuilder<ListTreeNode>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace

ENGINE_TYPE_NAME(ArrayTreeNode);
ENGINE_TYPE_NAME(ListTreeNode);

namespace container_aliasing_test {

void Append(DCArray<ArrayTreeNode>& children, const ArrayTreeNode& node) {
    children.Push(node);
}
void Append(List<ListTreeNode>& children, const ListTreeNode& node) {
    children.PushBack(node);
}

// A root of two children, the first with three grandchildren 10, 11, 12.
template <typename Node>
Node MakeTree() {
    Node root;
    for (int32_t child = 0; child < 2; ++child) {
        Node node;
        node.mValue = child;
        if (child == 0) {
            for (int32_t grandchild = 10; grandchild < 13; ++grandchild) {
                Node leaf;
                leaf.mValue = grandchild;
                Append(node.mChildren, leaf);
            }
        }
        Append(root.mChildren, node);
    }
    return root;
}

template <typename Container>
std::vector<int32_t> ValuesOf(const Container& container) {
    std::vector<int32_t> values;
    for (const auto& node : container) {
        values.push_back(node.mValue);
    }
    return values;
}

TEST(ContainerAliasing, ArrayCopyAssignedFromInsideOneOfItsElements) {
    ArrayTreeNode root = MakeTree<ArrayTreeNode>();
    root.mChildren = root.mChildren[0].mChildren;
    EXPECT_EQ(ValuesOf(root.mChildren), (std::vector<int32_t>{10, 11, 12}));
}

TEST(ContainerAliasing, ArrayMoveAssignedFromInsideOneOfItsElements) {
    ArrayTreeNode root = MakeTree<ArrayTreeNode>();
    root.mChildren = std::move(root.mChildren[0].mChildren);
    EXPECT_EQ(ValuesOf(root.mChildren), (std::vector<int32_t>{10, 11, 12}));
}

TEST(ContainerAliasing, ListCopyAndMoveAssignedFromInsideOneOfItsElements) {
    ListTreeNode copied = MakeTree<ListTreeNode>();
    copied.mChildren = copied.mChildren.Front().mChildren;
    EXPECT_EQ(ValuesOf(copied.mChildren), (std::vector<int32_t>{10, 11, 12}));

    ListTreeNode moved = MakeTree<ListTreeNode>();
    moved.mChildren = std::move(moved.mChildren.Front().mChildren);
    EXPECT_EQ(ValuesOf(moved.mChildren), (std::vector<int32_t>{10, 11, 12}));
}

} // namespace container_aliasing_test
