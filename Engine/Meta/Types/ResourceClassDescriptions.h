// Resource classes that are plain data and whose handles are registered at start-up: the actor
// to agent mapper, audio data, the locomotion database and resource group info,
// with the records they hold.
//
// Each description's member list is the serialized layout of files of the class: the default
// serializer writes the members in that order, so the order here is part of the file format
// and must not follow the field order of the structs. Extensions are bound by these
// descriptions (never by the handle descriptions), so lookup by extension finds the class.
//
// Start-up builds these descriptions through RegisterResourceHandleTypes (ResourceHandleTypes.h),
// each class before its handle.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>
#include <functional>

// The priority and display colour of a group of resources.
struct ResourceGroupInfo {
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mPriority = 0;

    static void DescribeMeta(MetaClassBuilder<ResourceGroupInfo>& meta);
};

// Which agent plays each actor ("aam" files): a property set keyed by actor name, and the
// actors that take part in actions. A mapper's set carries kActorMapFlag from construction on
// (copies keep it); a file's own flag word replaces it when one is read.
struct ActorAgentMapper {
    // The property-set flag that marks a set as a mapper's actor table.
    static constexpr uint32_t kActorMapFlag = 0x40;

    ActorAgentMapper() { mActorAgentMap.SetPropertyFlags(kActorMapFlag); }
    ActorAgentMapper(const ActorAgentMapper& other) : ActorAgentMapper() { *this = other; }
    ActorAgentMapper& operator=(const ActorAgentMapper& other) = default;
    ~ActorAgentMapper() = default;

    PropertySet mActorAgentMap;
    Set<String, std::less<String>> mActionActors;

    static void DescribeMeta(MetaClassBuilder<ActorAgentMapper>& meta);
};

// A sound file's name and length in seconds.
struct AudioData {
    String mFilename;
    float mLength = 0.0f;

    static void DescribeMeta(MetaClassBuilder<AudioData>& meta);
};

// Locomotion animations by name ("ldb" files) with what each one does.
struct LocomotionDB {
    struct AnimationInfo {
        // Values of meCategory; data files name them by these texts.
        static constexpr MetaEnumValue kCategoryValues[] = {
            {"Category_Idle", 0},        {"Category_Start", 1},       {"Category_Move", 2},
            {"Category_Stop", 3},        {"Category_Turn", 4},        {"Category_TurnAndStart", 5},
            {"Category_MoveAndTurn", 6}, {"Category_StopAndTurn", 7}, {"Category_Unknown", 8},
            {"Category_Number", 9},      {"Category_None", -1},
        };

        uint64_t mu64TimeStamp = 0;
        String mzName;
        int32_t meCategory = 0;
        float mfDuration = 0.0f;
        float mfStartSpeed = 0.0f;
        float mfEndSpeed = 0.0f;
        float mfTurnAngle = 0.0f;
        float mfMoveDistance = 0.0f;
        bool mbMoveStart = false;
        bool mbMoveStop = false;
        bool mbMove = false;
        bool mbTurnLeft = false;
        bool mbTurnRight = false;
        bool mbTurn = false;

        static void DescribeMeta(MetaClassBuilder<AnimationInfo>& meta);
    };

    Map<String, AnimationInfo, std::less<String>> maAnimInfoList;
    // Nine run-time lists of records of maAnimInfoList, built empty with the database; not
    // described, so never serialized, compared or checksummed. They never own the records, and
    // an entry stays valid only while its record stays in the map.
    static constexpr int32_t kAnimInfoListCount = 9;
    DCArray<AnimationInfo*> maAnimInfoLists[kAnimInfoListCount];

    static void DescribeMeta(MetaClassBuilder<LocomotionDB>& meta);
};

ENGINE_TYPE_NAME(ResourceGroupInfo);
ENGINE_TYPE_NAME(ActorAgentMapper);
ENGINE_TYPE_NAME(AudioData);
ENGINE_TYPE_NAME(LocomotionDB);
ENGINE_TYPE_NAME(LocomotionDB::AnimationInfo);
