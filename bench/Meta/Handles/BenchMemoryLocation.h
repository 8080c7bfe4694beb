// BenchMemoryLocation: a read-only resource location over named byte vectors for the handle and
// loader benchmarks. It is registered in the searched list and mapped into the master location
// under its own name, so plain resource names find it; each open gives a fresh memory stream
// holding a copy of the bytes (what a file read costs, without the disk).
//
// Threads: resources are added before any reader runs; opens may then come from any thread.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bench {

class BenchMemoryLocation final : public ResourceConcreteLocation {
public:
    // name is the location's own name (e.g. "<HandleBench>/"); child the entry's name in the
    // master location.
    BenchMemoryLocation(const char* name, const char* child)
        : ResourceConcreteLocation(Symbol(name), kSearchedList), mChild(child) {
        mAddress.InitFromNameAndScheme(Symbol(name), eResourceScheme_File);
        ResourceCreateMasterLocation()->AddChild(mChild, 1, Ptr<ResourceLogicalLocation>(this));
    }
    ~BenchMemoryLocation() override {
        if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
            master->RemoveChild(mChild, Ptr<ResourceLogicalLocation>(this));
        }
    }

    // Before any reader runs.
    void Put(const Symbol& name, std::vector<uint8_t> bytes) { mEntries[name.GetCRC()] = std::move(bytes); }

    ResourceAddress GetAddress() override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mEntries.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t) override {
        const auto found = mEntries.find(name.GetCRC());
        if ((mode & kOpenRead) == 0 || found == mEntries.end()) {
            return nullptr;
        }
        // Pages no larger than the resource needs: a file read costs its bytes, not a 64 KiB
        // page zeroed for every small resource.
        uint64_t pageSize = 256;
        while (pageSize < found->second.size()) {
            pageSize <<= 1;
        }
        Ptr<DataStream> stream = CreateMemoryStream(mAddress.MakeChild(name), pageSize, nullptr);
        if (!found->second.empty()) {
            DataStreamOp op;
            op.mpBuffer = found->second.data();
            op.mLength = static_cast<uint32_t>(found->second.size());
            if (!stream->Write(op)) {
                return nullptr;
            }
        }
        return stream;
    }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }

private:
    Symbol mChild;
    ResourceAddress mAddress;
    std::unordered_map<uint64_t, std::vector<uint8_t>> mEntries;
};

} // namespace bench
