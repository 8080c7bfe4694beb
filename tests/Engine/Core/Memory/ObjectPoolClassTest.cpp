// Object pools seen from their users: free elements poisoned under AddressSanitizer, classes
// that take their objects from a pool of their own, and the process-wide class pools with their
// fixed figures.
#include "Core/Memory/ObjectPool.h"

#include "Core/Memory/AsanPoison.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace object_pool_test {

#if defined(ENGINE_ASAN)
TEST(ObjectPoolDeathTest, FreeElementsArePoisoned) {
    // The child runs this test alone in a fresh process: earlier tests have left threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ObjectPool pool(false, "Poisoned", 32, 16, 8, -2);
    volatile unsigned char* freed = static_cast<unsigned char*>(pool.Alloc());
    ASSERT_NE(freed, nullptr);
    freed[0] = 1;
    ASSERT_TRUE(pool.Free(const_cast<unsigned char*>(freed)));
    EXPECT_DEATH((void)freed[9], "use-after-poison");
    // Never handed out: an element further on in the page.
    volatile unsigned char* untouched = static_cast<volatile unsigned char*>(pool.Alloc()) + 32 * 10;
    EXPECT_DEATH((void)untouched[0], "use-after-poison");
    pool.Free(const_cast<unsigned char*>(untouched - 32 * 10));
    // A trimmed-back element sitting in a page's free list.
    void* block = pool.Alloc();
    pool.Free(block);
    pool.Trim();
    volatile unsigned char* listed = static_cast<volatile unsigned char*>(block);
    EXPECT_DEATH((void)listed[16], "use-after-poison");
}
#endif

// A class that takes its objects from a pool of its own.
class PooledWidget {
    ENGINE_POOL_ALLOCATED(PooledWidget, WidgetPool())

public:
    static ObjectPool& WidgetPool() {
        static ObjectPool pool(false, "PooledWidget", sizeof(PooledWidget), 4, 4, -2);
        return pool;
    }
    static int sLive;
    explicit PooledWidget(int value) : mValue(value) { ++sLive; }
    ~PooledWidget() { --sLive; }
    int mValue;
    double mPadding[3] = {};
};
int PooledWidget::sLive = 0;

TEST(ObjectPoolTest, PooledClassNewAndDeleteUseItsPool) {
    ObjectPool& pool = PooledWidget::WidgetPool();
    EXPECT_EQ(pool.GetElementSize(), static_cast<int32_t>(sizeof(PooledWidget)));
    std::vector<PooledWidget*> widgets;
    for (int i = 0; i < 10; ++i) {
        widgets.push_back(new PooledWidget(i));
    }
    EXPECT_EQ(PooledWidget::sLive, 10);
    EXPECT_EQ(pool.GetUsedBytes(), 10 * sizeof(PooledWidget));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(widgets[i]->mValue, i);
        delete widgets[i];
    }
    EXPECT_EQ(PooledWidget::sLive, 0);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(ObjectPoolTest, ClassPoolTableHasTheFixedFigures) {
    struct Row {
        ObjectPoolClass mId;
        const char* mName;
        int32_t mFirst;
        int32_t mGrowth;
        int32_t mCategory;
    };
    const Row rows[] = {
        {eObjectPoolClass_Agent, "Agent", 1024, 256, -3},
        {eObjectPoolClass_FunctionBase, "FunctionBase", 65536, 4096, -2},
        {eObjectPoolClass_PropertySetKeyInfo, "PropertySet::KeyInfo", 98304, 4096, -2},
        {eObjectPoolClass_LightInstance, "LightInstance", 256, 64, -3},
        {eObjectPoolClass_RenderObject_Mesh, "RenderObject_Mesh", 256, 32, -2},
        {eObjectPoolClass_RenderTexture, "RenderTexture", 16, 16, -2},
        {eObjectPoolClass_WeakPointerSlot, "WeakPointerSlot", 512, 256, -2},
    };
    for (const Row& row : rows) {
        const ObjectPool::ClassInfo& info = ObjectPool::GetClassInfo(row.mId);
        EXPECT_STREQ(info.mName, row.mName);
        EXPECT_EQ(info.mFirstPageElements, row.mFirst);
        EXPECT_EQ(info.mGrowthPageElements, row.mGrowth);
        EXPECT_EQ(info.mCategory, row.mCategory);
    }
}

// Class pools are process-wide and made once, so these run in a child process: the
// classes that will own them must find them unused.
struct FakeNode {
    ENGINE_POOLED_CLASS(FakeNode, eObjectPoolClass_Node)

public:
    char mBytes[176];
};

TEST(ObjectPoolDeathTest, ClassPoolIsMadeOnceWithTheTableFiguresAndTheClassSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ObjectPool& pool = FakeNode::GetObjectPool();
            FakeNode* node = new FakeNode;
            const bool ok = std::strcmp(pool.GetName(), "Node") == 0 && pool.GetElementSize() == 176 &&
                            pool.GetTotalBytes() == 1024u * 176 && pool.GetUsedBytes() == 176 &&
                            &ObjectPool::GetClassPool(eObjectPoolClass_Node, 176) == &pool &&
                            ObjectPool::FindForSize(1) != nullptr;
            delete node;
            std::_Exit(ok && pool.GetUsedBytes() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            ObjectPool::GetClassPool(eObjectPoolClass_Selectable, 232);
            ObjectPool::GetClassPool(eObjectPoolClass_Selectable, 240);
        },
        "Selectable");
}

} // namespace object_pool_test
