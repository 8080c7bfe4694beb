/*
 * Keeps the single hook table in a function-local static, so it is constructed by the first call,
 * even one made during static initialisation.
 */
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"

IKSkeletonHooks& IKSkeletonHooks::Get() {
    static IKSkeletonHooks sHooks;
    return sHooks;
}
