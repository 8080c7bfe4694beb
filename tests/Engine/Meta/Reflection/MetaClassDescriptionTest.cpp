// Descriptions built by GetMetaClassDescription<T> through the builder: members and bases from
// member pointers, operations by id, object functions, a class that reaches itself, many threads
// asking at once, and rebuilding after the registry is shut down.
#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace MetaDescTest {

// Not polymorphic and standard layout, so offsetof may be used on it; the flag check later expects
// exactly the flag set here plus the one that registration adds.
struct Point {
    float x = 0;
    float y = 0;
    static void DescribeMeta(MetaClassBuilder<Point>& meta) {
        meta.Flags(MetaFlag_NoBlock).DefaultObjectFunctions().Member<&Point::x>("x").Member<&Point::y>("y");
    }
};

// The virtual destructor gives this class a vtable pointer. It does not ask for object functions,
// so its description carries none and New on it returns null.
struct Named {
    virtual ~Named() = default;
    String mName; // not described: copied by the object functions only
    float mWeight = 1.0f;
    static void DescribeMeta(MetaClassBuilder<Named>& meta) { meta.Member<&Named::mWeight>("mWeight"); }
};

// The two handlers ignore their arguments; the tests compare their addresses. The different return
// values also keep the bodies distinct, so a linker that folds identical functions cannot give
// both one address.
int32_t PathToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}
int32_t OtherToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Error;
}

// Two bases, the second at a non-zero offset; a member declared in a base.
struct Path : Point, Named {
    int32_t mCount = 3;
    static void DescribeMeta(MetaClassBuilder<Path>& meta) {
        // The order of the calls is the order of the member list: two base parts, then mCount
        // under two names, four records in all. Both names point at the same bytes but carry
        // different type descriptions. ToString is given twice so that the rule for duplicates can
        // be tested.
        meta.Extension("path")
            .DefaultObjectFunctions()
            .Base<Point>()
            .Base<Named>()
            .Member<&Path::mCount>("mCount")
            .MemberAs<ULong32, &Path::mCount>("mCountAsLong", MetaMemberFlag_NotSerialized)
            .Operation<MetaOperation_ToString, &PathToString>()
            .Operation<MetaOperation_ToString, &OtherToString>();
    }
};

// A class that reaches itself through a member's description (as a container of its own type
// would), and a pair that reach each other.
struct SelfReaching {
    int32_t mValue = 0;
    // Defined further down, after gSelfRecord, the record its body hands to the builder.
    static void DescribeMeta(MetaClassBuilder<SelfReaching>& meta);
};
struct PingA;
struct PingB {
    int32_t mValue = 0;
    // The body has to wait until PingA is declared in full. PingA holds a PingB by value, so PingB
    // must come first and can name PingA only as an incomplete type here.
    static void DescribeMeta(MetaClassBuilder<PingB>& meta);
};
struct PingA {
    PingB mB;
    static void DescribeMeta(MetaClassBuilder<PingA>& meta) { meta.Member<&PingA::mB>("mB"); }
};

// The pure virtual function means no object can be constructed, yet the class still asks for the
// default object functions. That must compile, and New must then answer null.
struct Abstract {
    virtual ~Abstract() = default;
    virtual void Run() = 0;
    static void DescribeMeta(MetaClassBuilder<Abstract>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace MetaDescTest

// The names are registered without their namespace. The tests compare them as text and through
// their hash, so renaming one here also means changing the expected strings.
ENGINE_TYPE_NAME_AS(MetaDescTest::Point, "Point");
ENGINE_TYPE_NAME_AS(MetaDescTest::Named, "Named");
ENGINE_TYPE_NAME_AS(MetaDescTest::Path, "Path");
ENGINE_TYPE_NAME_AS(MetaDescTest::SelfReaching, "SelfReaching");
ENGINE_TYPE_NAME_AS(MetaDescTest::PingA, "PingA");
ENGINE_TYPE_NAME_AS(MetaDescTest::PingB, "PingB");
ENGINE_TYPE_NAME_AS(MetaDescTest::Abstract, "Abstract");

namespace MetaDescTest {

// Static storage keeps this record alive across every shutdown and rebuild of the registry in the
// process.
MetaMemberDescription gSelfRecord;
void SelfReaching::DescribeMeta(MetaClassBuilder<SelfReaching>& meta) {
    // The member is fictitious: no SelfReaching lies inside another at offset 0, and no test reads
    // an object through it. What matters is that the description of the class is requested while
    // that same description is being built.
    meta.MemberAt<SelfReaching>(gSelfRecord, "mSelf", 0);
}
MetaMemberDescription gBackRecord;
void PingB::DescribeMeta(MetaClassBuilder<PingB>& meta) {
    // The real member comes first, so the link back to PingA is at index 1 of the list, where the
    // test looks for it. Together with PingA's mB it closes the cycle.
    meta.Member<&PingB::mValue>("mValue").MemberAt<PingA>(gBackRecord, "mBack", 0);
}

} // namespace MetaDescTest

namespace meta_class_description_test {

using namespace MetaDescTest;

// Every test starts and ends with an empty registry, as an engine start does.
class MetaDescriptionTest : public ::testing::Test {
protected:
    // Clearing before the test as well as after it also removes descriptions registered by code
    // outside this fixture.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// Copies the linked list into a vector in list order so that tests can index it. The pointers are
// borrowed from the description, and the description itself must not be null.
std::vector<const MetaMemberDescription*> Members(const MetaClassDescription* description) {
    std::vector<const MetaMemberDescription*> members;
    for (const MetaMemberDescription* m = description->mpFirstMember; m != nullptr; m = m->mpNext) {
        members.push_back(m);
    }
    return members;
}

TEST_F(MetaDescriptionTest, BuildsMembersBasesAndFlags) {
    MetaClassDescription* path = GetMetaClassDescription<Path>();
    ASSERT_TRUE(path->IsRegistered());
    EXPECT_EQ(path, GetMetaClassDescription<Path>());
    EXPECT_STREQ(path->mpTypeName, "Path");
    // The lower-case spelling gives the same hash as the registered name "Path", so the hash
    // ignores case while the stored name keeps it.
    EXPECT_EQ(path->mHash, Symbol("path").GetCRC());
    EXPECT_EQ(path->mClassSize, sizeof(Path));
    EXPECT_STREQ(path->mpExtension, "path");

    const std::vector<const MetaMemberDescription*> members = Members(path);
    // This has to be an ASSERT: the loop below runs to members.size() and indexes an array of
    // four, so a fifth member would read past its end.
    ASSERT_EQ(members.size(), 4u);
    struct Expected {
        const char* mpName;
        int64_t mOffset;
        uint32_t mFlags;
        MetaClassDescription* mpType;
    };
    // Offsets are measured on a real object, because Path is not standard layout and the place of
    // its base parts is up to the compiler.
    const Path probe;
    const auto offset = [&](const void* part) {
        return static_cast<int64_t>(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
    };
    // A base part is listed like a member, named "Baseclass_" plus the type name and marked by its
    // flag. The static_casts let the compiler apply the base adjustment that the builder must have
    // found by itself.
    const Expected expected[] = {
        {"Baseclass_Point", offset(static_cast<const Point*>(&probe)), MetaMemberFlag_BaseClass,
         GetMetaClassDescription<Point>()},
        {"Baseclass_Named", offset(static_cast<const Named*>(&probe)), MetaMemberFlag_BaseClass,
         GetMetaClassDescription<Named>()},
        {"mCount", offset(&probe.mCount), 0, GetMetaClassDescription<int32_t>()},
        {"mCountAsLong", offset(&probe.mCount), MetaMemberFlag_NotSerialized,
         GetMetaClassDescription<ULong32>()},
    };
    // The polymorphic base is laid out first, so the Point part is not at the start.
    EXPECT_NE(expected[0].mOffset, 0);
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_STREQ(members[i]->mpName, expected[i].mpName);
        EXPECT_EQ(members[i]->mOffset, expected[i].mOffset) << expected[i].mpName;
        EXPECT_EQ(members[i]->mFlags, expected[i].mFlags) << expected[i].mpName;
        EXPECT_EQ(members[i]->mpMemberType, expected[i].mpType) << expected[i].mpName;
        EXPECT_EQ(members[i]->mpOwner, path);
    }
    // Normalising removes the space from "unsigned long".
    EXPECT_STREQ(GetMetaClassDescription<ULong32>()->mpTypeName, "unsignedlong");

    const MetaClassDescription* point = GetMetaClassDescription<Point>();
    EXPECT_EQ(point->GetFlags(), MetaFlag_NoBlock | MetaFlag_Registered);
    // With a four-byte float, y lies at offset 4.
    EXPECT_EQ(Members(point)[1]->mOffset, static_cast<int64_t>(offsetof(Point, y)));
    EXPECT_EQ(Members(GetMetaClassDescription<Named>())[0]->mpMemberType, GetMetaClassDescription<float>());
}

TEST_F(MetaDescriptionTest, FindMemberIsExactAndShallow) {
    MetaClassDescription* path = GetMetaClassDescription<Path>();
    EXPECT_NE(MetaClassDescription::FindMember(path, "mCount"), nullptr);
    // Member names are case-sensitive, unlike type hashes.
    EXPECT_EQ(MetaClassDescription::FindMember(path, "mcount"), nullptr);
    // A prefix of a name is no match; this call also goes through a String instead of a literal.
    EXPECT_EQ(MetaClassDescription::FindMember(path, String("mCoun")), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMember(path, "x"), nullptr); // inside a base part
}

TEST_F(MetaDescriptionTest, FirstInstalledOperationWins) {
    MetaClassDescription* path = GetMetaClassDescription<Path>();
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, MetaOperation_ToString), &PathToString);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, MetaOperation_Serialize), nullptr);
    // Point installs no ToString, and the lookup reports that as null instead of handing out a
    // default.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<Point>(),
                                                               MetaOperation_ToString),
              nullptr);

    // Static, because TearDown shuts the registry down after the test body has returned, when a
    // local record would already be gone.
    static MetaOperationDescription later{MetaOperation_ToString, &OtherToString, nullptr};
    // The return value tells the two outcomes apart: the record already present when the id is
    // taken, or null when the new one was accepted, as with id 200 below.
    const MetaOperationDescription* present = MetaClassDescription::InstallOperation(path, &later);
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(present->mpFunction, &PathToString);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, MetaOperation_ToString), &PathToString);

    // Ids beyond the table are kept in the list.
    static MetaOperationDescription high{200, &OtherToString, nullptr};
    EXPECT_EQ(MetaClassDescription::InstallOperation(path, &high), nullptr);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, 200), &OtherToString);
    // A negative id must be answered with null and not used as an index.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, -1), nullptr);
}

TEST_F(MetaDescriptionTest, ObjectFunctions) {
    MetaClassDescription* path = GetMetaClassDescription<Path>();
    void* object = MetaClassDescription::New(path);
    ASSERT_NE(object, nullptr);
    // mName has no member record, so finding it in the copy proves that the C++ copy constructor
    // ran and not a walk over described members.
    static_cast<Path*>(object)->mName = "copied";
    alignas(Path) unsigned char storage[sizeof(Path)];
    MetaClassDescription::CopyConstruct(path, storage, object);
    EXPECT_EQ(reinterpret_cast<Path*>(storage)->mName, "copied");
    // Destroy ends the object built in the local buffer and leaves the memory alone; Delete is for
    // the one that came from New.
    MetaClassDescription::Destroy(path, storage);
    MetaClassDescription::Delete(path, object);

    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<Abstract>()), nullptr);
    // No table at all: New gives null and the others do nothing.
    MetaClassDescription* named = GetMetaClassDescription<Named>();
    EXPECT_EQ(MetaClassDescription::New(named), nullptr);
    // The buffer no longer holds an object here; its address merely serves as a value that the
    // cast must leave unchanged.
    void* untouched = storage;
    MetaClassDescription* concrete = named;
    MetaClassDescription::CastToConcreteObject(named, untouched, concrete);
    EXPECT_EQ(untouched, storage);
    EXPECT_EQ(concrete, named);
}

// A deadlock would show as a test that hangs, not as a failed expectation.
TEST_F(MetaDescriptionTest, ClassesThatReachThemselvesDoNotDeadlock) {
    MetaClassDescription* self = GetMetaClassDescription<SelfReaching>();
    ASSERT_TRUE(self->IsRegistered());
    EXPECT_EQ(Members(self)[0]->mpMemberType, self);

    MetaClassDescription* b = GetMetaClassDescription<PingB>();
    MetaClassDescription* a = GetMetaClassDescription<PingA>();
    EXPECT_EQ(Members(b)[1]->mpMemberType, a);
    EXPECT_EQ(Members(a)[0]->mpMemberType, b);
    EXPECT_TRUE(a->IsRegistered());
    // Zero means that no lock is still held once the outermost getter has returned.
    EXPECT_EQ(a->mLockWord.load(), 0);
    EXPECT_EQ(b->mLockWord.load(), 0);
}

// Threads ask at once for classes that reach each other from opposite ends (A -> B and B -> A),
// which would deadlock with one lock per description; each class is built exactly once.
TEST_F(MetaDescriptionTest, ManyThreadsBuildOnce) {
    // The registry is emptied in every round, so the threads race to build from nothing twenty
    // times instead of once.
    for (int round = 0; round < 20; ++round) {
        MetaClassDescription::ShutdownRegistry();
        // A start gate: each thread counts itself in and spins until all eight are there, so that
        // their first requests overlap.
        std::atomic<int> ready{0};
        constexpr int kThreads = 8;
        // Sized before the threads start. Thread t writes element t alone, so the vectors need no
        // lock, and join makes the results visible to the main thread.
        std::vector<MetaClassDescription*> seenA(kThreads), seenB(kThreads), seenPath(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it; the rest can be
            // captured by reference since the threads are joined before those locals end.
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                if (t % 2 == 0) {
                    seenA[t] = GetMetaClassDescription<PingA>();
                    seenB[t] = GetMetaClassDescription<PingB>();
                } else {
                    seenB[t] = GetMetaClassDescription<PingB>();
                    seenA[t] = GetMetaClassDescription<PingA>();
                }
                seenPath[t] = GetMetaClassDescription<Path>();
                // Reads the member list right after the getter returns, so a description handed
                // out before it was completely built would show here.
                EXPECT_EQ(seenPath[t]->mpFirstMember->mpMemberType, GetMetaClassDescription<Point>());
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(seenA[t], GetMetaClassDescription<PingA>());
            EXPECT_EQ(seenB[t], GetMetaClassDescription<PingB>());
            EXPECT_EQ(seenPath[t], GetMetaClassDescription<Path>());
        }
        EXPECT_EQ(Members(GetMetaClassDescription<Path>()).size(), 4u);
        EXPECT_EQ(Members(GetMetaClassDescription<PingB>()).size(), 2u);
    }
}

TEST_F(MetaDescriptionTest, ShutdownClearsAndGettersRebuild) {
    MetaClassDescription* path = GetMetaClassDescription<Path>();
    // Saved now, because the shutdown resets the field to 0.
    const uint64_t hash = path->mHash;
    MetaClassDescription::ShutdownRegistry();
    EXPECT_FALSE(path->IsRegistered());
    EXPECT_EQ(path->mHash, 0u);
    EXPECT_EQ(path->mpFirstMember, nullptr);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, MetaOperation_ToString), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(hash), nullptr);

    // The same address comes back, so a pointer kept across a shutdown still refers to this class,
    // but its contents are empty until a getter rebuilds them.
    EXPECT_EQ(GetMetaClassDescription<Path>(), path);
    EXPECT_EQ(path->mHash, hash);
    EXPECT_EQ(Members(path).size(), 4u);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(path, MetaOperation_ToString), &PathToString);
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(hash), path);
    // Declared as "path"; the lookup by extension ignores case.
    EXPECT_EQ(MetaClassDescription::FindByExtension("PATH"), path);
}

} // namespace meta_class_description_test
