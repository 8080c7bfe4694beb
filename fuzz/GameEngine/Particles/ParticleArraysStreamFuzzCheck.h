// The container stream checks (ContainerStreamFuzzCheck.h) over the particle arrays the game
// library describes: the sixteen bucket entry arrays and the affector record arrays. Their
// elements have no reflected members, so a stored array is its count alone: a read must keep
// the count within the cap for elements that take no bytes, and what reads writes back the
// same. The arrays share one reader, so with one round trip per input (the fuzz target) an
// input is read through one of them, picked by its hash; the replay tests read it through all.
// Shared by the container stream fuzz target and the test that replays its corpus.
//
// The caller provides the thread registry and the job scheduler, as for the container check.
#pragma once

#include "Containers/Descriptions/ContainerStreamFuzzCheck.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"

// Null when every particle array reader behaved; otherwise what went wrong and for which type.
inline const char* ParticleArraysStreamFuzzCheck(const uint8_t* data, size_t size,
                                                 RoundTrips roundTrips = RoundTrips::eEveryType) {
    using namespace container_stream_fuzz;
#define PARTICLE_ENTRY_ARRAY(n)                                                                              \
    {                                                                                                        \
        CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleBucketImpl<" #n ">::ParticleEntry>",                     \
                                   ParticleBucketImpl<n>::EntryArray),                                       \
        {                                                                                                    \
            0, 0, true                                                                                       \
        }                                                                                                    \
    }
    static const FuzzType kTypes[] = {
        PARTICLE_ENTRY_ARRAY(0),
        PARTICLE_ENTRY_ARRAY(1),
        PARTICLE_ENTRY_ARRAY(2),
        PARTICLE_ENTRY_ARRAY(3),
        PARTICLE_ENTRY_ARRAY(4),
        PARTICLE_ENTRY_ARRAY(5),
        PARTICLE_ENTRY_ARRAY(6),
        PARTICLE_ENTRY_ARRAY(7),
        PARTICLE_ENTRY_ARRAY(8),
        PARTICLE_ENTRY_ARRAY(9),
        PARTICLE_ENTRY_ARRAY(10),
        PARTICLE_ENTRY_ARRAY(11),
        PARTICLE_ENTRY_ARRAY(12),
        PARTICLE_ENTRY_ARRAY(13),
        PARTICLE_ENTRY_ARRAY(14),
        PARTICLE_ENTRY_ARRAY(15),
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleAttractorParams>", DCArray<ParticleAttractorParams>),
         {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleKillPlaneParams>", DCArray<ParticleKillPlaneParams>),
         {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleCollisionPlaneParams>",
                                    DCArray<ParticleCollisionPlaneParams>),
         {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleCollisionSphereParams>",
                                    DCArray<ParticleCollisionSphereParams>),
         {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleCollisionBoxParams>",
                                    DCArray<ParticleCollisionBoxParams>),
         {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<ParticleCollisionCylinderParams>",
                                    DCArray<ParticleCollisionCylinderParams>),
         {0, 0, true}},
    };
#undef PARTICLE_ENTRY_ARRAY
    if (roundTrips == RoundTrips::eOneTypePerInput) {
        return CheckTypes(&kTypes[InputHash(data, size) % std::size(kTypes)], 1, data, size, roundTrips);
    }
    return CheckTypes(kTypes, std::size(kTypes), data, size, roundTrips);
}
