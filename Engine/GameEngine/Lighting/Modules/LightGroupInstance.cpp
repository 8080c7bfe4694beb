/*
 * Keeps the choice of lights for one drawable and carries it over from one selection to the next.
 * Update has the group rank its lights, gives up to four point lights a slot and turns the other
 * ranked lights into spherical-harmonic entries; lights that keep their place bring their hold
 * time and cached flag along. OnLightChanged marks the choice dirty and touches the entries
 * concerned but selects nothing itself. Instance and group refer to each other, so attaching and
 * detaching update both sides.
 */
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"

#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"

#include <algorithm>

namespace {

using SHLightEntry = LightGroupInstance::SHLightEntry;

// Leaves out untouched when the light is missing, so callers fill it with a new entry beforehand.
// The erase matters as much as the copy: Update treats what stays in the list as dropped lights.
bool TakeEntry(std::vector<SHLightEntry>& entries, const LightInstance* light, SHLightEntry& out) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->mpLight == light) {
            out = *it;
            entries.erase(it);
            return true;
        }
    }
    return false;
}

// Insertion sort of slots [first, end): at most four of them.
template <typename Less>
void SortSlots(LightGroupInstance::Slot* slots, int32_t first, int32_t end, Less less) {
    for (int32_t i = first + 1; i < end; ++i) {
        const LightGroupInstance::Slot moving = slots[i];
        int32_t j = i;
        while (j > first && less(moving, slots[j - 1])) {
            slots[j] = slots[j - 1];
            --j;
        }
        slots[j] = moving;
    }
}

constexpr MetaObjectFunctions InstanceFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<LightGroupInstance>::kTable;
    table.mpCopyConstruct = &ContainerElementPolicy<LightGroupInstance>::CopyConstructOne;
    return table;
}
constexpr MetaObjectFunctions kInstanceFunctions = InstanceFunctions();

} // namespace

void MetaClassFiller<LightGroupInstance>::Fill(MetaClassBuilder<LightGroupInstance>& meta) {
    // The table is a constant with static storage, so the pointer handed over stays valid.
    meta.ObjectFunctions(&kInstanceFunctions);
}

LightGroupInstance::~LightGroupInstance() {
    Detach();
}

void LightGroupInstance::AttachToGroup(LightGroup* group) {
    // Runs even if group is the current one: the instance is then unlinked before it is added
    // again, and its choice is cleared.
    Detach();
    mpGroup = group;
    if (group != nullptr) {
        group->AddInstance(this);
    }
}

void LightGroupInstance::Detach() {
    if (mpGroup == nullptr) {
        return;
    }
    mpGroup->RemoveInstance(this);
    mpGroup = nullptr;
    ClearChosen();
}

void LightGroupInstance::ClearSelection() {
    ClearChosen();
}

void LightGroupInstance::ResetForGroupDestruction() {
    // Does not go through Detach, because the group's destructor, which calls this, unlinks the
    // instance itself.
    mpGroup = nullptr;
    ClearChosen();
}

void LightGroupInstance::ClearChosen() {
    for (Slot& slot : mSlots) {
        slot = Slot();
    }
    mSHLights.clear();
    mSHDirectionalLights.clear();
    mpLocalAmbientLight = nullptr;
    mpShadowLight = nullptr;
    mpLightmapSpecularLight = nullptr;
    mbSelectionDirty = true;
}

int32_t LightGroupInstance::GetSlotCount() const {
    int32_t count = 0;
    // Relies on Update packing the filled slots at the front.
    while (count < kSlotCount && mSlots[count].mpLight != nullptr) {
        ++count;
    }
    return count;
}

bool LightGroupInstance::TakeSHEntry(LightInstance* light, SHLightEntry& out) {
    return TakeEntry(mSHLights, light, out);
}

bool LightGroupInstance::TakeSHDirectionalEntry(LightInstance* light, SHLightEntry& out) {
    return TakeEntry(mSHDirectionalLights, light, out);
}

void LightGroupInstance::Update(LightGroup* group, const Transform& world, float radiusScale) {
    const Vector3 centre = Vector3::RotateByQuaternion(mSphereCenter, world.mRot) + world.mTrans;
    const float radius = mSphereRadius * radiusScale;
    // The scratch records keep their room from one selection to the next, so a steady scene
    // selects without allocating.
    GatheredLights& gathered = mGathered;
    // GatherLights adds to what it finds, so leftovers from the last selection would mix in.
    gathered.mPoint.Clear();
    gathered.mDirectional.Clear();
    gathered.mSimple.Clear();
    gathered.mpLocalAmbient = nullptr;
    gathered.mpShadow = nullptr;
    gathered.mpLightmapSpecular = nullptr;
    if (group != nullptr) {
        // mSlots still holds the last selection here, which is how the light in slot 0 gets its
        // score bonus.
        group->GatherLights(centre, radius, mSlots[0].mpLight, gathered);
    }
    Slot slots[kSlotCount];
    std::vector<SHLightEntry>& shLights = mSHLightsNext;
    std::vector<SHLightEntry>& shDirectional = mSHDirectionalLightsNext;
    shLights.clear();
    shDirectional.clear();

    auto toSH = [this, &shLights](LightInstance* light) {
        SHLightEntry entry{light, kNewHoldTime, false};
        // Replaces the new entry with the old one if the light was already in this list; a light
        // coming from a slot starts anew.
        TakeSHEntry(light, entry);
        shLights.push_back(entry);
    };

    // The fourth light's weight fades as its score nears the fifth's of the same key class.
    int32_t filled = 0;
    float prevScore = 100000.0f;
    bool prevKey = true;
    size_t next = 0;
    const LightCandidateSet& points = gathered.mPoint;
    while (next < points.Size() && filled < kSlotCount) {
        const LightCandidate& candidate = points[next++];
        float weight = 1.0f;
        if (filled == 3 && next < points.Size() && points[next].mbKey == candidate.mbKey) {
            const float fifth = points[next].mScore;
            // With scores 5, 3 and 2 for the third, fourth and fifth light, the weight is (3 - 2)
            // / (5 - 2) = 0.33. It nears 0 as the fourth sinks to the fifth, which softens the
            // moment the two trade places. If the third is of the other key class, the fourth's
            // score plus 0.1 stands in for it.
            const float previous = prevKey == candidate.mbKey ? prevScore : candidate.mScore + 0.1f;
            if (previous - fifth > 0.0f) {
                const float t = (candidate.mScore - fifth) / (previous - fifth);
                if (t <= weight) {
                    weight = t;
                }
            }
        }
        if (weight <= 0.000001f) {
            // A tie with the follower gives weight 0: the light goes to the harmonics and the slot
            // stays open for the next candidate.
            toSH(candidate.mpLight);
        } else {
            Slot slot{candidate.mpLight, 0.0f, kNewHoldTime, false};
            for (Slot& old : mSlots) {
                if (old.mpLight == candidate.mpLight) {
                    slot = old;
                    // Emptied so that the leftover check further down does not count a light that
                    // was carried over.
                    old = Slot();
                    break;
                }
            }
            slot.mWeight = weight;
            slots[filled++] = slot;
        }
        prevScore = candidate.mScore;
        prevKey = candidate.mbKey;
    }
    for (; next < points.Size(); ++next) {
        toSH(points[next].mpLight);
    }
    for (size_t i = 0; i < gathered.mSimple.Size(); ++i) {
        toSH(gathered.mSimple[i].mpLight);
    }
    for (size_t i = 0; i < gathered.mDirectional.Size(); ++i) {
        LightInstance* light = gathered.mDirectional[i].mpLight;
        SHLightEntry entry{light, kNewHoldTime, false};
        TakeSHDirectionalEntry(light, entry);
        shDirectional.push_back(entry);
    }

    if (mbToonSort && filled >= 2) {
        SortSlots(slots, 0, filled, [](const Slot& a, const Slot& b) {
            return a.mpLight->mToonPriority > b.mpLight->mToonPriority;
        });
    } else if (filled >= 3) {
        // Starts at 1 so that the top-ranked light stays in slot 0. The others are ordered by
        // name, so a change of score alone does not move them between components.
        SortSlots(slots, 1, filled, [](const Slot& a, const Slot& b) {
            return a.mpLight->GetAgentName().GetCRC() < b.mpLight->GetAgentName().GetCRC();
        });
    }

    // What is left behind was not carried over; a cached leftover makes the cache invalid.
    bool leftCached = false;
    for (const Slot& old : mSlots) {
        leftCached |= old.mpLight != nullptr && old.mbCached;
    }
    for (const SHLightEntry& old : mSHLights) {
        leftCached |= old.mbCached;
    }
    for (const SHLightEntry& old : mSHDirectionalLights) {
        leftCached |= old.mbCached;
    }
    if (leftCached) {
        mbCacheInvalid = true;
    }

    for (int32_t i = 0; i < kSlotCount; ++i) {
        mSlots[i] = i < filled ? slots[i] : Slot();
    }
    // The swap hands the old lists to the scratch members, which keeps their storage; the next
    // Update clears them.
    mSHLights.swap(shLights);
    mSHDirectionalLights.swap(shDirectional);
    mpLocalAmbientLight = gathered.mpLocalAmbient;
    mpShadowLight = gathered.mpShadow;
    mpLightmapSpecularLight = gathered.mpLightmapSpecular;
}

void LightGroupInstance::Touch(float& holdTime, bool& cached) {
    // Taking the maximum keeps a longer hold time from being cut short. Once cached is false, Fill
    // counts the light again, so the cache that included it has to be marked invalid too.
    holdTime = std::max(holdTime, kChangedHoldTime);
    if (cached) {
        cached = false;
        mbCacheInvalid = true;
    }
}

void LightGroupInstance::OnLightChanged(int32_t, LightInstance* light) {
    // Set before the search, since a light that was not chosen so far may now rank high enough.
    mbSelectionDirty = true;
    if (light == nullptr) {
        for (Slot& slot : mSlots) {
            Touch(slot.mHoldTime, slot.mbCached);
        }
        for (SHLightEntry& entry : mSHLights) {
            Touch(entry.mHoldTime, entry.mbCached);
        }
        for (SHLightEntry& entry : mSHDirectionalLights) {
            Touch(entry.mHoldTime, entry.mbCached);
        }
        return;
    }
    for (Slot& slot : mSlots) {
        if (slot.mpLight == light) {
            Touch(slot.mHoldTime, slot.mbCached);
            return;
        }
    }
    for (auto* entries : {&mSHLights, &mSHDirectionalLights}) {
        for (SHLightEntry& entry : *entries) {
            if (entry.mpLight == light) {
                Touch(entry.mHoldTime, entry.mbCached);
                return;
            }
        }
    }
}
