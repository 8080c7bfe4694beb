// SingleVector3Value and SingleQuaternionValue: the constant position and rotation values that
// cameras, movers and other engine parts feed to the mixers, classes of their own beside
// SingleValue<Vector3> and SingleValue<Quaternion>.
//
// A SingleVector3Value evaluates as SingleValue<Vector3> does. A SingleQuaternionValue takes its
// contribution from the playback controller it plays under (the controller's effective
// contribution) rather than from the contribution argument: the query is a hook the playback
// code installs (SetContributionQuery); without one the argument is used.
//
// Their descriptions name the base part only; their stored form belongs to playback. Each keeps
// the packed word it was read from (not reflected), so that a value still equal to what the word
// decodes to is written back as that word: packed forms are many-to-one, and a file read and
// written again stays byte for byte the same.
//
// Threads: as SingleValue<T>; the hook is installed once at start-up.
#pragma once

#include "Animation/SingleValue.h"

class SingleVector3Value : public SingleValue<Vector3> {
public:
    SingleVector3Value() = default;
    explicit SingleVector3Value(const Vector3& value) : SingleValue<Vector3>(value) {}
    ~SingleVector3Value() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<SingleVector3Value>& meta);

    // The packed word read (never the escape word), valid while mbHasStoredWord.
    uint32_t mStoredWord = 0;
    bool mbHasStoredWord = false;
};

class SingleQuaternionValue : public SingleValue<Quaternion> {
public:
    // The effective contribution of a controller (its own times its parent's).
    using ContributionQuery = float (*)(PlaybackController* controller);

    SingleQuaternionValue() = default;
    explicit SingleQuaternionValue(const Quaternion& value) : SingleValue<Quaternion>(value) {}
    ~SingleQuaternionValue() override;

    // The rotation with the controller's effective contribution; the time and the contribution
    // argument are not read (the argument only without a query).
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void SetContributionQuery(ContributionQuery query);
    static ContributionQuery GetContributionQuery();

    static void DescribeMeta(MetaClassBuilder<SingleQuaternionValue>& meta);

    // The packed word read, valid while mbHasStoredWord.
    uint32_t mStoredWord = 0;
    bool mbHasStoredWord = false;
};

ENGINE_TYPE_NAME(SingleVector3Value);
ENGINE_TYPE_NAME(SingleQuaternionValue);
