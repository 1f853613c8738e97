// The video-memory watch: the headroom test against the library's answer, the tick after an
// eviction pass, which file textures a pass evicts and in what order, the restore on the next
// bind, the end-of-frame stamps and the watch's timer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Slots/DX11SlotBinder.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::DX11TextureManager;
using RenderAPI::kDefaultLoadParam;
using RenderAPI::TexturePtr;

constexpr std::uint64_t kMB300 = 300000000;
constexpr std::uint64_t kBudget = 4000000000;

class MemoryWatchTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        DX11TextureManager::skipNextMemoryTick = false;
        videomemory::test::setBudget(kBudget);
        driver = addDriver();
    }
    void TearDown() override {
        textures.clear();
        DX11TextureManager::skipNextMemoryTick = false;
        RendererFixture::TearDown();
    }

    FakeDriver* addDriver() {
        auto* made = new FakeDriver({RenderAPI::TextureDriverList::kMissingTextureName});
        manager->driverList.add(made);
        return made;
    }

    // Leaves `headroom` bytes of the budget (negative: usage above the budget).
    static void setHeadroom(std::int64_t headroom) {
        videomemory::test::setUsage(static_cast<std::uint64_t>(static_cast<std::int64_t>(kBudget) - headroom));
    }

    // A file texture loaded at once, `bytes` counted, with its last-used frame and used flag.
    DX11Texture* load(const std::string& name, std::uint64_t bytes = 64, std::uint32_t frame = 0,
                      std::uint32_t used = 0) {
        driver->names.insert(name);
        driver->bytesByName[name] = bytes;
        textures.push_back(manager->loadTexture(name.c_str(), true, kDefaultLoadParam, 1, "test"));
        auto* texture = static_cast<DX11Texture*>(textures.back().get());
        EXPECT_EQ(3u, texture->getState()) << name;
        texture->lastUsedFrame = frame;
        texture->used = used;
        return texture;
    }

    static bool evicted(DX11Texture* texture) {
        return texture->getState() == 3 && texture->resource == nullptr && texture->getNativeView() == nullptr;
    }

    FakeDriver* driver = nullptr;
    std::vector<TexturePtr> textures;
};

// What one tick does with an unused texture and a used one, by the library's answer.
TEST_F(MemoryWatchTest, HeadroomTable) {
    enum Answer { kHeadroom, kNoAnswer, kNoLibrary };
    struct Case {
        const char* name;
        Answer answer;
        std::int64_t headroom;
        bool pass;          // the unused texture is evicted
        bool flagsCleared;  // the used texture's flag goes back to 0
    } cases[] = {
        {"exactly 100,000,000 left", kHeadroom, 100000000, false, true},
        {"one byte less", kHeadroom, 99999999, true, true},
        {"nothing left", kHeadroom, 0, true, true},
        {"usage above the budget", kHeadroom, -5, true, true},
        {"plenty left", kHeadroom, 2000000000, false, true},
        {"the query has no answer", kNoAnswer, 0, false, false},
        {"no library", kNoLibrary, 0, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        textures.clear();
        manager->collectGarbage();  // the textures of the case before
        if (c.answer == kNoLibrary) {
            deleteManager();
            win32::test::setModuleMissing(DX11TextureManager::kVideoMemoryLibrary, true);
            manager = new DX11TextureManager(renderer);
            renderer->textureManager = manager;
            win32::test::setModuleMissing(DX11TextureManager::kVideoMemoryLibrary, false);
            ASSERT_EQ(nullptr, manager->videoMemoryQuery);
            driver = addDriver();
        }
        ++n;
        DX11Texture* unused = load("unused" + std::to_string(n) + ".dds");
        DX11Texture* used = load("used" + std::to_string(n) + ".dds", 64, 0, 1);
        setHeadroom(c.headroom);
        videomemory::test::setUnavailable(c.answer == kNoAnswer);
        const std::int64_t bytesBefore = statistic(render::TEXTURES_MEMORY);
        const std::int64_t countBefore = statistic(render::N_TEXTURES_MEMORY);
        const std::uint64_t queries = videomemory::test::queryCount();

        manager->onMemoryTimer();

        EXPECT_EQ(c.answer == kNoLibrary ? queries : queries + 1, videomemory::test::queryCount());
        EXPECT_EQ(c.pass, evicted(unused));
        EXPECT_FALSE(evicted(used));
        EXPECT_EQ(c.flagsCleared ? 0u : 1u, used->used.load());
        EXPECT_EQ(c.pass, DX11TextureManager::skipNextMemoryTick.load());
        EXPECT_EQ(bytesBefore - (c.pass ? 64 : 0), statistic(render::TEXTURES_MEMORY));
        EXPECT_EQ(countBefore - (c.pass ? 1 : 0), statistic(render::N_TEXTURES_MEMORY));
        EXPECT_EQ(c.pass ? 0u : 64u, unused->memoryBytes.load());
        videomemory::test::setUnavailable(false);
        DX11TextureManager::skipNextMemoryTick = false;
    }
}

// With too little headroom throughout: a pass, then a tick that only clears the skip (no lock,
// no query), then a pass again.
TEST_F(MemoryWatchTest, TheTickAfterAPassOnlyClearsTheSkip) {
    DX11Texture* a = load("a.dds", kMB300, 1);
    DX11Texture* b = load("b.dds", kMB300, 2);
    DX11Texture* c = load("c.dds", kMB300, 3);
    setHeadroom(0);
    const std::uint64_t queries = videomemory::test::queryCount();

    manager->onMemoryTimer();
    EXPECT_TRUE(evicted(a));
    EXPECT_TRUE(evicted(b));
    EXPECT_FALSE(evicted(c)) << "600,000,000 bytes counted: the pass stopped";
    EXPECT_EQ(queries + 1, videomemory::test::queryCount());

    manager->onMemoryTimer();
    EXPECT_FALSE(evicted(c));
    EXPECT_EQ(queries + 1, videomemory::test::queryCount()) << "the skipped tick asks nothing";
    EXPECT_FALSE(DX11TextureManager::skipNextMemoryTick.load());

    manager->onMemoryTimer();
    EXPECT_TRUE(evicted(c)) << "the evicted ones count 0 bytes now";
    EXPECT_EQ(queries + 2, videomemory::test::queryCount());
    EXPECT_TRUE(DX11TextureManager::skipNextMemoryTick.load());
}

// Three unused 300 MB textures: the two least recently used go (frames compared as unsigned
// numbers), and the pass stops before the third, whose flag it does not touch.
TEST_F(MemoryWatchTest, APassEvictsTheOldestUntilItHasCounted500MB) {
    DX11Texture* newest = load("newest.dds", kMB300, 0xF0000000u);
    DX11Texture* oldest = load("oldest.dds", kMB300, 7);
    DX11Texture* middle = load("middle.dds", kMB300, 0x10);
    newest->used = 2;  // a value the pass would leave alone anyway, but only if it got there
    setHeadroom(1);

    manager->onMemoryTimer();

    EXPECT_TRUE(evicted(oldest));
    EXPECT_TRUE(evicted(middle));
    EXPECT_FALSE(evicted(newest));
    EXPECT_EQ(kMB300, newest->memoryBytes.load());
    ASSERT_EQ(3u, manager->registry.fileTextures.size());
    EXPECT_EQ(oldest, manager->registry.fileTextures[0]) << "sorted by last-used frame";
    EXPECT_EQ(middle, manager->registry.fileTextures[1]);
    EXPECT_EQ(newest, manager->registry.fileTextures[2]);
}

// A texture used since the last tick is not evicted but loses its flag (a candidate next time);
// a texture still loading is never evicted, bound or not, though its bytes count; a texture
// showing a fallback refuses.
TEST_F(MemoryWatchTest, UsedLoadingAndFallbackTexturesAreNotEvicted) {
    DX11Texture* used = load("used.dds", kMB300, 1, 1);
    DX11Texture* loading = load("loading.dds", kMB300, 2);
    DX11Texture* loadingBound = load("loading_bound.dds", 64, 3);
    loadingBound->boundSlot = 4;
    // Their loads have started again (a reload through the driver): file implementations in the
    // loading state, the resource of the earlier load still in place.
    auto* reloadA = new RenderAPI::DX11TextureFromFileInternalImpl(driver, {});
    auto* reloadB = new RenderAPI::DX11TextureFromFileInternalImpl(driver, {});
    loading->setInternal(reloadA);
    loadingBound->setInternal(reloadB);
    textures.push_back(manager->loadTexture("absent.dds", true, kDefaultLoadParam, 1, "test"));
    auto* fallback = static_cast<DX11Texture*>(textures.back().get());
    ASSERT_EQ(2u, fallback->getState());
    DX11Texture* next = load("next.dds", kMB300, 4);
    DX11Texture* last = load("last.dds", kMB300, 5);
    setHeadroom(0);

    manager->onMemoryTimer();

    EXPECT_FALSE(evicted(used));
    EXPECT_NE(nullptr, used->resource);
    EXPECT_EQ(0u, used->used.load());
    EXPECT_NE(nullptr, loading->resource) << "a load that is still running keeps its views";
    EXPECT_NE(nullptr, loadingBound->resource);
    EXPECT_EQ(kMB300, loading->memoryBytes.load());
    EXPECT_NE(nullptr, fallback->resource) << "the fallback's implementation refuses";
    EXPECT_TRUE(evicted(next)) << "the loading texture's 300 MB and this one's reach 500 MB";
    EXPECT_FALSE(evicted(last));

    reloadA->finishLoad(true);
    reloadB->finishLoad(true);
    // The used flag is 0 now: the next pass (after the skipped tick) takes the texture.
    manager->onMemoryTimer();
    manager->onMemoryTimer();
    EXPECT_TRUE(evicted(used));
}

// An evicted texture keeps its name, registration and state; the next bind loads it again and
// its bytes are counted again.
TEST_F(MemoryWatchTest, EvictionThenRestoreOnTheNextBind) {
    renderer->slotBinder = new RenderAPI::DX11SlotBinder(device(), context());
    driver->names.insert("rock.dds");
    driver->bytesByName["rock.dds"] = kMB300;
    textures.push_back(manager->loadTexture("rock.dds", false, kDefaultLoadParam, 1, "test"));
    auto* rock = static_cast<DX11Texture*>(textures.back().get());
    ko::test::runPooledTasks();
    ASSERT_EQ(3u, rock->getState());
    const std::int64_t bytes = statistic(render::TEXTURES_MEMORY);
    const std::int64_t count = statistic(render::N_TEXTURES_MEMORY);
    setHeadroom(0);

    manager->onMemoryTimer();

    ASSERT_TRUE(evicted(rock));
    EXPECT_EQ(rock, manager->findTexture("rock.dds").get()) << "still registered";
    EXPECT_EQ(bytes - static_cast<std::int64_t>(kMB300), statistic(render::TEXTURES_MEMORY));
    EXPECT_EQ(count - 1, statistic(render::N_TEXTURES_MEMORY));
    EXPECT_EQ(0u, rock->memoryBytes.load());
    const int loads = driver->loads.load();

    renderer->slotBinder->bindTexture(3, rock);

    EXPECT_EQ(loads + 1, driver->loads.load()) << "restored through the driver list, on a pooled task";
    EXPECT_EQ(3u, rock->getState());
    ASSERT_NE(nullptr, rock->getNativeView());
    EXPECT_EQ(rock->srv, d3d11::test::currentPipeline(context()).stages[d3d11::test::PS].shaderResources[3]) << "the bind waited for the load";
    EXPECT_EQ(bytes, statistic(render::TEXTURES_MEMORY));
    EXPECT_EQ(count, statistic(render::N_TEXTURES_MEMORY));
    EXPECT_EQ(kMB300, rock->memoryBytes.load());
    EXPECT_EQ(1u, rock->used.load());
    renderer->slotBinder->unbindShaderResource(3);
}

// The end of a frame stamps only the textures used since the last tick.
TEST_F(MemoryWatchTest, EndOfFrameStampsUsedTextures) {
    DX11Texture* used = load("used.dds", 64, 3, 1);
    DX11Texture* idle = load("idle.dds", 64, 3, 0);
    manager->onEndFrame(41);
    EXPECT_EQ(41u, used->lastUsedFrame.load());
    EXPECT_EQ(3u, idle->lastUsedFrame.load());
    used->touch();
    idle->touch();
    manager->onEndFrame(42);
    EXPECT_EQ(42u, used->lastUsedFrame.load());
    EXPECT_EQ(42u, idle->lastUsedFrame.load());
}

// The watch runs on a core timer whose firings the rendering thread pumps; a second start
// replaces the timer, a stop removes it, and a bad interval starts nothing.
TEST_F(MemoryWatchTest, TheWatchTicksOnTheMainThreadTimer) {
    ko::test::setManualTimers(true);
    const std::size_t timersBefore = ko::test::activeTimers();
    DX11Texture* idle = load("idle.dds");
    setHeadroom(0);
    const std::uint64_t queries = videomemory::test::queryCount();

    manager->startMemoryWatch(2.0);
    manager->startMemoryWatch(1.0);
    EXPECT_EQ(timersBefore + 1, ko::test::activeTimers()) << "the second start replaced the first timer";
    ko::test::advanceTimers(1.0);
    EXPECT_FALSE(evicted(idle)) << "the firing waits for the main thread's pump";
    ko::test::pumpMainThread();
    EXPECT_TRUE(evicted(idle));
    EXPECT_EQ(queries + 1, videomemory::test::queryCount());

    manager->stopMemoryWatch();
    EXPECT_EQ(timersBefore, ko::test::activeTimers());
    ko::test::advanceTimers(5.0);
    ko::test::pumpMainThread();
    EXPECT_EQ(queries + 1, videomemory::test::queryCount());
    manager->stopMemoryWatch();  // twice: nothing

    manager->startMemoryWatch(0.0);
    EXPECT_EQ(timersBefore, ko::test::activeTimers());
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "the interval 0 is not a positive number"));
    ko::test::setManualTimers(false);
}

// A tick that arrives on another thread than the rendering thread asks nothing and evicts nothing.
TEST_F(MemoryWatchTest, ATickOffTheRenderingThreadDoesNothing) {
    DX11Texture* idle = load("idle.dds");
    setHeadroom(0);
    const std::uint64_t queries = videomemory::test::queryCount();
    std::thread([this] {
        manager->onMemoryTimer();
        manager->onMemoryTimer();
    }).join();
    EXPECT_FALSE(evicted(idle));
    EXPECT_EQ(queries, videomemory::test::queryCount());
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "ticked off the rendering thread"));
    manager->onMemoryTimer();
    EXPECT_TRUE(evicted(idle));
}

}  // namespace
}  // namespace textures_test
