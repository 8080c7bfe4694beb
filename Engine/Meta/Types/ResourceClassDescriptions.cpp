/*
 * Describes plain-data resource classes to the reflection system: group info, the actor to agent
 * mapper, audio data and the locomotion database with its animation records. Each DescribeMeta
 * passes its members to the builder in stored order, and the mapper and the database also bind a
 * file extension.
 */
#include "Meta/Types/ResourceClassDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"

namespace {

// Ids 4 and 16 are installed by some classes but never performed by the engine; the mapper
// lists them so that its operation table matches what its files were written with.
constexpr int32_t kMapperOperationA = 4;
constexpr int32_t kMapperOperationB = 16;

} // namespace

void ResourceGroupInfo::DescribeMeta(MetaClassBuilder<ResourceGroupInfo>& meta) {
    meta.Flags(MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Member<&ResourceGroupInfo::mColor>("mColor")
        .Member<&ResourceGroupInfo::mPriority>("mPriority");
}

// Both extra operations resolve to a function that succeeds without effect, so performing either
// one leaves the mapper unchanged.
void ActorAgentMapper::DescribeMeta(MetaClassBuilder<ActorAgentMapper>& meta) {
    meta.Extension("aam")
        .DefaultObjectFunctions()
        .Operation<kMapperOperationA, &Meta::SucceedWithoutEffect>()
        .Operation<kMapperOperationB, &Meta::SucceedWithoutEffect>()
        .Member<&ActorAgentMapper::mActorAgentMap>("mActorAgentMap")
        .Member<&ActorAgentMapper::mActionActors>("mActionActors");
}

void AudioData::DescribeMeta(MetaClassBuilder<AudioData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AudioData::mFilename>("mFilename")
        .Member<&AudioData::mLength>("mLength");
}

void LocomotionDB::AnimationInfo::DescribeMeta(MetaClassBuilder<AnimationInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AnimationInfo::mu64TimeStamp>("mu64TimeStamp")
        .Member<&AnimationInfo::mzName>("mzName");
    // EnumMember takes the builder as an argument, so the chain breaks here and resumes below. The
    // call must stay between mzName and mfDuration, or meCategory stops being the third stored
    // member. The table ties texts to the integer, such as Category_Turn to 4.
    EnumMember<&AnimationInfo::meCategory>(meta, "meCategory", kCategoryValues);
    meta.Member<&AnimationInfo::mfDuration>("mfDuration")
        .Member<&AnimationInfo::mfStartSpeed>("mfStartSpeed")
        .Member<&AnimationInfo::mfEndSpeed>("mfEndSpeed")
        .Member<&AnimationInfo::mfTurnAngle>("mfTurnAngle")
        .Member<&AnimationInfo::mfMoveDistance>("mfMoveDistance")
        .Member<&AnimationInfo::mbMoveStart>("mbMoveStart")
        .Member<&AnimationInfo::mbMoveStop>("mbMoveStop")
        .Member<&AnimationInfo::mbMove>("mbMove")
        .Member<&AnimationInfo::mbTurnLeft>("mbTurnLeft")
        .Member<&AnimationInfo::mbTurnRight>("mbTurnRight")
        .Member<&AnimationInfo::mbTurn>("mbTurn");
}

// Only the map is described; the run-time lists hold pointers into it, which would mean nothing in
// a file.
void LocomotionDB::DescribeMeta(MetaClassBuilder<LocomotionDB>& meta) {
    meta.Extension("ldb").DefaultObjectFunctions().Member<&LocomotionDB::maAnimInfoList>("maAnimInfoList");
}
