/*
 * Keeps elements in ascending key order in a red-black tree whose leaves and root both link to one
 * head node. Elements are copied, compared and destroyed through the function table, so this code
 * handles them by address. Inserting runs a descent to find the place, builds the element in a
 * fresh block, then links and recolours; erasing unlinks first and destroys last. Both must keep
 * the head's three links and the count in step with the nodes, since lookups, index walks and
 * iteration start from them. CheckInvariants re-derives all of this from the links.
 */
#include "Containers/Templates/MapTree.h"

#include <stdexcept>

namespace {

// Also valid on the head, which is black, so callers can test a missing child without a null
// check.
bool IsRed(const MapTreeNodeBase* node) {
    return node->mColor == kMapTreeRed;
}

// Returns node itself when it has no left child. The walk ends on the is-nil byte, so it needs no
// access to the tree.
MapTreeNodeBase* Leftmost(MapTreeNodeBase* node) {
    while (node->mpLeft->mbIsNil == 0) {
        node = node->mpLeft;
    }
    return node;
}

MapTreeNodeBase* Rightmost(MapTreeNodeBase* node) {
    while (node->mpRight->mbIsNil == 0) {
        node = node->mpRight;
    }
    return node;
}

} // namespace

MapTreeNodeBase* MapTree::AllocateHead(const MapTreeOps& ops) {
    MapTreeNodeBase* head = ops.mpAllocateNode();
    if (head == nullptr) {
        throw std::bad_alloc();
    }
    // With the links naming the head itself, the root, smallest and largest of an empty tree all
    // read as is-nil, and descents end before their first step.
    head->mpLeft = head;
    head->mpParent = head;
    head->mpRight = head;
    head->mColor = kMapTreeBlack;
    head->mbIsNil = 1;
    return head;
}

MapTree::MapTree(const MapTreeOps& ops) : mpOps(&ops), mpHead(AllocateHead(ops)) {}

MapTree::MapTree(const MapTree& source) : mpOps(source.mpOps), mpHead(AllocateHead(*source.mpOps)) {
    try {
        CopyTreeFrom(source);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the head is
        // returned here. CopyTreeFrom has already erased any copied nodes.
        mpOps->mpFreeNode(mpHead);
        throw;
    }
}

// The new head is the only allocation and comes before the exchange, so a failure leaves source
// untouched.
MapTree::MapTree(MapTree&& source) : mpOps(source.mpOps), mpHead(AllocateHead(*source.mpOps)) {
    std::swap(mpHead, source.mpHead);
    std::swap(mCount, source.mCount);
}

MapTree& MapTree::operator=(const MapTree& source) {
    if (this != &source) {
        // Clear keeps the head, so the copy can hang its nodes from it. The table is not assigned:
        // both trees must hold the same element type.
        Clear();
        CopyTreeFrom(source);
    }
    return *this;
}

MapTree& MapTree::operator=(MapTree&& source) noexcept {
    if (this != &source) {
        Clear();
        // Whole heads are exchanged, not just roots, because the leaves of each tree link to their
        // own head. Moving only the root would leave those links naming the wrong one.
        std::swap(mpHead, source.mpHead);
        std::swap(mCount, source.mCount);
    }
    return *this;
}

MapTree::~MapTree() {
    // The head must outlive this call: the erasing walk reads its is-nil byte to know where each
    // branch ends.
    EraseSubtree(mpHead->mpParent);
    mpOps->mpFreeNode(mpHead);
}

// Only forgets the nodes. Call it once they have been erased, or their blocks are lost.
void MapTree::ResetHead() {
    mpHead->mpLeft = mpHead;
    mpHead->mpParent = mpHead;
    mpHead->mpRight = mpHead;
    mCount = 0;
}

void MapTree::EraseSubtree(MapTreeNodeBase* node) {
    // Recursion only to the right: the depth is bounded by the tree's height.
    while (node->mbIsNil == 0) {
        EraseSubtree(node->mpRight);
        // Read before the block is freed, since the link lives inside it.
        MapTreeNodeBase* left = node->mpLeft;
        mpOps->mpDestroyElement(ElementOf(node));
        mpOps->mpFreeNode(node);
        node = left;
    }
}

void MapTree::Clear() {
    EraseSubtree(mpHead->mpParent);
    ResetHead();
}

void MapTree::CopyTreeFrom(const MapTree& source) {
    // Every node is linked into this tree as soon as its element is built, so an exception
    // part-way leaves a well-linked partial tree that EraseSubtree takes down.
    if (source.mCount == 0) {
        // The root of an empty source is its head, whose element was never built, so CopySubtree
        // must not be given it.
        return;
    }
    try {
        mpHead->mpParent = CopySubtree(source.mpHead->mpParent, source.mpHead, mpHead);
    } catch (...) {
        // Clear reaches the partial copy through the head's parent link, which CopySubtree sets
        // itself; the assignment above never happened if it threw.
        Clear();
        throw;
    }
    // The extremes and the count are set only after the whole copy succeeded. CopySubtree leaves
    // them alone.
    mpHead->mpLeft = Leftmost(mpHead->mpParent);
    mpHead->mpRight = Rightmost(mpHead->mpParent);
    mCount = source.mCount;
}

// Copies node first, then its left and right subtrees, so recursion goes as deep as the tree is
// high. Colours come across unchanged, which keeps the copy balanced without rotations.
MapTreeNodeBase* MapTree::CopySubtree(const MapTreeNodeBase* source, const MapTreeNodeBase* sourceHead,
                                      MapTreeNodeBase* parent) {
    MapTreeNodeBase* node = mpOps->mpAllocateNode();
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    try {
        mpOps->mpCopyElement(ElementOf(node), ElementOf(source));
    } catch (...) {
        // Nothing links to this block yet and its element was not built, so it is freed without a
        // destroy call.
        mpOps->mpFreeNode(node);
        throw;
    }
    node->mpLeft = mpHead;
    node->mpRight = mpHead;
    node->mpParent = parent;
    node->mColor = source->mColor;
    node->mbIsNil = 0;
    // Link before copying the children, so that a failure below finds this node in the tree.
    if (parent == mpHead) {
        // The side is read from the source node's place under its own parent. The root is handled
        // first because its parent is the head, whose left link means the smallest node, not a
        // child.
        mpHead->mpParent = node;
    } else if (source == source->mpParent->mpLeft) {
        parent->mpLeft = node;
    } else {
        parent->mpRight = node;
    }
    if (source->mpLeft != sourceHead) {
        CopySubtree(source->mpLeft, sourceHead, node);
    }
    if (source->mpRight != sourceHead) {
        CopySubtree(source->mpRight, sourceHead, node);
    }
    return node;
}

MapTreeNodeBase* MapTree::NodeAt(int64_t index) const {
    if (mCount == 0) {
        return mpHead;
    }
    if (index <= 0) {
        return mpHead->mpLeft;
    }
    const uint64_t position = static_cast<uint64_t>(index);
    if (position >= mCount) {
        return mpHead;
    }
    MapTreeNodeBase* node;
    // With 10 elements, index 5 takes 5 steps forward from the smallest, while index 7 takes 2
    // steps back from the largest (i = 9, then 8).
    if (position <= mCount / 2) {
        node = mpHead->mpLeft;
        for (uint64_t i = 0; i < position; ++i) {
            node = Next(node);
        }
    } else {
        node = mpHead->mpRight;
        for (uint64_t i = mCount - 1; i > position; --i) {
            node = Prev(node);
        }
    }
    return node;
}

// Descends to a leaf without stopping at an equal key, remembering the last node not ordered
// before key. With 20 over 10 and 30, key 25 goes right at 20, then left at 30: candidate 30,
// parent 30, left side. The position holds only until the tree next changes.
MapTree::Position MapTree::Locate(const void* key) const {
    MapTreeNodeBase* candidate = mpHead;
    MapTreeNodeBase* parent = mpHead;
    bool left = true;
    for (MapTreeNodeBase* node = mpHead->mpParent; node->mbIsNil == 0;) {
        parent = node;
        if (mpOps->mpKeyLess(mpOps->mpKeyOf(ElementOf(node)), key)) {
            left = false;
            node = node->mpRight;
        } else {
            left = true;
            candidate = node;
            node = node->mpLeft;
        }
    }
    Position position;
    // The candidate is known not to order before key; if key does not order before it either, the
    // two are equivalent. One extra comparison settles it.
    if (candidate != mpHead && !mpOps->mpKeyLess(key, mpOps->mpKeyOf(ElementOf(candidate)))) {
        position.mpFound = candidate;
    } else {
        position.mpParent = parent;
        position.mbLeft = left;
    }
    return position;
}

MapTreeNodeBase* MapTree::Find(const void* key) const {
    const Position position = Locate(key);
    return position.mpFound != nullptr ? position.mpFound : mpHead;
}

MapTreeNodeBase* MapTree::TakeNode() const {
    if (mCount >= GetMaxCount()) {
        throw std::length_error("map/set too long");
    }
    MapTreeNodeBase* node = mpOps->mpAllocateNode();
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    return node;
}

std::pair<MapTreeNodeBase*, bool> MapTree::InsertCopy(const void* element) {
    const Position position = Locate(mpOps->mpKeyOf(element));
    if (position.mpFound != nullptr) {
        return {position.mpFound, false};
    }
    // The place found above is still good here, as neither taking a node nor building its element
    // alters the links.
    MapTreeNodeBase* node = TakeNode();
    try {
        mpOps->mpCopyElement(ElementOf(node), element);
    } catch (...) {
        ReturnNode(node);
        throw;
    }
    LinkNode(node, position.mpParent, position.mbLeft);
    return {node, true};
}

// Lifts the right child into node's place; that child must be an element node. In-order sequence
// is unchanged, so the head's extreme links stay right. Colours are left to the caller.
void MapTree::RotateLeft(MapTreeNodeBase* node) {
    MapTreeNodeBase* pivot = node->mpRight;
    node->mpRight = pivot->mpLeft;
    // The moved subtree may be empty, meaning the head. Writing its parent link would overwrite
    // the root.
    if (pivot->mpLeft->mbIsNil == 0) {
        pivot->mpLeft->mpParent = node;
    }
    pivot->mpParent = node->mpParent;
    // The root must be tested first: its parent is the head, whose left and right links are the
    // extremes. A root that is also the smallest node would otherwise pass for a left child.
    if (node == mpHead->mpParent) {
        mpHead->mpParent = pivot;
    } else if (node == node->mpParent->mpLeft) {
        node->mpParent->mpLeft = pivot;
    } else {
        node->mpParent->mpRight = pivot;
    }
    pivot->mpLeft = node;
    node->mpParent = pivot;
}

// Mirror of RotateLeft: the left child must be an element node.
void MapTree::RotateRight(MapTreeNodeBase* node) {
    MapTreeNodeBase* pivot = node->mpLeft;
    node->mpLeft = pivot->mpRight;
    if (pivot->mpRight->mbIsNil == 0) {
        pivot->mpRight->mpParent = node;
    }
    pivot->mpParent = node->mpParent;
    if (node == mpHead->mpParent) {
        mpHead->mpParent = pivot;
    } else if (node == node->mpParent->mpRight) {
        node->mpParent->mpRight = pivot;
    } else {
        node->mpParent->mpLeft = pivot;
    }
    pivot->mpRight = node;
    node->mpParent = pivot;
}

void MapTree::LinkNode(MapTreeNodeBase* node, MapTreeNodeBase* parent, bool left) {
    node->mpLeft = mpHead;
    node->mpRight = mpHead;
    node->mpParent = parent;
    node->mColor = kMapTreeRed;
    node->mbIsNil = 0;
    // Counted before rebalancing, which cannot fail: it only changes links and colours.
    ++mCount;
    if (parent == mpHead) {
        mpHead->mpParent = node;
        mpHead->mpLeft = node;
        mpHead->mpRight = node;
    } else if (left) {
        parent->mpLeft = node;
        // A new node is the smallest only when it hangs to the left of the old smallest; the
        // largest works the same way on the right.
        if (parent == mpHead->mpLeft) {
            mpHead->mpLeft = node;
        }
    } else {
        parent->mpRight = node;
        if (parent == mpHead->mpRight) {
            mpHead->mpRight = node;
        }
    }

    // Rebalance. The root's parent is the head, which is black, so the loop stops at the root.
    MapTreeNodeBase* current = node;
    while (IsRed(current->mpParent)) {
        MapTreeNodeBase* up = current->mpParent;
        // A red parent is never the root, so the grandparent is an element node, not the head.
        MapTreeNodeBase* grand = up->mpParent;
        if (up == grand->mpLeft) {
            MapTreeNodeBase* uncle = grand->mpRight;
            // Red uncle: pushing the grandparent's black down to both children keeps path counts
            // equal, but a red grandparent may now clash with its own parent, so the loop resumes
            // there.
            if (IsRed(uncle)) {
                up->mColor = kMapTreeBlack;
                uncle->mColor = kMapTreeBlack;
                grand->mColor = kMapTreeRed;
                current = grand;
            } else {
                // An inner grandchild is first turned into an outer one. Inserting 30, 10, 20:
                // rotating at 10 puts 20 above it, then the rotation at 30 makes 20 the root.
                if (current == up->mpRight) {
                    current = up;
                    RotateLeft(current);
                    up = current->mpParent;
                }
                up->mColor = kMapTreeBlack;
                grand->mColor = kMapTreeRed;
                RotateRight(grand);
            }
        } else {
            MapTreeNodeBase* uncle = grand->mpLeft;
            if (IsRed(uncle)) {
                up->mColor = kMapTreeBlack;
                uncle->mColor = kMapTreeBlack;
                grand->mColor = kMapTreeRed;
                current = grand;
            } else {
                if (current == up->mpLeft) {
                    current = up;
                    RotateRight(current);
                    up = current->mpParent;
                }
                up->mColor = kMapTreeBlack;
                grand->mColor = kMapTreeRed;
                // Inserting 10, 20, 30 ends here: 20 turns black, 10 red, and the rotation leaves
                // 20 over red 10 and 30. The parent is now black, so the loop stops.
                RotateLeft(grand);
            }
        }
    }
    // Recolouring can turn the root red. Blackening it adds one black node to all paths alike.
    mpHead->mpParent->mColor = kMapTreeBlack;
}

void MapTree::Erase(MapTreeNodeBase* node) {
    // removed: the node that leaves its place (node itself, or its successor when node has two
    // children); fixup: the node that takes removed's place (possibly the head, standing for an
    // empty leaf), with its parent kept apart because the head's parent link is the root.
    MapTreeNodeBase* removed = node;
    MapTreeNodeBase* fixup;
    if (node->mpLeft->mbIsNil != 0) {
        fixup = node->mpRight;
    } else if (node->mpRight->mbIsNil != 0) {
        fixup = node->mpLeft;
    } else {
        // The successor has no left child, so it can be lifted out by putting its right subtree in
        // its place.
        removed = Leftmost(node->mpRight);
        fixup = removed->mpRight;
    }

    MapTreeNodeBase* fixupParent;
    if (removed == node) {
        fixupParent = node->mpParent;
        if (fixup->mbIsNil == 0) {
            fixup->mpParent = fixupParent;
        }
        if (mpHead->mpParent == node) {
            mpHead->mpParent = fixup;
        } else if (fixupParent->mpLeft == node) {
            fixupParent->mpLeft = fixup;
        } else {
            fixupParent->mpRight = fixup;
        }
        if (mpHead->mpLeft == node) {
            // The smallest node has no left child, so the next smallest is in its right subtree
            // or, if that is empty, its parent. Erasing the last node makes this the head again. A
            // node with two children is never an extreme, so the other branch skips this.
            mpHead->mpLeft = fixup->mbIsNil != 0 ? fixupParent : Leftmost(fixup);
        }
        if (mpHead->mpRight == node) {
            mpHead->mpRight = fixup->mbIsNil != 0 ? fixupParent : Rightmost(fixup);
        }
    } else {
        // The successor takes node's place, children and colour; node keeps the colour that
        // left the tree.
        node->mpLeft->mpParent = removed;
        removed->mpLeft = node->mpLeft;
        if (removed == node->mpRight) {
            // The successor hangs directly under node: it keeps its own right subtree and becomes
            // the parent of the gap.
            fixupParent = removed;
        } else {
            fixupParent = removed->mpParent;
            if (fixup->mbIsNil == 0) {
                fixup->mpParent = fixupParent;
            }
            fixupParent->mpLeft = fixup;
            removed->mpRight = node->mpRight;
            node->mpRight->mpParent = removed;
        }
        if (mpHead->mpParent == node) {
            mpHead->mpParent = removed;
        } else if (node->mpParent->mpLeft == node) {
            node->mpParent->mpLeft = removed;
        } else {
            node->mpParent->mpRight = removed;
        }
        removed->mpParent = node->mpParent;
        std::swap(removed->mColor, node->mColor);
    }

    // Losing a red node changes no black count. Losing a black one leaves paths through fixup one
    // black short; a red fixup or the root settles that by turning black, otherwise the loop
    // repairs it.
    if (node->mColor == kMapTreeBlack) {
        while (fixup != mpHead->mpParent && fixup->mColor == kMapTreeBlack) {
            if (fixup == fixupParent->mpLeft) {
                // The sibling is an element node: its side has one black more than fixup's, which
                // an empty leaf could not supply. So its child links can be read, and it can be
                // coloured without touching the head.
                MapTreeNodeBase* sibling = fixupParent->mpRight;
                // Rotating a red sibling up brings one of its black children beside fixup, leaving
                // only the black-sibling cases below.
                if (IsRed(sibling)) {
                    sibling->mColor = kMapTreeBlack;
                    fixupParent->mColor = kMapTreeRed;
                    RotateLeft(fixupParent);
                    sibling = fixupParent->mpRight;
                }
                if (!IsRed(sibling->mpLeft) && !IsRed(sibling->mpRight)) {
                    // Reddening the sibling makes both sides equally short, so the shortage moves
                    // up to the parent.
                    sibling->mColor = kMapTreeRed;
                    fixup = fixupParent;
                    fixupParent = fixup->mpParent;
                } else {
                    // Only the near child is red: this rotation moves the red to the far side,
                    // where the final rotation needs it.
                    if (!IsRed(sibling->mpRight)) {
                        sibling->mpLeft->mColor = kMapTreeBlack;
                        sibling->mColor = kMapTreeRed;
                        RotateRight(sibling);
                        sibling = fixupParent->mpRight;
                    }
                    // The sibling takes over the parent's colour and the parent becomes an extra
                    // black above fixup, so the shortage is gone and nothing higher changes.
                    sibling->mColor = fixupParent->mColor;
                    fixupParent->mColor = kMapTreeBlack;
                    sibling->mpRight->mColor = kMapTreeBlack;
                    RotateLeft(fixupParent);
                    break;
                }
            } else {
                // Mirror of the branch above, with left and right exchanged.
                MapTreeNodeBase* sibling = fixupParent->mpLeft;
                if (IsRed(sibling)) {
                    sibling->mColor = kMapTreeBlack;
                    fixupParent->mColor = kMapTreeRed;
                    RotateRight(fixupParent);
                    sibling = fixupParent->mpLeft;
                }
                if (!IsRed(sibling->mpLeft) && !IsRed(sibling->mpRight)) {
                    sibling->mColor = kMapTreeRed;
                    fixup = fixupParent;
                    fixupParent = fixup->mpParent;
                } else {
                    if (!IsRed(sibling->mpLeft)) {
                        sibling->mpRight->mColor = kMapTreeBlack;
                        sibling->mColor = kMapTreeRed;
                        RotateLeft(sibling);
                        sibling = fixupParent->mpLeft;
                    }
                    sibling->mColor = fixupParent->mColor;
                    fixupParent->mColor = kMapTreeBlack;
                    sibling->mpLeft->mColor = kMapTreeBlack;
                    RotateRight(fixupParent);
                    break;
                }
            }
        }
        // The head may stand here for an empty leaf; it is black already.
        fixup->mColor = kMapTreeBlack;
    }

    // The tree is consistent again before the element's destructor runs.
    --mCount;
    mpOps->mpDestroyElement(ElementOf(node));
    mpOps->mpFreeNode(node);
}

MapTreeNodeBase* MapTree::EraseRange(MapTreeNodeBase* first, MapTreeNodeBase* last) {
    // Erasing the whole tree skips the rebalancing that single erases would do.
    if (first == mpHead->mpLeft && last == mpHead) {
        Clear();
        return mpHead;
    }
    while (first != last) {
        // Taken before first is freed. Erase relinks nodes instead of moving elements, so next
        // stays valid even when it takes first's place. last must be reachable from first, as the
        // loop stops nowhere else.
        MapTreeNodeBase* next = Next(first);
        Erase(first);
        first = next;
    }
    return last;
}

namespace {

// The black height of the subtree under node (the head counts as a black leaf of height 1), or
// -1 when a rule is broken below. counted receives the number of element nodes.
int64_t CheckSubtree(const MapTreeNodeBase* node, const MapTreeNodeBase* head, uint64_t& counted) {
    if (node == head) {
        return 1;
    }
    if (node->mbIsNil != 0 || (node->mColor != kMapTreeRed && node->mColor != kMapTreeBlack)) {
        return -1;
    }
    if (node->mpLeft != head && node->mpLeft->mpParent != node) {
        return -1;
    }
    if (node->mpRight != head && node->mpRight->mpParent != node) {
        return -1;
    }
    if (IsRed(node) && (IsRed(node->mpLeft) || IsRed(node->mpRight))) {
        return -1;
    }
    // Adds to counted, so the caller starts it at zero.
    ++counted;
    const int64_t left = CheckSubtree(node->mpLeft, head, counted);
    const int64_t right = CheckSubtree(node->mpRight, head, counted);
    // A failure on the right is caught as well: -1 cannot equal a left height that is not
    // negative.
    if (left < 0 || left != right) {
        return -1;
    }
    // A black leaf gives 1 + 1 = 2 and a red leaf gives 1, so two red leaves under a black root
    // give 2.
    return left + (IsRed(node) ? 0 : 1);
}

} // namespace

bool MapTree::CheckInvariants() const {
    const MapTreeNodeBase* head = mpHead;
    if (head->mbIsNil == 0 || head->mColor != kMapTreeBlack) {
        return false;
    }
    const MapTreeNodeBase* root = head->mpParent;
    if (root == head) {
        return mCount == 0 && head->mpLeft == head && head->mpRight == head;
    }
    if (root->mColor != kMapTreeBlack || root->mpParent != head) {
        return false;
    }
    uint64_t counted = 0;
    if (CheckSubtree(root, head, counted) < 0 || counted != mCount) {
        return false;
    }
    // Compared only after the links below the root have passed, since these walks rely on them.
    if (head->mpLeft != Leftmost(const_cast<MapTreeNodeBase*>(root)) ||
        head->mpRight != Rightmost(const_cast<MapTreeNodeBase*>(root))) {
        return false;
    }
    // Strictly ascending keys in order, walking forwards.
    uint64_t walked = 0;
    const MapTreeNodeBase* previous = nullptr;
    for (const MapTreeNodeBase* node = head->mpLeft; node != head; node = Next(node)) {
        if (previous != nullptr &&
            !mpOps->mpKeyLess(mpOps->mpKeyOf(ElementOf(previous)), mpOps->mpKeyOf(ElementOf(node)))) {
            return false;
        }
        previous = node;
        // Bounds the walk by the count, so it ends even if the links lead in a circle.
        if (++walked > mCount) {
            return false;
        }
    }
    return walked == mCount;
}
