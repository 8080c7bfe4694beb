// Reading a "dlg" dialog resource beside a plain reader of the same bytes, in the same run, at
// 2,000 and 20,000 elements (dialogs with a start branch of three items, two exchanges per item
// and two lines per exchange: 23 elements a dialog), in three files (the second argument):
// - 0, "listed once": the file as the engine's writer leaves it, every element listed once;
// - 1, "unreferenced": each dialog also holds a line no exchange lists, and its start branch
//   lists its first item twice, so the read removes the unreferenced elements and links the
//   parents from the top-level lists down (24 elements a dialog);
// - 2, "noted": each dialog's first exchange holds an authoring note, a form the field-by-field
//   reader leaves to the exchange's description (one element in 23).
// - "Engine": the resource's own read from the serialized file in memory: the members, the six
//   kinds with their keys and elements, the removal of unreachable elements and the linking of
//   every parent (target: at most 3 times the reference; the time per element at 20,000 within
//   1.3 times that at 2,000, each read against the reference's own growth, so no walk is
//   quadratic);
// - "Reference": a reader written for exactly this layout, which reads the same bytes, every
//   field of every element, into flat arrays of plain records (texts as std::string, child lists
//   as vectors; a note collection is passed over by its block's length) and then marks every
//   reachable element in one pass over hash sets, from the top-level lists down.
// The time is the read's; what was read is released with the clock paused, and that release's
// own time per element is the "release_ns" counter.
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kDialogBenchElementsPerDialog = 23;

// A written file and the number of lines the lists reach in it.
struct DialogBenchFile {
    std::vector<uint8_t> mBytes;
    size_t mReachedLines = 0;
};

enum class DialogBenchForm { kListedOnce, kUnreferenced, kNoted };

DialogBenchFile BuildDialogResourceFile(int elements, DialogBenchForm form) {
    DialogResource resource;
    DialogBenchFile file;
    const bool unreferenced = form == DialogBenchForm::kUnreferenced;
    const int perDialog = kDialogBenchElementsPerDialog + (unreferenced ? 1 : 0);
    for (int dialog = 0; dialog * perDialog < elements; ++dialog) {
        DialogDialog* made = resource.CreateDialog();
        made->mUID = static_cast<uint32_t>(dialog * perDialog + 1);
        DialogBranch* start = made->GetStartBranch();
        for (int item = 0; item < 3; ++item) {
            DialogItem* choice = start->AddNewItem();
            for (int exchange = 0; exchange < 2; ++exchange) {
                DialogExchange* step = choice->AddExchange();
                step->AddLine()->mLangResProxy.mLangID = dialog;
                step->AddLine()->mLangResProxy.mLangID = item;
                file.mReachedLines += 2;
                if (form == DialogBenchForm::kNoted && item == 0 && exchange == 0) {
                    step->mNotes.AddNote();
                }
            }
        }
        if (unreferenced) {
            DialogLine* unlisted = nullptr;
            resource.CreateLine(&unlisted);
            unlisted->mLangResProxy.mLangID = dialog;
            start->mItems.Push(start->mItems[0]);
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
    file.mBytes.resize(info.mSize);
    DataStreamOp op;
    op.mpBuffer = file.mBytes.data();
    op.mLength = static_cast<uint32_t>(file.mBytes.size());
    memory->Read(op);
    return file;
}

// The file of a benchmark's arguments: elements, and the form (DialogBenchForm's order).
const DialogBenchFile& DialogResourceFileOf(const benchmark::State& state) {
    static const DialogBenchFile files[2][3] = {
        {BuildDialogResourceFile(2000, DialogBenchForm::kListedOnce),
         BuildDialogResourceFile(2000, DialogBenchForm::kUnreferenced),
         BuildDialogResourceFile(2000, DialogBenchForm::kNoted)},
        {BuildDialogResourceFile(20000, DialogBenchForm::kListedOnce),
         BuildDialogResourceFile(20000, DialogBenchForm::kUnreferenced),
         BuildDialogResourceFile(20000, DialogBenchForm::kNoted)},
    };
    return files[state.range(0) <= 2000 ? 0 : 1][state.range(1)];
}

// Releases what an iteration read with the clock paused, adding the time it took.
template <typename Release>
void ReleaseUntimed(benchmark::State& state, std::chrono::nanoseconds& total, Release&& release) {
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    release();
    total += std::chrono::steady_clock::now() - start;
    state.ResumeTiming();
}

void SetDialogBenchCounters(benchmark::State& state, std::chrono::nanoseconds released) {
    const double elements = static_cast<double>(state.range(0));
    state.counters["elements"] = elements;
    state.counters["per_element"] = benchmark::Counter(
        elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["release_ns"] =
        iterations > 0 ? static_cast<double>(released.count()) / (iterations * elements) : 0.0;
}

void ReadDialogResourceEngine(benchmark::State& state) {
    const std::vector<uint8_t>& file = DialogResourceFileOf(state).mBytes;
    std::chrono::nanoseconds released{0};
    for (auto _ : state) {
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("DialogResourceBenchFile"),
                                                    const_cast<uint8_t*>(file.data()), file.size());
        MetaStream stream;
        stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr);
        auto resource = std::make_unique<DialogResource>();
        const int32_t result = DialogResource::MetaSerialize(
            resource.get(), GetMetaClassDescription<DialogResource>(), nullptr, &stream);
        stream.Close();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(resource->mResLines.size());
        ReleaseUntimed(state, released, [&] { resource.reset(); });
    }
    SetDialogBenchCounters(state, released);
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
    uint64_t U64() {
        uint64_t value;
        std::memcpy(&value, mData + mAt, 8);
        mAt += 8;
        return value;
    }
    bool Bool() { return mData[mAt++] == '1'; }
    uint32_t IntBlock() {
        U32();
        return U32();
    }
    uint64_t SymbolBlock() {
        U32();
        return U64();
    }
    void Text(std::string& out) {
        U32();
        const uint32_t length = U32();
        out.assign(reinterpret_cast<const char*>(mData + mAt), length);
        mAt += length;
    }
    // A blocked list of ints.
    void List(std::vector<int32_t>& out) {
        U32();
        const uint32_t count = U32();
        for (uint32_t index = 0; index < count; ++index) {
            out.push_back(static_cast<int32_t>(U32()));
        }
    }
};

// Every field an element stores, in flat records.
struct FlatDialogElement {
    int32_t mKey = 0;
    int32_t mKind = 0;
    uint32_t mUID = 0;
    uint64_t mChore = 0;
    bool mbStyleGuides = false;
    std::string mVisibilityBranch;
    std::string mDescriptiveName;
    uint32_t mFlags = 0;
    uint32_t mTaskID = 0;
    std::string mName;
    std::string mEnterScript;
    std::string mExitScript;
    std::string mBranchLink;
    int32_t mLangID = -1;
    int32_t mMode = 0;
    int32_t mExitTrigger = 0;
    int32_t mFallbackInput = 0;
    int32_t mOlderEnter = 0;
    int32_t mOlderExit = 0;
    bool mbFlags[6] = {};
    uint64_t mTexture = 0;
    uint64_t mUserData = 0;
    uint64_t mOwnChore = 0;
    int32_t mNextNoteID = 0;
    std::vector<int32_t> mChildren;
    std::vector<int32_t> mEnterChildren;
    std::vector<int32_t> mExitChildren;
};

// What the plain reader keeps of a file.
struct FlatDialogRead {
    std::vector<int32_t> mDialogs;
    std::vector<int32_t> mSolo;
    std::vector<int32_t> mTexts;
    std::string mPath;
    std::vector<FlatDialogElement> mKinds[6];
    std::unordered_set<int32_t> mReached[6];
};

void ReadFlatBase(DialogFileCursor& in, FlatDialogElement& element) {
    in.U32();
    element.mKind = static_cast<int32_t>(in.U32());
    element.mUID = in.U32();
    element.mChore = in.SymbolBlock();
    element.mbStyleGuides = in.Bool();
    in.Text(element.mVisibilityBranch);
    in.Text(element.mDescriptiveName);
    element.mFlags = in.U32();
    element.mTaskID = in.U32();
}

void ReadFlatElement(DialogFileCursor& in, int kind, FlatDialogElement& element) {
    ReadFlatBase(in, element);
    switch (kind) {
    case 0: // dialog
        in.Text(element.mName);
        in.List(element.mChildren);
        break;
    case 1: // branch
        in.Text(element.mName);
        in.List(element.mChildren);
        element.mOlderEnter = static_cast<int32_t>(in.U32());
        element.mOlderExit = static_cast<int32_t>(in.U32());
        in.List(element.mEnterChildren);
        in.List(element.mExitChildren);
        in.Text(element.mEnterScript);
        in.Text(element.mExitScript);
        element.mbFlags[0] = in.Bool();
        break;
    case 2: // item
        in.List(element.mChildren);
        in.Text(element.mName);
        element.mLangID = static_cast<int32_t>(in.IntBlock());
        element.mMode = static_cast<int32_t>(in.IntBlock());
        in.Text(element.mEnterScript);
        in.Text(element.mExitScript);
        element.mExitTrigger = static_cast<int32_t>(in.U32());
        in.Text(element.mBranchLink);
        element.mbFlags[0] = in.Bool();
        element.mbFlags[1] = in.Bool();
        element.mFallbackInput = static_cast<int32_t>(in.U32());
        element.mbFlags[2] = in.Bool();
        element.mbFlags[3] = in.Bool();
        element.mbFlags[4] = in.Bool();
        element.mTexture = in.SymbolBlock();
        element.mUserData = in.U64();
        break;
    case 3: { // exchange: its line entries are its children
        in.U32();
        const uint32_t elems = in.U32();
        for (uint32_t elem = 0; elem < elems; ++elem) {
            const int32_t id = static_cast<int32_t>(in.U32());
            if (in.U32() == 1) {
                element.mChildren.push_back(id);
            }
        }
        in.Text(element.mBranchLink);
        in.Text(element.mEnterScript);
        in.Text(element.mExitScript);
        element.mLangID = static_cast<int32_t>(in.IntBlock());
        element.mExitTrigger = static_cast<int32_t>(in.U32());
        element.mOwnChore = in.SymbolBlock();
        element.mTexture = in.SymbolBlock();
        const size_t notes = in.mAt;
        const uint32_t length = in.U32();
        element.mNextNoteID = static_cast<int32_t>(in.IntBlock());
        in.mAt = notes + length;
        break;
    }
    case 4: // line
        element.mLangID = static_cast<int32_t>(in.IntBlock());
        break;
    default: // text
        in.Text(element.mName);
        element.mLangID = static_cast<int32_t>(in.IntBlock());
        break;
    }
}

void ReadDialogResourceReference(benchmark::State& state) {
    const DialogBenchFile& written = DialogResourceFileOf(state);
    const std::vector<uint8_t>& file = written.mBytes;
    uint32_t classes = 0;
    std::memcpy(&classes, file.data() + 16, 4);
    const size_t section1 = 20 + 12 * size_t{classes};
    uint32_t sectionSize = 0;
    std::memcpy(&sectionSize, file.data() + 4, 4);
    std::chrono::nanoseconds released{0};
    for (auto _ : state) {
        DialogFileCursor in{file.data(), section1};
        int32_t counters[7];
        for (int32_t& counter : counters) {
            counter = static_cast<int32_t>(in.U32());
        }
        auto read = std::make_unique<FlatDialogRead>();
        std::vector<int32_t>& dialogs = read->mDialogs;
        std::vector<int32_t>& solo = read->mSolo;
        std::vector<int32_t>& texts = read->mTexts;
        in.List(dialogs);
        in.List(solo);
        in.List(texts);
        const int32_t projectID = static_cast<int32_t>(in.U32());
        in.Text(read->mPath);
        const uint32_t taskID = in.U32();
        uint32_t counts[6];
        for (uint32_t& count : counts) {
            count = in.U32();
        }
        std::vector<FlatDialogElement>* kinds = read->mKinds;
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<FlatDialogElement>& flat = kinds[kind];
            flat.resize(counts[kind]);
            for (FlatDialogElement& element : flat) {
                element.mKey = static_cast<int32_t>(in.U32());
            }
            for (FlatDialogElement& element : flat) {
                ReadFlatElement(in, kind, element);
            }
        }
        // One reachability pass: every kind's reached keys from the one above.
        std::unordered_set<int32_t>* reached = read->mReached;
        reached[0].insert(dialogs.begin(), dialogs.end());
        reached[2].insert(solo.begin(), solo.end());
        reached[5].insert(texts.begin(), texts.end());
        for (int kind = 0; kind < 4; ++kind) {
            for (const FlatDialogElement& element : kinds[kind]) {
                if (reached[kind].count(element.mKey) != 0) {
                    reached[kind + 1].insert(element.mChildren.begin(), element.mChildren.end());
                    reached[kind + 1].insert(element.mEnterChildren.begin(), element.mEnterChildren.end());
                    reached[kind + 1].insert(element.mExitChildren.begin(), element.mExitChildren.end());
                }
            }
        }
        benchmark::DoNotOptimize(counters);
        benchmark::DoNotOptimize(projectID + static_cast<int32_t>(taskID));
        benchmark::DoNotOptimize(reached[4].size());
        if (in.mAt != section1 + sectionSize || reached[4].size() != written.mReachedLines) {
            state.SkipWithError("the plain reader did not read the section as written");
            break;
        }
        ReleaseUntimed(state, released, [&] { read.reset(); });
    }
    SetDialogBenchCounters(state, released);
}

} // namespace

BENCHMARK(ReadDialogResourceReference)
    ->Name("DialogResourceRead/Reference")
    ->ArgsProduct({{2000, 20000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadDialogResourceEngine)
    ->Name("DialogResourceRead/Engine")
    ->ArgsProduct({{2000, 20000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
