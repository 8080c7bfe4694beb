// The storage of a material instance that one render object owns alone (a decal's, a post
// material's): the instance's parameter group lies in one allocation of the object's and its two
// constant sections in one buffer of the object's, each section on a 64-word boundary.
//
// Invariant: after GiveOwnedMaterialStorage the instance's group and sections point into what the
// object holds; what they pointed into before is retired with the last frame that drew the
// object, since frames still in flight link it.
//
// Threads: main thread.
#pragma once

#include "Core/Memory/BinaryBuffer.h"
#include "Core/Ptr.h"

#include <cstdint>

#include "Meta/Handles/Handle.h"

#include <memory>

class K4EffectParameterBuffer;
class K4MaterialInstance;
class PropertySet;
class RenderObjectInterface;

// Makes instance on first use (owned by owner, whose properties are ownerProperties, over
// material) and binds it to material's variant 1 of domain at the current quality. The instance
// when it is bound and has compiled data; null otherwise.
K4MaterialInstance* SetUpOwnedMaterialInstance(std::unique_ptr<K4MaterialInstance>& instance,
                                               RenderObjectInterface* owner,
                                               const Handle<PropertySet>& ownerProperties,
                                               const Handle<PropertySet>& material, int32_t domain);

// Lays out the sections of instance's bound variant (which must have compiled data) in a new
// buffer (none when they are empty or too large for one), puts a new parameter group in storage
// and binds the sections the group takes. lastDrawnFrame stamps what is replaced.
void GiveOwnedMaterialStorage(K4MaterialInstance& instance, BinaryBuffer& storage,
                              Ptr<K4EffectParameterBuffer>& buffer, uint32_t lastDrawnFrame);
