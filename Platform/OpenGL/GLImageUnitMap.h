// GLImageUnitMap: where the OpenGL device puts unordered-access texture slots. The effects'
// GLSL names an image by the slot its parameter owns (up to 127), while GL offers only
// GL_MAX_IMAGE_UNITS image units (8 at the least, 32 on Mesa's llvmpipe). A slot gets the next
// free unit the first time a shader declares it or the device binds it, and keeps it for the
// device's lifetime, so the shaders' rewritten bindings and the device's binds always agree
// whichever comes first.
//
// Invariant: units are handed out from 0 without gaps, each to one slot, never more than the
// unit count. Threads: shaders are made on the device's creation thread as well as on the draw
// thread; every call takes the map's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class GLImageUnitMap {
public:
    static constexpr uint32_t kSlots = 128;

    // The driver's unit count, read once the context is up (before any shader is made).
    void SetUnitCount(uint32_t units);

    // The unit of slot, handed out on first use; -1 for a slot past kSlots or when every unit
    // is taken by other slots.
    int32_t UnitOf(uint32_t slot);
    // The unit slot already holds, -1 when it holds none; hands out nothing (an unbind or a
    // buffer bind must not take one of the few units).
    int32_t FindUnit(uint32_t slot);

    // Replaces the binding of every image declaration of source ("layout(..., binding = S,
    // ...) ... uniform ... image... name;") by the unit of slot S. False, with the reason in
    // whyNot and source untouched, when a slot gets no unit.
    bool Rewrite(std::string& source, std::string& whyNot);

private:
    int32_t UnitOfLocked(uint32_t slot);

    std::mutex mLock;
    int16_t mUnits[kSlots] = {};
    bool mbAssigned[kSlots] = {};
    uint32_t mUnitCount = 0;
    uint32_t mUsed = 0;
};
