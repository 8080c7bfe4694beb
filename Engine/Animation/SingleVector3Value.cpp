// The constant position and rotation values.
#include "Animation/SingleVector3Value.h"

namespace {

// One pointer shared by all SingleQuaternionValue objects, null until a query is installed. It is
// read without a lock, so it has to be set before other threads evaluate rotations.
SingleQuaternionValue::ContributionQuery gContributionQuery = nullptr;

} // namespace

SingleVector3Value::~SingleVector3Value() = default;

MetaClassDescription* SingleVector3Value::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<SingleVector3Value>();
}

void SingleVector3Value::DescribeMeta(MetaClassBuilder<SingleVector3Value>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}

SingleQuaternionValue::~SingleQuaternionValue() = default;

void SingleQuaternionValue::ComputeValue(void* out, PlaybackController* controller, float,
                                         const float* contribution) {
    RefreshIfNeeded();
    float c = contribution != nullptr ? *contribution : 0.0f;
    if (gContributionQuery != nullptr) {
        // The query's answer replaces the argument and is not multiplied with it: with an argument
        // of 0.25 and a query that returns 0.5, Store receives 0.5. The controller is handed over
        // unchecked, so an installed query has to accept whatever controller callers pass.
        c = gContributionQuery(controller);
    }
    Traits::Store(*static_cast<ComputedValue<Quaternion>*>(out), mValue, c, IsAdditive());
}

MetaClassDescription* SingleQuaternionValue::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<SingleQuaternionValue>();
}

// Passing null removes the query, and evaluation falls back to the contribution argument.
void SingleQuaternionValue::SetContributionQuery(ContributionQuery query) {
    gContributionQuery = query;
}

SingleQuaternionValue::ContributionQuery SingleQuaternionValue::GetContributionQuery() {
    return gContributionQuery;
}

void SingleQuaternionValue::DescribeMeta(MetaClassBuilder<SingleQuaternionValue>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}
