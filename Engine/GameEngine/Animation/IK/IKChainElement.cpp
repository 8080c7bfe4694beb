#include "GameEngine/Animation/IK/IKChainElement.h"

#include "Core/Diagnostics/Check.h"

namespace {

// The most elements a solver's chain holds (ParticleIKSkeleton::kChainElementCount): a longer
// child list has a cycle.
constexpr int kMostChainElements = 7;

} // namespace

void IKChainElement::Validate() const {
    ENGINE_VALIDATE_CHECK(mpParent != this && mpNextSibling != this && mpLinked != this,
                          "a chain element links to itself");
    int children = 0;
    for (const IKChainElement* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        ENGINE_VALIDATE_CHECK(child->mpParent == this, "a chain element's child names it as its parent");
        ENGINE_VALIDATE_CHECK(++children <= kMostChainElements, "a chain element's child list ends");
    }
}
