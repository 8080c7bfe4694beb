// ParticleVertexJob: the job that turns a bucket's live particles into vertices for one view,
// after the bucket's simulation step of the frame. It builds the view's draw order
// (ParticleDrawOrder.h), then writes four vertices per drawn particle, each the particle's
// vertex template (ParticleVertexTemplate.h) followed by its corner pair (-1, -1), (1, -1),
// (1, 1), (-1, 1):
//   - sprite path (Sprite, Streak, None, and Quad drawn by instancing): the four corners share
//     the particle's position and the shader spreads them;
//   - quad path (Quad whose corners the job builds): each corner is placed at the position
//     plus an offset of the particle's size, folded by its oscillation toward (0, 0, X) and
//     turned by its orientation in the 3D-oriented formats.
// Strip and StripFacing buckets go to the strip writers (ParticleStripVertices.h): one vertex
// pair per drawn particle, or, when the current block's strip subdivisions at the bucket's
// quality level round to 1 or more, that many extra pairs on a curve in every gap; none when
// fewer than two particles are drawn.
// Before writing, each position is jittered (strip jitter of the bucket's current block, three
// draws from the position stream), pulled toward the pull target by age times the pull
// strength, and moved toward the offset point of the particle's block.
//
// Random streams: every job starts from its own copies of the bucket's two streams, seeded
// from the current block (its position and colour seeds), so that jobs of several views of one
// bucket run side by side and each draws what it would draw alone; without a current block the
// copies start from the bucket's states, which no job changes.
//
// The record lives in frame memory until the frame's vertex jobs are done; the job reads it
// and writes only through its two out-pointers and the bucket's drawn count. The draw records
// come from the calling thread's scratch area; when they do not fit the view draws nothing
// (no heap). The scratch mark is restored on every way out, and the job counter is finished
// exactly once, after the drawn count is written.
//
// Threads: runs on a worker thread; the bucket's entries, the blocks, the emitters and the
// target node are only read (the frame's preparation refreshes the target node's transform
// before the jobs start).
#pragma once

#include "Core/Job/Job.h"
#include "Core/Math/Matrix4.h"

#include <cstdint>

class ParticleBucket;
class ParticleSprite;
class RenderJobCounter;

struct ParticleVertexJob {
    // The view's view matrix; for a bucket in emitter space, emitter-to-world times the view.
    Matrix4 mViewMatrix;
    // The frame's render-job counter (a pending unit was added for this job), or null.
    RenderJobCounter* mpJobCounter = nullptr;
    // The bucket's sprite sheet when it draws without a material, else null.
    const ParticleSprite* mpAnimationSource = nullptr;
    // A ParticleBucketImpl of the format the job function was chosen for.
    ParticleBucket* mpBucket = nullptr;
    // Room for four vertices of the format per entry the bucket holds.
    float* mpVertices = nullptr;
    // Receives the number of particles drawn.
    int32_t* mpDrawnCount = nullptr;
};

// The vertex job of format N (0..15); userData is a ParticleVertexJob.
template <int32_t N>
void RunParticleVertexJob(void* userData, JobWorker* worker);

// RunParticleVertexJob of format (taken modulo 16).
GenericJobFunction GetParticleVertexJobFunction(int32_t format);
