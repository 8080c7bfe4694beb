// MetaStream compression, container sections (one that claims more than it delivers among
// them), nested streams, the closing forms, the object stack, missing-member handlers, messages
// and a closed stream.
#include "MetaStreamSampleSupport.h"

#include <gtest/gtest.h>

namespace meta_stream_test {

TEST_F(MetaStreamTest, LargeSectionsAreCompressedOnClose) {
    auto fill = [](uint32_t size) {
        return [size](MetaStream& meta) {
            std::vector<uint8_t> bytes(size, 0x41);
            meta.SerializeBytes(bytes.data(), size);
        };
    };
    const std::vector<uint8_t> exact = WriteFile(fill(0x8000), true);
    EXPECT_EQ(exact.size(), 20u + 0x8000);
    EXPECT_EQ(exact[7], 0x00);

    const std::vector<uint8_t> larger = WriteFile(fill(0x8001), true);
    EXPECT_EQ(larger[7] & 0x80, 0x80);
    EXPECT_LT(larger.size(), 20u + 0x8001);
    EXPECT_EQ(larger[20], 'Z'); // the container's magic "CVCZ", stored reversed
    EXPECT_EQ(larger[23], 'C');

    // Without compression the same section stays as it is.
    EXPECT_EQ(WriteFile(fill(0x8001), false).size(), 20u + 0x8001);

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(larger), MetaStream::eMetaStream_Read, nullptr));
    // A container holds whole chunks: the section reads as two 64 KB chunks' worth, the
    // written bytes followed by the zero padding of the last chunk.
    EXPECT_EQ(meta.GetSize(), 0x10000u);
    std::vector<uint8_t> back(0x10000);
    EXPECT_EQ(meta.SerializeBytes(back.data(), 0x10000), 0x10000u);
    std::vector<uint8_t> expected(0x10000, 0);
    std::fill(expected.begin(), expected.begin() + 0x8001, 0x41);
    EXPECT_EQ(back, expected);
}

TEST_F(MetaStreamTest, HandMadeContainerSectionReads) {
    // Section 3 as a "CVCZ" container of one 16-byte chunk stored as it is (stored length = C).
    Bytes container;
    container.Magic("ZCVC").U32(16).U32(1).U64(28).U64(44);
    for (uint8_t i = 0; i < 16; ++i) {
        container.U8(static_cast<uint8_t>(0xA0 + i));
    }
    const std::vector<uint8_t> file = Bytes()
                                          .Magic("6VSM")
                                          .U32(4)
                                          .U32(0)
                                          .U32(0x80000000u | static_cast<uint32_t>(container.Size()))
                                          .U32(0)
                                          .U32(9)
                                          .Raw(container.mData)
                                          .mData;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    uint32_t value = 0;
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 9u);
    ASSERT_TRUE(meta.HasSection3());
    ASSERT_TRUE(meta.SwitchToSection3());
    EXPECT_EQ(meta.GetSize(), 16u);
    uint8_t bytes[16] = {};
    EXPECT_EQ(meta.SerializeBytes(bytes, 16), 16u);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[15], 0xAF);
    EXPECT_EQ(meta.GetSizeBeforeSection3(), 20u + 4u);
}

// Section 1 as a "CVCZ" container of four 16-byte chunks: the first stored as it is, each other
// one byte that does not inflate, so the section claims 64 bytes and delivers 16. A read whose
// bytes lie in the first chunk succeeds, however far the stream's buffer or a caller reads
// ahead; one that needs a byte past them delivers nothing and fails the stream, also when asked
// again.
TEST_F(MetaStreamTest, AContainerSectionFailsOnlyTheReadsThatNeedItsUndecodableChunks) {
    Bytes container;
    container.Magic("ZCVC").U32(16).U32(4).U64(52).U64(68).U64(69).U64(70).U64(71);
    container.U32(1).U32(2).U32(3).U32(4).U8(0xFF).U8(0xFF).U8(0xFF);
    const std::vector<uint8_t> file = Bytes()
                                          .Magic("6VSM")
                                          .U32(0x80000000u | static_cast<uint32_t>(container.Size()))
                                          .U32(0)
                                          .U32(0)
                                          .U32(0)
                                          .Raw(container.mData)
                                          .mData;
    {
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(meta.GetSize(), 64u);
        for (uint32_t expected = 1; expected <= 4; ++expected) {
            uint32_t value = 0;
            EXPECT_EQ(meta.SerializeUInt32(&value), 4u);
            EXPECT_EQ(value, expected);
        }
        EXPECT_FALSE(meta.HasReadError());
        uint32_t past = 7;
        EXPECT_EQ(meta.SerializeUInt32(&past), 0u);
        EXPECT_TRUE(meta.HasReadError());
        EXPECT_EQ(meta.SerializeUInt32(&past), 0u);
        EXPECT_EQ(past, 7u);
    }
    {
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        uint8_t bytes[64] = {};
        EXPECT_EQ(meta.ReadDataAhead(bytes, 4, 64), 16u);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[12], 4);
        EXPECT_EQ(meta.GetPos(), 16u);
        EXPECT_FALSE(meta.HasReadError());
        // From inside the first chunk: what lies there reads, a byte more does not.
        meta.SetPos(14);
        EXPECT_EQ(meta.ReadData(bytes, 2), 2u);
        EXPECT_FALSE(meta.HasReadError());
        meta.SetPos(14);
        EXPECT_EQ(meta.ReadData(bytes, 3), 0u);
        EXPECT_TRUE(meta.HasReadError());
    }
}

TEST_F(MetaStreamTest, CompressedFileOfEverySectionRoundTrips) {
    const std::vector<uint8_t> pattern = Pattern(200000, 3);
    auto body = [&](MetaStream& meta) {
        std::vector<uint8_t> copy = pattern;
        meta.SerializeBytes(copy.data(), 100000);
        meta.PushSection2();
        meta.SerializeBytes(copy.data(), 40000);
        meta.PopSection2();
        meta.SwitchToSection3();
        meta.SerializeBytes(copy.data(), 200000);
        meta.SwitchBackFromSection3();
    };
    const std::vector<uint8_t> file = WriteFile(body, true);
    EXPECT_EQ(WriteFile(body, true), file);
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    std::vector<uint8_t> back(100000);
    meta.SerializeBytes(back.data(), 100000);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pattern.begin()));
    ASSERT_TRUE(meta.SwitchToSection3());
    // Whole 64 KB chunks: the written bytes, then the last chunk's zero padding.
    EXPECT_EQ(meta.GetSize(), 0x40000u);
    Ptr<DataStream> bulk;
    meta.ReadDataStream(bulk, 200000);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(ReadAll(bulk), pattern);
    EXPECT_EQ(meta.GetPos(), 200000u);
    meta.ReadDataStream(bulk, 0x100000);
    EXPECT_EQ(ReadAll(bulk), std::vector<uint8_t>(0x40000 - 200000, 0));
    EXPECT_EQ(meta.GetPos(), 0x40000u);
}

TEST_F(MetaStreamTest, CloseFormsGiveTheSameFile) {
    const std::vector<uint8_t> closed = WriteFile(WriteSample);

    MetaStream meta;
    ResourceAddress address;
    ASSERT_TRUE(meta.BeginWrite(&address, nullptr));
    WriteSample(meta);
    Ptr<DataStream> joined;
    meta.CloseToDataStream(joined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(ReadAll(joined), closed);
    EXPECT_EQ(meta.GetMode(), MetaStream::eMetaStream_Closed);

    Ptr<DataStream> none;
    meta.CloseToDataStream(none);
    EXPECT_FALSE(none);

    Ptr<TestStream> target(new TestStream(std::vector<uint8_t>(5, 0xEE)));
    MetaStream* async = new MetaStream();
    ASSERT_TRUE(async->BeginWrite(&address, nullptr));
    WriteSample(*async);
    JobHandleBase handle =
        async->CloseAndDetachStreamAndCopyAsync(Ptr<DataStream>(target.Get()), 5, -1, 0.0f);
    ASSERT_FALSE(handle.IsEmpty());
    // The copy job is a limited job: it waits inside its worker for the copy it starts.
    EXPECT_EQ(handle.GetJob(0)->GetKindFlags(), eJobKind_Limited);
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    handle.Release();
    std::vector<uint8_t> expected(5, 0xEE);
    expected.insert(expected.end(), closed.begin(), closed.end());
    EXPECT_EQ(target->Bytes(), expected);

    MetaStream idle;
    EXPECT_TRUE(idle.CloseAndDetachStreamAndCopyAsync(Ptr<DataStream>(target.Get()), 0, 1, 0.0f).IsEmpty());
}

TEST_F(MetaStreamTest, NestedStreamsRoundTripAndLeaveTheParentAfterThem) {
    const Symbol symbol("inner");
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        uint32_t a = 0xA;
        meta.SerializeUInt32(&a);
        ASSERT_TRUE(meta.BeginNestedStream());
        EXPECT_EQ(meta.GetFrameCount(), 2);
        uint32_t b = 0xB;
        Symbol inner = symbol;
        meta.SerializeUInt32(&b);
        meta.SerializeSymbol(&inner);
        meta.EndNestedStream();
        uint32_t c = 0xC;
        meta.SerializeUInt32(&c);
    });

    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    // The Symbol class went to the nested stream's table only.
    int32_t count = -1;
    meta.GetVersionInfoTable(count);
    EXPECT_EQ(count, 0);
    uint32_t value = 0;
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xAu);
    const uint64_t nestedStart = meta.GetPos();
    ASSERT_TRUE(meta.BeginNestedStream());
    meta.GetVersionInfoTable(count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(meta.HasSection2());
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xBu);
    Symbol read;
    EXPECT_TRUE(meta.SerializeSymbol(&read)); // a nested stream keeps its section 2
    EXPECT_EQ(read, symbol);
    meta.EndNestedStream();
    // Header 32, section 1 of 12 bytes and section 2 of 4.
    EXPECT_EQ(meta.GetPos(), nestedStart + 32 + 12 + 4);
    meta.SerializeUInt32(&value);
    EXPECT_EQ(value, 0xCu);
    EXPECT_EQ(meta.GetPos(), meta.GetSize());
    EXPECT_FALSE(meta.HasReadError());
}

// Nesting deeper than the frame pointers the stream keeps in itself moves them to the heap
// mid-write and mid-read; every level still reads back, and the stream is used again after.
TEST_F(MetaStreamTest, DeeplyNestedStreamsRoundTrip) {
    constexpr uint32_t kDepth = 9;
    auto nest = [](MetaStream& meta, uint32_t depth, auto& self) -> void {
        uint32_t value = depth;
        meta.SerializeUInt32(&value);
        if (depth < kDepth) {
            ASSERT_TRUE(meta.BeginNestedStream());
            EXPECT_EQ(meta.GetFrameCount(), static_cast<int32_t>(depth) + 1);
            self(meta, depth + 1, self);
            meta.EndNestedStream();
        }
        value = 100 + depth;
        meta.SerializeUInt32(&value);
    };
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) { nest(meta, 1, nest); });

    MetaStream meta;
    for (int use = 0; use < 2; ++use) {
        ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
        for (uint32_t depth = 1; depth <= kDepth; ++depth) {
            uint32_t value = 0;
            meta.SerializeUInt32(&value);
            EXPECT_EQ(value, depth);
            if (depth < kDepth) {
                ASSERT_TRUE(meta.BeginNestedStream());
            }
        }
        EXPECT_EQ(meta.GetFrameCount(), static_cast<int32_t>(kDepth));
        for (uint32_t depth = kDepth; depth >= 1; --depth) {
            uint32_t value = 0;
            meta.SerializeUInt32(&value);
            EXPECT_EQ(value, 100 + depth);
            if (depth > 1) {
                meta.EndNestedStream();
            }
        }
        EXPECT_EQ(meta.GetFrameCount(), 1);
        EXPECT_EQ(meta.GetPos(), meta.GetSize());
        EXPECT_FALSE(meta.HasReadError());
        meta.Close();
        EXPECT_EQ(meta.GetFrameCount(), 0);
    }
}

// The outermost frame belongs to the stream and is used again by every attach: nothing of a
// previous use (compression, section sizes, open blocks, the class table, a nested frame
// left open) may carry over.
TEST_F(MetaStreamTest, AStreamUsedAgainStartsFromANewFrame) {
    auto busy = [](MetaStream& meta) {
        std::vector<uint8_t> bytes(0x9000, 0x41);
        meta.BeginBlock();
        meta.SerializeBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Symbol symbol("first use");
        meta.SerializeSymbol(&symbol);
        ASSERT_TRUE(meta.BeginNestedStream());
        uint32_t inner = 7;
        meta.SerializeUInt32(&inner);
        // Neither the block nor the nested stream is ended: the close ends the use.
    };
    auto plain = [](MetaStream& meta) {
        uint32_t value = 0x1234;
        meta.SerializeUInt32(&value);
    };
    const std::vector<uint8_t> fresh = WriteFile(plain);
    const std::vector<uint8_t> nested = WriteFile([](MetaStream& meta) {
        ASSERT_TRUE(meta.BeginNestedStream());
        Symbol symbol("nested");
        meta.SerializeSymbol(&symbol);
        meta.EndNestedStream();
    });

    MetaStream meta;
    for (int use = 0; use < 2; ++use) {
        Ptr<TestStream> first(new TestStream());
        const bool compress = true;
        ASSERT_TRUE(meta.Attach(Ptr<DataStream>(first.Get()), MetaStream::eMetaStream_Write, &compress));
        busy(meta);
        meta.Close();

        Ptr<TestStream> second(new TestStream());
        const bool noCompress = false;
        ASSERT_TRUE(meta.Attach(Ptr<DataStream>(second.Get()), MetaStream::eMetaStream_Write, &noCompress));
        EXPECT_EQ(meta.GetFrameCount(), 1);
        plain(meta);
        meta.Close();
        EXPECT_EQ(second->Bytes(), fresh);

        // A read left inside a nested stream, then a plain file.
        ASSERT_TRUE(meta.Attach(StreamOf(nested), MetaStream::eMetaStream_Read, nullptr));
        ASSERT_TRUE(meta.BeginNestedStream());
        meta.Close();
        ASSERT_TRUE(meta.Attach(StreamOf(fresh), MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(meta.GetFrameCount(), 1);
        int32_t count = -1;
        meta.GetVersionInfoTable(count);
        EXPECT_EQ(count, 0);
        uint32_t value = 0;
        meta.SerializeUInt32(&value);
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(meta.GetPos(), meta.GetSize());
        EXPECT_FALSE(meta.HasReadError());
        meta.Close();
    }
}

TEST_F(MetaStreamTest, ObjectStackHoldsEightObjects) {
    MetaStream meta;
    int objects[9] = {};
    EXPECT_EQ(meta.GetCurrentObject(), nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(meta.PushObject(&objects[i]));
    }
    EXPECT_FALSE(meta.PushObject(&objects[8]));
    EXPECT_EQ(meta.GetCurrentObject(), &objects[7]);
    meta.PopObject();
    EXPECT_EQ(meta.GetCurrentObject(), &objects[6]);
}

bool CountingHandler(MetaStream*, const SerializedVersionInfo::MemberDesc* member, void* userData) {
    ++*static_cast<int*>(userData);
    return member->mName == "mTaken";
}

TEST_F(MetaStreamTest, MissingMemberHandlers) {
    MetaStream meta;
    SerializedVersionInfo::MemberDesc taken;
    taken.mName = "mTaken";
    EXPECT_FALSE(meta.CallMissingMemberCallback(&taken));
    int outer = 0;
    int inner = 0;
    meta.PushMissingMemberCallback(CountingHandler, &outer);
    meta.PushMissingMemberCallback(CountingHandler, &inner);
    EXPECT_TRUE(meta.CallMissingMemberCallback(&taken));
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 0);
    meta.PopMissingMemberCallback();
    SerializedVersionInfo::MemberDesc other;
    other.mName = "mOther";
    EXPECT_FALSE(meta.CallMissingMemberCallback(&other));
    EXPECT_EQ(outer, 1);

    // The engine's handler reads and drops a String member named "mToolString".
    const std::vector<uint8_t> file =
        Bytes().Magic("6VSM").U32(15).U32(0).U32(0).U32(0).Str("tool").U32(99).Zeros(3).mData;
    MetaStream reader;
    ASSERT_TRUE(reader.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    SerializedVersionInfo::MemberDesc tool;
    tool.mName = "mToolString";
    EXPECT_FALSE(MetaStream::SkipToolStringMember(&reader, &other, nullptr));
    EXPECT_TRUE(MetaStream::SkipToolStringMember(&reader, &tool, nullptr));
    uint32_t after = 0;
    reader.SerializeUInt32(&after);
    EXPECT_EQ(after, 99u);
}

TEST_F(MetaStreamTest, MessagesAreReportedOnce) {
    MetaStream meta;
    meta.AddMessage(MetaStream::kMessage_Warning, String("w"));
    EXPECT_FALSE(meta.ReportMessages());
    EXPECT_TRUE(meta.GetMessages().empty());
    meta.AddMessage(MetaStream::kMessage_Error, String("e"));
    EXPECT_TRUE(meta.ReportMessages());
    EXPECT_FALSE(meta.ReportMessages());
}

TEST_F(MetaStreamTest, ClosedStreamTransfersNothing) {
    MetaStream meta;
    EXPECT_EQ(meta.GetStreamType(), 0);
    uint32_t value = 3;
    EXPECT_EQ(meta.SerializeUInt32(&value), 0u);
    EXPECT_EQ(meta.Close(), 0u);
    EXPECT_FALSE(meta.Attach(Ptr<DataStream>(), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_FALSE(meta.Attach(StreamOf(CurrentFormSample()), MetaStream::eMetaStream_Closed, nullptr));
    EXPECT_FALSE(meta.Open(ResourceAddressString("a.prop"), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_FALSE(meta.BeginNestedStream());
}

} // namespace meta_stream_test
