// Reading a "dlg" dialog resource beside a plain reader of the same bytes, in the same run, at
// 2,000 and 20,000 elements (dialogs with a start branch of three items, two exchanges per item
// and two lines per exchange: 23 elements a dialog):
// - "Engine": the resource's own read from the serialized file in memory: the members, the six
//   kinds with their keys and elements, the removal of unreachable elements and the linking of
//   every parent (target: at most 3 times the reference; the time per element at 20,000 within
//   1.3 times that at 2,000, so no walk is quadratic);
// - "Reference": a reader written for exactly this layout, which walks the same bytes into flat
//   arrays of keys and child lists (skipping each block it does not need by its length) and then
//   marks every reachable element in one pass over hash sets, from the top-level lists down.
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kDialogBenchElementsPerDialog = 23;

std::vector<uint8_t> BuildDialogResourceFile(int elements) {
    DialogResource resource;
    for (int dialog = 0; dialog * kDialogBenchElementsPerDialog < elements; ++dialog) {
        DialogDialog* made = resource.CreateDialog();
        made->mUID = static_cast<uint32_t>(dialog * kDialogBenchElementsPerDialog + 1);
        DialogBranch* start = made->GetStartBranch();
        for (int item = 0; item < 3; ++item) {
            DialogItem* choice = start->AddNewItem();
            for (int exchange = 0; exchange < 2; ++exchange) {
                DialogExchange* step = choice->AddExchange();
                step->AddLine()->mLangResProxy.mLangID = dialog;
                step->AddLine()->mLangResProxy.mLangID = item;
            }
        }
    }
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("DialogResourceBench"), nullptr);
    MetaStream stream;
    const bool compress = false;
    stream.Attach(memory, MetaStream::eMetaStream_Write, &compress);
    DialogResource::MetaSerialize(&resource, GetMetaClassDescription<DialogResource>(), nullptr, &stream);
    stream.Close();
    DataStreamInfo info;
    memory->GetInfo(info, DataStreamInfo::kQuerySize);
    std::vector<uint8_t> bytes(info.mSize);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    memory->Read(op);
    return bytes;
}

std::vector<uint8_t>& DialogResourceFileOf(int elements) {
    static std::vector<uint8_t> small = BuildDialogResourceFile(2000);
    static std::vector<uint8_t> large = BuildDialogResourceFile(20000);
    return elements <= 2000 ? small : large;
}

void ReadDialogResourceEngine(benchmark::State& state) {
    std::vector<uint8_t>& file = DialogResourceFileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Ptr<DataStream> buffer =
            CreateBufferStream(Symbol("DialogResourceBenchFile"), file.data(), file.size());
        MetaStream stream;
        stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr);
        auto resource = std::make_unique<DialogResource>();
        const int32_t result = DialogResource::MetaSerialize(
            resource.get(), GetMetaClassDescription<DialogResource>(), nullptr, &stream);
        stream.Close();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(resource->mResLines.size());
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The plain reader: a cursor over section 1 of the file.
struct DialogFileCursor {
    const uint8_t* mData;
    size_t mAt;
    uint32_t U32() {
        uint32_t value;
        std::memcpy(&value, mData + mAt, 4);
        mAt += 4;
        return value;
    }
    void SkipBlock() { mAt += U32() - 4; }
    void Skip(size_t bytes) { mAt += bytes; }
    // A blocked list of ints.
    void List(std::vector<int32_t>& out) {
        U32();
        const uint32_t count = U32();
        for (uint32_t index = 0; index < count; ++index) {
            out.push_back(static_cast<int32_t>(U32()));
        }
    }
    uint32_t BaseUID() {
        const size_t block = mAt;
        const uint32_t length = U32();
        U32();
        const uint32_t uid = U32();
        mAt = block + length;
        return uid;
    }
};

struct FlatDialogKind {
    std::vector<int32_t> mKeys;
    std::vector<uint32_t> mUIDs;
    std::vector<std::vector<int32_t>> mChildren;
};

void ReadDialogResourceReference(benchmark::State& state) {
    const std::vector<uint8_t>& file = DialogResourceFileOf(static_cast<int>(state.range(0)));
    uint32_t classes = 0;
    std::memcpy(&classes, file.data() + 16, 4);
    const size_t section1 = 20 + 12 * size_t{classes};
    for (auto _ : state) {
        DialogFileCursor in{file.data(), section1};
        in.Skip(7 * 4);
        std::vector<int32_t> dialogs;
        std::vector<int32_t> solo;
        std::vector<int32_t> texts;
        in.List(dialogs);
        in.List(solo);
        in.List(texts);
        in.Skip(4);
        in.SkipBlock();
        in.Skip(4);
        uint32_t counts[6];
        for (uint32_t& count : counts) {
            count = in.U32();
        }
        FlatDialogKind kinds[6];
        for (int kind = 0; kind < 6; ++kind) {
            FlatDialogKind& flat = kinds[kind];
            for (uint32_t index = 0; index < counts[kind]; ++index) {
                flat.mKeys.push_back(static_cast<int32_t>(in.U32()));
            }
            flat.mChildren.resize(counts[kind]);
            for (uint32_t index = 0; index < counts[kind]; ++index) {
                flat.mUIDs.push_back(in.BaseUID());
                std::vector<int32_t>& children = flat.mChildren[index];
                switch (kind) {
                case 0: // dialog: name, branches
                    in.SkipBlock();
                    in.List(children);
                    break;
                case 1: // branch: name, items, two ids, enter and exit items, scripts, flag
                    in.SkipBlock();
                    in.List(children);
                    in.Skip(8);
                    in.List(children);
                    in.List(children);
                    in.SkipBlock();
                    in.SkipBlock();
                    in.Skip(1);
                    break;
                case 2: // item: exchanges, then the rest of its members
                    in.List(children);
                    in.SkipBlock(); // name
                    in.SkipBlock(); // display text
                    in.SkipBlock(); // mode
                    in.SkipBlock();
                    in.SkipBlock();
                    in.Skip(4);
                    in.SkipBlock();
                    in.Skip(1 + 1 + 4 + 1 + 1 + 1);
                    in.SkipBlock(); // texture
                    in.Skip(8);     // user data
                    break;
                case 3: { // exchange: elements, then its members
                    in.U32();
                    const uint32_t elems = in.U32();
                    for (uint32_t elem = 0; elem < elems; ++elem) {
                        const int32_t id = static_cast<int32_t>(in.U32());
                        if (in.U32() == 1) {
                            children.push_back(id);
                        }
                    }
                    in.SkipBlock();
                    in.SkipBlock();
                    in.SkipBlock();
                    in.SkipBlock();
                    in.Skip(4);
                    in.SkipBlock();
                    in.SkipBlock();
                    in.SkipBlock(); // notes
                    break;
                }
                case 4: // line
                    in.SkipBlock();
                    break;
                default: // text
                    in.SkipBlock();
                    in.SkipBlock();
                    break;
                }
            }
        }
        // One reachability pass: every kind's reached keys from the one above.
        std::unordered_set<int32_t> reached[6];
        reached[0].insert(dialogs.begin(), dialogs.end());
        reached[2].insert(solo.begin(), solo.end());
        reached[5].insert(texts.begin(), texts.end());
        for (int kind = 0; kind < 4; ++kind) {
            const FlatDialogKind& flat = kinds[kind];
            for (size_t index = 0; index < flat.mKeys.size(); ++index) {
                if (reached[kind].count(flat.mKeys[index]) != 0) {
                    reached[kind + 1].insert(flat.mChildren[index].begin(), flat.mChildren[index].end());
                }
            }
        }
        benchmark::DoNotOptimize(reached[4].size());
    }
    state.counters["elements"] = static_cast<double>(state.range(0));
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(ReadDialogResourceReference)
    ->Name("DialogResourceRead/Reference")
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadDialogResourceEngine)
    ->Name("DialogResourceRead/Engine")
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);
