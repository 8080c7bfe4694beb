// The effect cache's reading of shader packages: finding them, ordering them by the priority
// of the patch set that supplies each, and turning one package's description block into
// effects, idle programs and shaders.
#include "Render/Effects/ShaderPackageLoader.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/String.h"

#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/ShaderPackageFormat.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/System/ResourcePatchSet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Reads size bytes at offset, growing the buffer piece by piece so that a stream shorter
// than its header claims costs only what it holds. False on a short read.
bool ReadRange(DataStream& stream, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
    // Pieces are at most 1 MiB, so the length always fits the 32-bit field of the read operation.
    // A range of 2.5 MiB takes three reads; a size of 0 takes none and succeeds with an empty
    // buffer.
    constexpr uint64_t kPiece = 0x100000;
    out.clear();
    while (out.size() < size) {
        const size_t start = out.size();
        const uint64_t piece = std::min<uint64_t>(kPiece, size - start);
        out.resize(start + piece);
        DataStreamOp op;
        // Taken after the resize, which may have moved the buffer.
        op.mpBuffer = out.data() + start;
        op.mLength = static_cast<uint32_t>(piece);
        op.mOffset = offset + start;
        if (!stream.Read(op) || op.mDoneCount != piece) {
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace

// Opens the container, validates the header against the size of the contents, and only then reads
// and parses the block. On success contents is the opened stream that the shader offsets count
// from, so the caller must keep it with the shaders. It may also be set when the result is false.
bool ShaderPackageLoader::ReadDescription(const Ptr<DataStream>& stream, Ptr<DataStream>& contents,
                                          ShaderPackageDescription& out) {
    out = ShaderPackageDescription();
    if (!stream) {
        return false;
    }
    contents = DataStream_Container::Open(stream);
    if (!contents) {
        RecordLoadRefusal("not a container");
        return false;
    }
    DataStreamInfo info;
    contents->GetInfo(info, DataStreamInfo::kQuerySize);
    std::vector<uint8_t> bytes;
    ShaderPackageHeader header;
    // The order of these tests matters: the block's length is computed from the block end only
    // after CheckHeader has shown it to be at least 20. The buffer is used again for the block,
    // which is fine because ReadHeader has already copied the fields out.
    if (!ReadRange(*contents, 0, kShaderPackageHeaderSize, bytes) ||
        !ShaderPackageFormat::ReadHeader(bytes.data(), bytes.size(), header) ||
        !ShaderPackageFormat::CheckHeader(header, info.mSize) ||
        !ReadRange(*contents, kShaderPackageHeaderSize, header.mBlockEnd - kShaderPackageHeaderSize, bytes)) {
        RecordLoadRefusal(
            "the header (mark 0x%08x, version %u, block end %u) is not that of a package of this "
            "platform within %llu bytes",
            header.mMagic, header.mVersion, header.mBlockEnd, static_cast<unsigned long long>(info.mSize));
        return false;
    }
    return ShaderPackageFormat::ParseBlock(header, bytes.data(), bytes.size(), info.mSize,
                                           &K4EffectCacheTables::IsComputeEffect, out);
}

// Adds the programs of one package whose quality is selected and which the cache does not hold
// yet. Each program is built completely outside the lock and then published in one locked step.
// Shaders are shared between the passes of the package through a table indexed by record number.
bool K4EffectCache::LoadPackage(const Ptr<DataStream>& stream) {
    Ptr<DataStream> contents;
    ShaderPackageDescription description;
    if (!ShaderPackageLoader::ReadDescription(stream, contents, description)) {
        return false;
    }
    const uint32_t qualities = K4EffectCacheTables::GetSelectedQualityMask();
    // Shader entries are made on first use, once per record of this package.
    std::vector<K4EffectCacheShader*> shaders(description.mShaders.size(), nullptr);
    for (const ShaderPackageProgram& entry : description.mPrograms) {
        // One bit per quality level: a mask of 0x14 lets qualities 2 and 4 through and skips 0, 1
        // and 3.
        if ((qualities >> entry.mQuality & 1u) == 0) {
            continue;
        }
        // The feature words are cut into two keys. The static key, which selects the effect, takes
        // word 0 and the low 22 bits of word 1; the dynamic key, which selects the program within
        // it, takes the top 10 bits of word 1 and the low 20 bits of word 2. With word 1 =
        // 0x00C00001 and word 2 = 1, the static part is 1 and the dynamic key is 3 + 1024 = 1027.
        const uint32_t staticKey[2] = {entry.mFeatures[0], entry.mFeatures[1] & 0x3FFFFFu};
        const uint32_t dynamicKey = (entry.mFeatures[1] >> 22 | entry.mFeatures[2] << 10) & 0x3FFFFFFFu;
        K4EffectCacheEffect* effect = FindOrAddEffect(
            entry.mEffectType, staticKey, static_cast<int32_t>(entry.mQuality), entry.mMaterialKey);
        if (effect == nullptr) {
            continue;
        }
        mProgramLock.Enter();
        // A program already entered under the same effect and dynamic key stays, and the new one
        // is dropped. This is why LoadPackageFiles goes through the packages from the highest
        // priority down.
        const bool present = FindInProgramBuckets(effect, dynamicKey) != nullptr;
        mProgramLock.Leave();
        if (present) {
            continue;
        }
        K4EffectCacheProgram* program = HeapNew<K4EffectCacheProgram>();
        const uint64_t overrideBytes = sizeof(K4EffectCacheSamplerOverride) * entry.mOverrides.size();
        // Rounds up to a multiple of 16 so that the passes start aligned: 36 bytes of overrides,
        // for instance, put them at offset 48.
        const uint64_t passOffset = (overrideBytes + 15) & ~uint64_t{15};
        // One allocation holds the overrides and then the passes. The extra byte keeps the request
        // above zero when a program has neither, so null can only mean failure.
        void* arrays = HeapAlloc(passOffset + sizeof(K4EffectCachePass) * entry.mPasses.size() + 1, 16);
        if (program == nullptr || arrays == nullptr) {
            continue;
        }
        // Set while no other thread can reach the program, which is still in no list or bucket.
        program->mJobOwner.mCounter.mbFollowUp = true;
        // The addition returns the old count, hence the + 1. Relaxed order is enough, as only a
        // distinct number is needed here.
        program->mId = mProgramCount.fetch_add(1, std::memory_order_relaxed) + 1;
        program->mpPackage = contents;
        program->mpEffect = effect;
        program->mDynamicKey = dynamicKey;
        // The cast loses nothing, because ParseBlock refuses counts above 255.
        program->mPassCount = static_cast<uint8_t>(entry.mPasses.size());
        program->mOverrideCount = static_cast<uint8_t>(entry.mOverrides.size());
        program->mpOverrides = static_cast<K4EffectCacheSamplerOverride*>(arrays);
        program->mpPasses = reinterpret_cast<K4EffectCachePass*>(static_cast<uint8_t*>(arrays) + passOffset);
        for (size_t index = 0; index < entry.mOverrides.size(); ++index) {
            K4EffectCacheSamplerOverride& target =
                *new (&program->mpOverrides[index]) K4EffectCacheSamplerOverride();
            target.mTextureIndex = entry.mOverrides[index].mTextureIndex;
            target.mValue = entry.mOverrides[index].mValue;
            target.mMask = entry.mOverrides[index].mMask;
        }
        for (size_t index = 0; index < entry.mPasses.size(); ++index) {
            const ShaderPackagePass& source = entry.mPasses[index];
            K4EffectCachePass& pass = *new (&program->mpPasses[index]) K4EffectCachePass();
            std::memcpy(pass.mRenderState, source.mRenderState, sizeof(pass.mRenderState));
            std::memcpy(pass.mRenderStateMask, source.mRenderStateMask, sizeof(pass.mRenderStateMask));
            std::memcpy(pass.mGroupSize, source.mGroupSize, sizeof(pass.mGroupSize));
            // A compute pass names a shader in slot 0 only.
            for (int32_t slot = 0; slot < (entry.mbCompute ? 1 : 3); ++slot) {
                const int32_t record = source.mShaders[slot];
                // Catches both ways of naming no shader, -1 and the record count itself; the slot
                // then keeps the value its constructor gave it.
                if (record < 0 || static_cast<size_t>(record) >= shaders.size()) {
                    continue;
                }
                // A reference into the table, so that a shader made here is found again by later
                // passes and programs that name the same record.
                K4EffectCacheShader*& shader = shaders[static_cast<size_t>(record)];
                if (shader == nullptr) {
                    shader = HeapNew<K4EffectCacheShader>();
                    if (shader == nullptr) {
                        continue;
                    }
                    const ShaderPackageShaderRecord& described =
                        description.mShaders[static_cast<size_t>(record)];
                    shader->mKind = described.mKind;
                    std::memcpy(shader->mMask, described.mMask, sizeof(shader->mMask));
                    shader->mOffset = described.mOffset;
                    shader->mSize = described.mSize;
                    shader->mpPackage = contents;
                    // The shader's description is filled in before this point, so whoever walks
                    // the list under the lock sees it whole. The new entry becomes the head, and
                    // the old head, if there is one, points back to it.
                    mProgramLock.Enter();
                    shader->mpNext = mpShaders;
                    if (mpShaders != nullptr) {
                        mpShaders->mpPrev = shader;
                    }
                    mpShaders = shader;
                    ++mShaderCount;
                    mProgramLock.Leave();
                }
                pass.mpShaders[slot] = shader;
                // Collects the parameter bits of all shaders in use: masks of 0x1 and 0x6 in one
                // word give 0x7 for the pass, and the program gathers them over all its passes.
                for (int32_t word = 0; word < 5; ++word) {
                    pass.mMask[word] |= shader->mMask[word];
                    program->mMask[word] |= shader->mMask[word];
                }
            }
        }
        // Both steps share one locked section, so that no thread holding the lock finds the
        // program in the idle list but not yet in the buckets.
        mProgramLock.Enter();
        Append(program, eEffectProgram_Idle);
        EnterProgram(effect, program, dynamicKey);
        mProgramLock.Leave();
    }
    // True means that the description was accepted, even if every program was skipped. The caller
    // then counts the package as loaded and does not read it again.
    return true;
}

void K4EffectCache::LoadPackageFiles(std::vector<PackageFile>& packages) {
    // Highest priority first, because the first program entered under a key wins. The sort is
    // stable, so packages of equal priority keep the order in which they were given.
    std::stable_sort(packages.begin(), packages.end(),
                     [](const PackageFile& a, const PackageFile& b) { return a.mPriority > b.mPriority; });
    for (PackageFile& package : packages) {
        std::vector<Symbol>& loaded = LoadedPackageList();
        // The list outlives this call and grows inside the loop, so a name that comes twice in one
        // run is also loaded only once.
        if (std::find(loaded.begin(), loaded.end(), package.mName) != loaded.end()) {
            continue; // "Skipping previously loaded shader package %s\n"
        }
        // A stream supplied by the caller is used as it is; the location is asked only when there
        // is none.
        if (!package.mpStream && package.mpLocation != nullptr) {
            package.mpStream =
                package.mpLocation->OpenResource(package.mName, ResourceConcreteLocation::kOpenRead, 0);
        }
        LoadRefusalScope refusal;
        if (package.mpStream && LoadPackage(package.mpStream)) {
            // Only a success is noted, which leaves a refused package free to be tried again.
            loaded.push_back(package.mName);
        } else if (package.mpStream) {
            // A refused package is named once; the next resource run meets it again.
            ReportRefusedResource(package.mpLocation, package.mName, refusal);
        }
        package.mpStream = nullptr;
    }
}

void ShaderPackageLoader::LoadFromLocations(const ResourceLocationMap& packages) {
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return;
    }
    // The patch sets whose mappings feed the master location, in the order of their names.
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    ResourceLogicalLocation* master = ResourceGetMasterLocation();
    // Plain pointers are enough, since the map above holds the sets until the function returns.
    std::vector<ResourcePatchSet*> kept;
    for (auto& [name, set] : sets) {
        (void)name;
        if (!set || master == nullptr) {
            continue;
        }
        for (const ResourcePatchSet::SetData& mapping : set->GetMappings()) {
            // One mapping to the master location is enough; leaving the loop here keeps a set from
            // being listed twice.
            if (mapping.mDstLocation == master->GetName()) {
                kept.push_back(set.Get());
                break;
            }
        }
    }
    std::vector<K4EffectCache::PackageFile> files;
    for (const auto& [name, location] : packages) {
        K4EffectCache::PackageFile file;
        file.mName = name;
        for (ResourcePatchSet* set : kept) {
            // The first enabled set that has the file decides, in name order, even if a later one
            // has a higher priority. A file found in no set keeps the default priority of
            // PackageFile.
            if (set->IsEnabled() && set->FindLocation(name, false)) {
                file.mPriority = set->GetPriority();
                break;
            }
        }
        file.mpLocation = location.Get();
        // Entries without a location are left out, as there would be nothing to open them from.
        if (file.mpLocation != nullptr) {
            files.push_back(std::move(file));
        }
    }
    cache->LoadPackageFiles(files);
}

// Gathers every package the master location can see and hands them over in one call, so that
// priorities are compared across all of them.
void ShaderPackageLoader::LoadFromMasterLocation() {
    ResourceLogicalLocation* master = ResourceGetMasterLocation();
    if (master == nullptr) {
        return;
    }
    ResourceLocationMap packages;
    const String pattern("*.k4fxpack");
    master->GetResourceLocations(packages, &pattern);
    LoadFromLocations(packages);
}
