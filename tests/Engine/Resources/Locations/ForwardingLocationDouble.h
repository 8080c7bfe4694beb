// Test doubles for a medium that fails: a location over another that passes every operation to
// the location beneath, for doubles that change one or two of them (a flush or a rename that
// fails, no new files), and whose streams opened or created for writing can be cut short after
// a byte budget, as on a full disk; and the stream that cuts them.
//
// The double answers the inner location's address, so, made after it, it is the one
// FindByAddress finds for that address. It does not own the inner location, which must outlive
// it. Like every location, it is registered under its own name while it lives; tests use it on
// the main thread.
#pragma once

#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>
#include <utility>

namespace location_test {

// A stream over another that takes the bytes below miBudget and fails every write beyond, after
// passing on the part of it that still fits. Reads and information go to the inner stream.
class CutWriteStream final : public DataStream {
public:
    CutWriteStream(Ptr<DataStream> inner, uint64_t budget)
        : DataStream(inner->GetResourceAddress()), mpInner(std::move(inner)), miBudget(budget) {}
    bool DoRead(DataStreamOp& op) override { return mpInner->DoRead(op); }
    bool DoWrite(DataStreamOp& op) override {
        if (op.mOffset + op.mLength <= miBudget) {
            return mpInner->DoWrite(op);
        }
        DataStreamOp part = op;
        part.mLength = op.mOffset < miBudget ? static_cast<uint32_t>(miBudget - op.mOffset) : 0;
        if (part.mLength != 0) {
            mpInner->DoWrite(part);
        }
        op.mDoneCount = part.mLength;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t query) override { mpInner->GetInfo(info, query); }

private:
    Ptr<DataStream> mpInner;
    uint64_t miBudget;
};

// Passes every operation a location kind defines to the inner location. With miWriteBudget
// set, each stream opened or created for writing takes that many bytes and fails beyond.
class ForwardingLocationDouble : public ResourceConcreteLocation {
public:
    static constexpr uint64_t kUnlimited = ~0ull;

    ForwardingLocationDouble(const char* name, ResourceConcreteLocation* inner)
        : ResourceConcreteLocation(Symbol(name), kSearchedList), mpInner(inner) {}

    ResourceAddress GetAddress() override { return mpInner->GetAddress(); }
    bool HasResource(const Symbol& name) override { return mpInner->HasResource(name); }
    int32_t GetResourceAccess(const Symbol& name) override { return mpInner->GetResourceAccess(name); }
    bool SetResourceAccess(const Symbol& name, int32_t access) override {
        return mpInner->SetResourceAccess(name, access);
    }
    bool PrepareForWrite(const Symbol& name, int32_t a, int32_t b) override {
        return mpInner->PrepareForWrite(name, a, b);
    }
    bool GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) override {
        return mpInner->GetResourceSymbols(symbols, pattern);
    }
    bool GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) override {
        return mpInner->GetResourceInfo(name, info);
    }
    String GetResourceName(const Symbol& name) override { return mpInner->GetResourceName(name); }
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t mode, int32_t option) override {
        return Cut(mpInner->OpenResource(name, mode, option), mode);
    }
    bool DeleteResource(const Symbol& name) override { return mpInner->DeleteResource(name); }
    bool RenameResource(const Symbol& name, const String& newName) override {
        return mpInner->RenameResource(name, newName);
    }
    bool FlushResource(const Symbol& name) override { return mpInner->FlushResource(name); }
    bool FlushLocation() override { return mpInner->FlushLocation(); }
    void SetCacheMode(int32_t mode) override { mpInner->SetCacheMode(mode); }
    bool IsCaching() override { return mpInner->IsCaching(); }
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t mode) override {
        return Cut(mpInner->CreateResourceStream(name, mode), mode);
    }

    uint64_t miWriteBudget = kUnlimited;

private:
    Ptr<DataStream> Cut(Ptr<DataStream> stream, int32_t mode) const {
        if (!stream || (mode & kOpenWrite) == 0 || miWriteBudget == kUnlimited) {
            return stream;
        }
        return Ptr<DataStream>(new CutWriteStream(std::move(stream), miWriteBudget));
    }

    ResourceConcreteLocation* mpInner;
};

} // namespace location_test
