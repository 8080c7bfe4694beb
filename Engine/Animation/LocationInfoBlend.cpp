// Location blending in world space.
#include "Animation/LocationInfoBlend.h"

namespace {

// Resolves locations to world placements through the installed hook, blends them as plain
// transforms and stores the result relative to the node of one input, whose names it takes. The
// hook and the switch are shared by all calls, so changing either changes what later blends give.
// Rates follow the same path to world space but differ in how they are expressed at the end.
LocationInfoBlend::AttachmentResolver gResolver = nullptr;
bool gLocalInterpolation = false;

void CopyNames(const LocationInfo& from, LocationInfo& to) {
    // out may be the very location the names come from, and then there is nothing to copy.
    if (&from != &to) {
        to.mAttachmentAgent = from.mAttachmentAgent;
        to.mAttachmentNode = from.mAttachmentNode;
    }
}

// Stores world in out, relative to the node of names when that resolves.
void StoreRelativeTo(const LocationInfo& names, const Transform& world, LocationInfo& out) {
    Transform nodeWorld;
    Transform ignored;
    // Only the node transform is wanted here; the location's own world placement goes to ignored.
    const bool attached = LocationInfoBlend::GetWorldTransform(names, ignored, &nodeWorld);
    CopyNames(names, out);
    // With an unrotated node at (10, 0, 0), a world position of (12, 0, 0) is stored as (2, 0, 0),
    // which GetWorldTransform composes back to (12, 0, 0).
    out.mInitialLocalTransform = attached ? world.MakeRelativeTo(nodeWorld) : world;
}

Transform WorldOf(const LocationInfo& location) {
    Transform world;
    LocationInfoBlend::GetWorldTransform(location, world);
    return world;
}

} // namespace

namespace LocationInfoBlend {

void SetAttachmentResolver(AttachmentResolver resolver) {
    gResolver = resolver;
}

AttachmentResolver GetAttachmentResolver() {
    return gResolver;
}

void SetLocalInterpolation(bool on) {
    gLocalInterpolation = on;
}

bool IsLocalInterpolation() {
    return gLocalInterpolation;
}

bool GetWorldTransform(const LocationInfo& location, Transform& world, Transform* nodeWorld) {
    Transform node;
    // The null test comes first, so without a hook nothing is called and the local placement
    // serves as the world one.
    const bool attached =
        gResolver != nullptr && gResolver(location.mAttachmentAgent, location.mAttachmentNode, node);
    world = attached ? node.Compose(location.mInitialLocalTransform) : location.mInitialLocalTransform;
    if (nodeWorld != nullptr) {
        *nodeWorld = attached ? node : Transform();
    }
    return attached;
}

void Interpolate(const LocationInfo& a, const LocationInfo& b, float s, LocationInfo& out) {
    if (gLocalInterpolation) {
        if (a.mAttachmentAgent == b.mAttachmentAgent && a.mAttachmentNode == b.mAttachmentNode) {
            Transform blended;
            AnimatedValueTraits<Transform>::Interpolate(a.mInitialLocalTransform, b.mInitialLocalTransform, s,
                                                        blended);
            CopyNames(a, out);
            // Across different nodes the local placements share no frame, so one input is taken
            // whole: s = 0.49 gives a, s = 0.5 gives b. The address test skips copying a location
            // onto itself.
            out.mInitialLocalTransform = blended;
        } else if (&out != (s >= 0.5f ? &b : &a)) {
            out = s >= 0.5f ? b : a;
        }
        return;
    }
    Transform world;
    // Both placements are read before out is written, so out may be a or b.
    AnimatedValueTraits<Transform>::Interpolate(WorldOf(a), WorldOf(b), s, world);
    StoreRelativeTo(a, world, out);
}

void Curve(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2, const LocationInfo& p3,
           float u, LocationInfo& out) {
    if (gLocalInterpolation) {
        out = LocationInfo();
        return;
    }
    Transform world;
    AnimatedValueTraits<Transform>::Curve(WorldOf(p0), WorldOf(p1), WorldOf(p2), WorldOf(p3), u, world);
    StoreRelativeTo(p1, world, out);
}

void KnotRate(const LocationInfo& a, const LocationInfo& b, float recip, float u, LocationInfo& out) {
    Transform rate;
    // The switch is not consulted for rates: they come from world placements in both modes.
    AnimatedValueTraits<Transform>::KnotRate(WorldOf(a), WorldOf(b), recip, u, rate);
    CopyNames(b, out);
    out.mInitialLocalTransform = rate;
}

void CurveRate(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2, const LocationInfo& p3,
               float u, LocationInfo& out) {
    Transform rate;
    AnimatedValueTraits<Transform>::CurveRate(WorldOf(p0), WorldOf(p1), WorldOf(p2), WorldOf(p3), u, rate);
    Transform nodeWorld;
    Transform ignored;
    if (GetWorldTransform(p1, ignored, &nodeWorld)) {
        // A rate is a direction and not a position, so only the node's rotation is undone and its
        // translation plays no part. The rotation part of the rate stays as CurveRate gave it.
        rate.mTrans = Vector3::RotateByQuaternion(rate.mTrans, nodeWorld.mRot.Conjugate());
    }
    CopyNames(p1, out);
    out.mInitialLocalTransform = rate;
}

} // namespace LocationInfoBlend
