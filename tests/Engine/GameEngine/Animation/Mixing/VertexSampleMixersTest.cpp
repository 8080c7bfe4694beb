// The mixers of vertex positions and normals: a group adds its members' vertices by weight, the
// groups lerp over the lowest one, normals come out of unit length, a lone full-weight input is
// shared rather than copied on its way through its group while the output gets vertices of its
// own, an empty mixer leaves its output's vertices alone, and each sample type makes its mixer.
#include "GameEngine/Animation/Mixing/AnimationMixer.h"

#include "Animation/K4VertexSample.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vertex_sample_mixers_test {

using Vertex = std::vector<float>;

// A sample of its own record holding the vertices (three floats each).
template <class Sample>
Sample MakeSample(const std::vector<Vertex>& vertices) {
    Sample sample;
    K4VertexSampleDataBase* record = sample.GetWritableData();
    EXPECT_TRUE(record->Resize(static_cast<int32_t>(vertices.size())));
    for (size_t i = 0; i < vertices.size(); ++i) {
        float* vertex = record->GetVertex(static_cast<int32_t>(i));
        for (int32_t c = 0; c < 3; ++c) {
            vertex[c] = vertices[i][c];
        }
    }
    return sample;
}

std::vector<Vertex> VerticesOf(const K4VertexBufferSampleBase& sample) {
    std::vector<Vertex> vertices;
    const K4VertexSampleDataBase* record = sample.Get();
    for (int32_t i = 0; record != nullptr && i < record->mNumVerts; ++i) {
        const float* vertex = record->GetVertex(i);
        vertices.push_back({vertex[0], vertex[1], vertex[2]});
    }
    return vertices;
}

// A value that hands out its sample (a reference to its record) at the weight it is given.
template <class Sample>
class FixedSampleValue final : public AnimationValueInterfaceBase {
public:
    explicit FixedSampleValue(const Sample& sample) : mSample(sample) { mFlags = eValueFlag_Owned; }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<Sample>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weight) override {
        auto& record = *static_cast<ComputedValue<Sample>*>(out);
        record.mValue = mSample;
        record.SetContribution(*weight);
        mSharedWhileMixed = mSample.Get()->GetRefCount() > 1;
    }
    Sample mSample;
    bool mSharedWhileMixed = false;
};

class VertexSampleMixersTest : public ::testing::Test {
protected:
    void TearDown() override {
        mControllers.clear();
        PlaybackController::KillAll();
    }
    PlaybackController* Play(int32_t priority, float contribution) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 10.0f;
        controller->SetPriority(priority);
        controller->SetContribution(contribution);
        controller->Play();
        mControllers.push_back(controller);
        return controller.Get();
    }
    template <class Sample>
    FixedSampleValue<Sample>* Add(AnimationMixerBase& mixer, PlaybackController* controller,
                                  const Sample& sample) {
        auto* value = new FixedSampleValue<Sample>(sample);
        Ptr<AnimationValueInterfaceBase> slot(value);
        mixer.AddMixerValue(controller, slot);
        return value;
    }
    template <class Sample>
    static ComputedValue<Sample> Mix(AnimationMixer<Sample>& mixer) {
        ComputedValue<Sample> out;
        const float incoming = 1.0f;
        mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
        return out;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
};

void ExpectVertices(const std::vector<Vertex>& actual, const std::vector<Vertex>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(actual[i][c], expected[i][c], 1e-5f) << "vertex " << i << " component " << c;
        }
    }
}

TEST_F(VertexSampleMixersTest, EntriesOfOnePriorityAddUpByWeight) {
    AnimationMixer<K4PositionSample> mixer;
    Add(mixer, Play(0, 0.25f), MakeSample<K4PositionSample>({{4, 0, 0}, {0, 8, 0}}));
    Add(mixer, Play(0, 0.75f), MakeSample<K4PositionSample>({{0, 4, 0}, {0, 0, 8}}));
    const ComputedValue<K4PositionSample> out = Mix(mixer);
    EXPECT_FLOAT_EQ(out.mContribution, 0.75f);
    ExpectVertices(VerticesOf(out.mValue), {{1, 3, 0}, {0, 2, 6}});
}

// Across priorities a higher group is lerped over the lower ones by its share of the largest
// group contribution (or, summing contributions, of the running sum).
TEST_F(VertexSampleMixersTest, AHigherGroupLerpsOverTheLowerByItsShare) {
    const struct {
        bool mbSum;
        float mExpectedX;
        float mContribution;
    } cases[] = {{false, 2.0f + (10.0f - 2.0f) * 0.5f, 1.0f},
                 {true, 2.0f + (10.0f - 2.0f) * (0.5f / 1.5f), 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mbSum);
        AnimationMixer<K4PositionSample> mixer;
        if (c.mbSum) {
            mixer.mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
        }
        Add(mixer, Play(10, 0.5f), MakeSample<K4PositionSample>({{10, 0, 0}}));
        Add(mixer, Play(0, 1.0f), MakeSample<K4PositionSample>({{2, 0, 0}}));
        const ComputedValue<K4PositionSample> out = Mix(mixer);
        EXPECT_FLOAT_EQ(out.mContribution, c.mContribution);
        ExpectVertices(VerticesOf(out.mValue), {{c.mExpectedX, 0, 0}});
        mControllers.clear();
        PlaybackController::KillAll();
    }
}

// A lone input at full weight is its group's result as it is (its record shared, not copied);
// the output still gets vertices of its own, and the input's record is left as it was.
TEST_F(VertexSampleMixersTest, AFullWeightInputPassesByReferenceAndTheOutputGetsACopy) {
    AnimationMixer<K4PositionSample> mixer;
    auto* value = Add(mixer, Play(0, 1.0f), MakeSample<K4PositionSample>({{1, 2, 3}}));
    const ComputedValue<K4PositionSample> out = Mix(mixer);
    EXPECT_FLOAT_EQ(out.mContribution, 1.0f);
    EXPECT_TRUE(value->mSharedWhileMixed);
    ASSERT_NE(out.mValue.Get(), nullptr);
    EXPECT_NE(out.mValue.Get(), value->mSample.Get());
    ExpectVertices(VerticesOf(out.mValue), {{1, 2, 3}});
    EXPECT_EQ(value->mSample.Get()->GetRefCount(), 1) << "the mixer keeps no reference to its input";
}

TEST_F(VertexSampleMixersTest, MixedNormalsAreOfUnitLengthOrZeroWhereTheyCancel) {
    AnimationMixer<K4NormalSample> mixer;
    Add(mixer, Play(0, 0.5f), MakeSample<K4NormalSample>({{1, 0, 0}, {0, 0, 1}}));
    Add(mixer, Play(0, 0.5f), MakeSample<K4NormalSample>({{0, 1, 0}, {0, 0, -1}}));
    const ComputedValue<K4NormalSample> out = Mix(mixer);
    const float half = std::sqrt(0.5f);
    ExpectVertices(VerticesOf(out.mValue), {{half, half, 0}, {0, 0, 0}});
}

TEST_F(VertexSampleMixersTest, AMixerWithoutEntriesLeavesTheOutputsVerticesAlone) {
    AnimationMixer<K4PositionSample> mixer;
    ComputedValue<K4PositionSample> out;
    out.mValue = MakeSample<K4PositionSample>({{5, 5, 5}});
    out.mContribution = 0.5f;
    const float incoming = 1.0f;
    mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
    EXPECT_EQ(out.mContribution, 0.0f);
    ExpectVertices(VerticesOf(out.mValue), {{5, 5, 5}});
}

TEST_F(VertexSampleMixersTest, EachSampleTypeMakesItsOwnMixer) {
    InstallMixerOperations();
    const struct {
        MetaClassDescription* mpSample;
        const char* mpMixerName;
    } rows[] = {
        {GetMetaClassDescription<K4PositionSample>(),
         "AnimationMixer<K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>>"},
        {GetMetaClassDescription<K4NormalSample>(),
         "AnimationMixer<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mpMixerName);
        MetaCreateMixerRequest refused{1, nullptr};
        EXPECT_EQ(
            Meta::PerformOperation(nullptr, row.mpSample, nullptr, MetaOperation_CreateAnimMixer, &refused),
            MetaOpResult_Succeed);
        EXPECT_EQ(refused.mpResult, nullptr);
        MetaCreateMixerRequest request;
        EXPECT_EQ(
            Meta::PerformOperation(nullptr, row.mpSample, nullptr, MetaOperation_CreateAnimMixer, &request),
            MetaOpResult_Succeed);
        ASSERT_NE(request.mpResult, nullptr);
        EXPECT_EQ(request.mpResult->GetValueClassDescription(), row.mpSample);
        EXPECT_STREQ(
            MetaClassDescription::GetTypeNameString(request.mpResult->GetObjectMetaClassDescription())
                .c_str(),
            row.mpMixerName);
        delete request.mpResult;
    }
}

} // namespace vertex_sample_mixers_test
