// The texture manager's registry: loading by name, lookup, release and collection per kind,
// default parameters, its destructor, and the probe of the video-memory library.
#include <gtest/gtest.h>

#include <cstring>

#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11StagingTexture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "Textures/SiblingLibrary.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::DX11TextureManager;
using RenderAPI::TextureDesc;
using RenderAPI::kDefaultLoadParam;

// Fixture for the registry tests. Pool tasks stay queued until a test runs them or something waits
// for them, which is what lets the tests below look at a texture whose load hasn't started.
class TextureManagerTest : public RendererFixture {
protected:
    // Registers a driver that takes the given names and returns it, so that a test can read its
    // load counter and last parameters. No test deletes the driver after adding it to the list.
    FakeDriver* addDriver(std::set<std::string> names) {
        auto* driver = new FakeDriver(std::move(names));
        manager->driverList.add(driver);
        return driver;
    }
};

TEST_F(TextureManagerTest, LoadingByNameRegistersOneTexturePerName) {
    FakeDriver* driver = addDriver({"a.dds", "b.dds"});
    // An empty and a null name are refused in both modes, immediate and background, and leave no
    // entry in the registry.
    EXPECT_FALSE(manager->loadTexture("", true, kDefaultLoadParam, 1, "test"));
    EXPECT_FALSE(manager->loadTexture(nullptr, false, kDefaultLoadParam, 1, "test"));
    EXPECT_TRUE(manager->registry.textures.empty());

    auto first = manager->loadTexture("a.dds", true, kDefaultLoadParam, 1, "test");
    // This asks for a background load, but the name is already registered and loaded, so the same
    // object comes back at state 3.
    auto again = manager->loadTexture("a.dds", false, kDefaultLoadParam, 1, "test");
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(3u, first->getState());

    auto background = manager->loadTexture("b.dds", false, kDefaultLoadParam, 1, "test");
    EXPECT_EQ(0u, background->getState()) << "queued";
    // A repeated request while the load is still queued must join it. A second task for the same
    // name would make the load count below 3 instead of 2.
    EXPECT_EQ(background.get(), manager->loadTexture("b.dds", false, kDefaultLoadParam, 1, "test").get());
    EXPECT_EQ(1u, ko::test::pendingPooledTasks()) << "one task for one name";
    ko::test::runPooledTasks();
    EXPECT_EQ(3u, background->getState());
    // Four requests went out, two for each name, and the driver loaded twice.
    EXPECT_EQ(2, driver->loads.load());
    EXPECT_EQ(2u, manager->registry.fileTextures.size());
    // The texture points back to its manager. The destructor test below checks that this pointer
    // is cleared at shutdown.
    EXPECT_EQ(manager, static_cast<DX11Texture*>(background.get())->manager);
}

TEST_F(TextureManagerTest, ImmediateRequestWaitsForABackgroundLoad) {
    addDriver({"a.dds"});
    auto background = manager->loadTexture("a.dds", false, kDefaultLoadParam, 1, "test");
    // The load has to be pending here. Otherwise the next request would find a finished texture
    // and the wait would go untested.
    ASSERT_EQ(1u, ko::test::pendingPooledTasks());
    auto immediate = manager->loadTexture("a.dds", true, kDefaultLoadParam, 1, "test");
    EXPECT_EQ(background.get(), immediate.get());
    EXPECT_EQ(3u, immediate->getState()) << "the immediate request returned once the load had ended";
    // The immediate request finished the queued task and added none of its own.
    EXPECT_EQ(0u, ko::test::pendingPooledTasks());
    EXPECT_EQ(1, static_cast<DX11Texture*>(immediate.get())->loadSync.load()) << "it restores synchronously from now on";
}

TEST_F(TextureManagerTest, DefaultAndExplicitLoadParameters) {
    // Each case loads a new name, because a registered texture would be returned without a call to
    // the driver and lastParams would keep its old value.
    FakeDriver* driver = addDriver({"a.dds", "b.dds", "c.dds"});
    manager->loadTexture("a.dds", true, kDefaultLoadParam, 1, "test");
    EXPECT_EQ((RenderAPI::TextureLoadParams{0, 2, false}), driver->lastParams);
    // New defaults apply to loads requested after this call.
    manager->setDefaultLoadParams(1, 64);
    manager->loadTexture("b.dds", true, kDefaultLoadParam, 1, "test");
    EXPECT_EQ((RenderAPI::TextureLoadParams{1, 64, false}), driver->lastParams);
    // An explicit parameter sets the third field to true and brings the 1 after it into use: {5,
    // 1, true}. The two loads above passed that 1 as well, yet their second field came from the
    // defaults, 2 and then 64.
    manager->loadTexture("c.dds", true, 5, 1, "test");
    EXPECT_EQ((RenderAPI::TextureLoadParams{5, 1, true}), driver->lastParams);
}

// What a last release does, by kind, and what a request by name finds afterwards.
TEST_F(TextureManagerTest, ReleaseAndCollectionByKind) {
    addDriver({"file.dds"});
    {  // a file texture is cached at count 0 and handed out again with its resource
        auto texture = manager->loadTexture("file.dds", true, kDefaultLoadParam, 1, "test");
        // A plain pointer adds no reference, so the reset below takes the count to 0. Reading
        // through it afterwards relies on the cache keeping the object alive.
        DX11Texture* kept = static_cast<DX11Texture*>(texture.get());
        texture.reset();
        EXPECT_EQ(1u, manager->registry.textures.size());
        // The lookup must not leave a reference behind, or the texture could not be collected
        // later.
        EXPECT_TRUE(manager->textureExists("file.dds"));
        EXPECT_EQ(0, kept->refCount()) << "textureExists leaves it cached";
        auto back = manager->findTexture("file.dds");
        EXPECT_EQ(kept, back.get());
        // The view is still there, so the cached texture came back without a new load.
        EXPECT_NE(nullptr, back->getNativeView());
    }
    // The handle from findTexture ended with the block, so the count is 0 again and the collection
    // deletes the texture. The pointer kept above is out of scope by then.
    manager->collectGarbage();
    EXPECT_TRUE(manager->registry.textures.empty());
    EXPECT_TRUE(manager->registry.fileTextures.empty());
    EXPECT_FALSE(manager->findTexture("file.dds")) << "after the collection a request loads anew";

    // This description and the render target's below differ in their name and in the number before
    // the MSAA mode: 0 gives a plain texture, 1 a render target.
    const TextureDesc plain("plain", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE);
    {  // a created texture under two names is found and deleted once
        auto texture = manager->createTexture(plain, "test");
        // The second key refers to the same object and adds no reference. The collection must
        // erase both entries but delete the object once.
        manager->registry.textures["alias"] = static_cast<DX11Texture*>(texture.get());
        auto again = manager->createTexture(plain, "test");
        EXPECT_EQ(texture.get(), again.get());
    }
    manager->collectGarbage();
    EXPECT_TRUE(manager->registry.textures.empty());

    const TextureDesc target("target", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 1, render::MSAA_NONE);
    RenderAPI::ITexture* firstTarget = nullptr;
    {  // a render target is deleted at its last release and its name is free again
        auto texture = manager->createTexture(target, "test");
        firstTarget = texture.get();
    }
    // No collection ran in between: the last release alone emptied this map, unlike for the two
    // kinds above.
    EXPECT_TRUE(manager->registry.renderTargets.empty());
    auto second = manager->createTexture(target, "test");
    // A stale entry under the name would make this creation fail or return a deleted object.
    ASSERT_TRUE(second);
    EXPECT_NE(nullptr, dynamic_cast<RenderAPI::DX11RenderTarget*>(second.get()));
    (void)firstTarget;

    // A request of the other kind under a registered name is refused, not handed the wrong object.
    EXPECT_FALSE(manager->createTexture(TextureDesc("target", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0,
                                                    render::MSAA_NONE), "test"));
    // The handle from the second creation still holds the name, so the plain request gets null and
    // one log message.
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "exists already as a render target"));
}

TEST_F(TextureManagerTest, DestructorWaitsForLoadsAndDetachesSurvivors) {
    addDriver({"queued.dds"});
    auto queued = manager->loadTexture("queued.dds", false, kDefaultLoadParam, 1, "test");
    auto target = manager->createTexture(
        TextureDesc("held-target", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 1, render::MSAA_NONE), "host");
    // The returned handle is dropped at once, so this texture is cached at count 0 and is not
    // among the survivors counted below.
    manager->createTexture(TextureDesc("cached", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
    // The load must still be queued when the manager is deleted, so that the destructor is what
    // completes it.
    ASSERT_EQ(1u, ko::test::pendingPooledTasks());
    deleteManager();
    EXPECT_EQ(3u, queued->getState()) << "the queued load ran before the manager ended";
    // A survivor that still pointed to the deleted manager would reach freed memory at its last
    // release.
    EXPECT_EQ(nullptr, static_cast<DX11Texture*>(queued.get())->manager);
    EXPECT_EQ(nullptr, static_cast<DX11Texture*>(target.get())->manager);
    // One message for each texture with a reference left: the queued one and the held target.
    EXPECT_EQ(2u, ko::test::countCapturedLogs(16, "still held at texture manager shutdown"));
    // The host's last releases delete the survivors; the cached texture went with the manager.
    queued.reset();
    target.reset();
}

TEST_F(TextureManagerTest, VideoMemoryProbeLeavesTheWatchInertOnEachFailure) {
    EXPECT_NE(nullptr, manager->memoryLibrary);
    EXPECT_NE(nullptr, manager->videoMemoryQuery) << "the library answers";
    std::uint64_t budget = 0, usage = 0;
    EXPECT_EQ(0, manager->videoMemoryQuery(device(), &budget, &usage));
    // The budget is 1 << 30, that is 1073741824 bytes.
    EXPECT_EQ(std::uint64_t(1) << 30, budget);
    EXPECT_EQ(d3d11::test::videoMemoryInUse(device()), usage);

    using Make = std::function<void()>;
    // One way for the probe to fail: how to bring it about, whether the library handle should
    // survive it, and the message expected in the log.
    struct Case {
        const char* what;
        Make arrange;
        bool library;
        const char* message;
    };
    // Static storage lets the captureless lambda in the table use this pointer.
    static std::int32_t (*const noAnswer)() = [] { return 0; };
    const Case cases[] = {
        {"no library", [] { win32::test::setModuleMissing("vevorud_uzo.dll", true); }, false,
         "Can't open vevorud_uzo.dll. Do you use Win7?"},
        {"no function",
         [] {
             // The module loads under the right name but exports another function, so the probe
             // gets past the library and fails at the lookup.
             win32::test::registerVirtualModule("vevorud_uzo.dll",
                                                {{"somethingElse", reinterpret_cast<FARPROC>(noAnswer)}});
         },
         true, "Can't get function getVideoMemoryUsage from vevorud_uzo.dll."},
        {"a negative first answer", [] { videomemory::test::setUnavailable(true); }, true,
         "getVideoMemoryUsage doesn't work."},
    };
    for (const Case& c : cases) {
        // The constructor does the probing, so the failure must be set up before the manager is
        // created. The log is cleared so that the count covers this manager alone.
        c.arrange();
        ko::test::clearCapturedLogs();
        auto* probed = new DX11TextureManager(renderer);
        EXPECT_EQ(1u, ko::test::countCapturedLogs(8, c.message)) << c.what;
        EXPECT_EQ(nullptr, probed->videoMemoryQuery) << c.what;
        // A missing library leaves no handle. In the other two cases the handle is kept although
        // the query pointer is null.
        EXPECT_EQ(c.library, probed->memoryLibrary != nullptr) << c.what << ": the library stays loaded";
        delete probed;
        // Undo the failure, or it would carry over into the next case.
        win32::test::resetAll();
        videomemory::test::reset();
    }
}

// The library is looked for only in the folder of the module that holds the renderer.
TEST(SiblingLibrary, LoadsFromTheRenderersOwnFolderOnly) {
    HMODULE library = RenderAPI::loadSiblingLibrary("vevorud_uzo.dll");
    ASSERT_NE(nullptr, library);
    char libraryPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(library, libraryPath, MAX_PATH), 0u);
    HMODULE self = nullptr;
    // Find the module that contains the function's address. The unchanged reference count means no
    // FreeLibrary is due for this handle.
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&RenderAPI::loadSiblingLibrary), &self));
    char selfPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(self, selfPath, MAX_PATH), 0u);
    // The folder is all that stands before the last slash: "/x/y/lib.dll" gives "/x/y".
    const std::string libraryFolder(libraryPath, std::strrchr(libraryPath, '/') - libraryPath);
    const std::string selfFolder(selfPath, std::strrchr(selfPath, '/') - selfPath);
    EXPECT_EQ(selfFolder, libraryFolder);
    FreeLibrary(library);
    EXPECT_EQ(nullptr, RenderAPI::loadSiblingLibrary("no_such_library.dll"));
}

}  // namespace
}  // namespace textures_test
