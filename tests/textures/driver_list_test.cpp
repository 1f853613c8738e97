// The driver list: order, fallbacks by kind and name, files for arrays, registration through the
// factory manager; and restore of an evicted file texture through it.
#include <gtest/gtest.h>

#include "TextureDrivers/TextureDriverList.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::TextureDriverList;

// A driver class the factory manager can make by name.
class RegisteredDriver final : public RenderAPI::ITextureDriver {
public:
    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return true;
    }
    bool load(DX11Texture*, const char*, const RenderAPI::TextureLoadParams&) override { return false; }
    bool exists(const char* name) override { return std::string(name) == "registered.dds"; }
    ko::basic_string<char> getVersion(const char*) override { return ""; }
};
RenderAPI::TextureDriverRegistration<RegisteredDriver> registeredDriver("TestRegisteredDriver");

// A factory of something that is not a texture driver.
struct NotADriver {
    int value = 7;
};
ko::regClass<NotADriver> notADriver("TestNotADriver");

class DriverListTest : public RendererFixture {};

TEST(DriverListFallback, ChosenByKindThenExactCaseName) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        const char* fallback;
    };
    const Case cases[] = {
        {"x_nm.dds", 2, TextureDriverList::kMissingVolumetricTextureName},
        {"enemy_nm.dds", 1, TextureDriverList::kMissingNormalMapTextureName},
        {"rock_normal.png", 1, TextureDriverList::kMissingNormalMapTextureName},
        {"bumpmap.tga", 0, TextureDriverList::kMissingNormalMapTextureName},
        {"wall_nrm.dds", 1, TextureDriverList::kMissingNormalMapTextureName},
        {"Normal.dds", 1, TextureDriverList::kMissingTextureName},
        {"NRM.dds", 1, TextureDriverList::kMissingTextureName},
        {"stone.dds", 1, TextureDriverList::kMissingTextureName},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.fallback, TextureDriverList::fallbackNameFor(c.name, c.kind)) << c.name;
    }
}

TEST_F(DriverListTest, UnknownNameShowsTheFallbackImageInTheFailedState) {
    auto* driver = new FakeDriver({"missing_texture_NM.bmp"});
    manager->driverList.add(driver);
    auto* fallback = static_cast<DX11Texture*>(manager->driverList.missingNormalMapTexture.get());
    ASSERT_NE(nullptr, fallback->srv) << "an added driver fills the fallbacks it can";
    EXPECT_EQ(nullptr, static_cast<DX11Texture*>(manager->driverList.missingTexture.get())->resource);
    const ULONG viewRefs = d3d11::test::refCount(fallback->srv);

    auto texture = manager->loadTexture("enemy_nm.dds", true, RenderAPI::kDefaultLoadParam, 1, "asking-module");
    EXPECT_EQ(2u, texture->getState());
    EXPECT_EQ(fallback->srv, texture->getNativeView());
    EXPECT_EQ("enemy_nm.dds", static_cast<DX11Texture*>(texture.get())->desc.name);
    EXPECT_EQ(viewRefs + 1, d3d11::test::refCount(fallback->srv));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(32, "texture 'enemy_nm.dds' not found. Asked from 'asking-module'"));

    // No driver produced the plain fallback: state 2 without a view.
    auto plain = manager->loadTexture("stone.dds", true, RenderAPI::kDefaultLoadParam, 1, "m");
    EXPECT_EQ(2u, plain->getState());
    EXPECT_EQ(nullptr, plain->getNativeView());
}

TEST_F(DriverListTest, FirstDriverThatTakesTheNameOwnsTheOutcome) {
    auto* first = new FakeDriver({}, {"broken.dds"});
    auto* second = new FakeDriver({"broken.dds", "missing_texture.bmp"});
    first->initResult = false;  // added all the same
    const std::size_t builtIn = manager->driverList.size();
    manager->driverList.add(first);
    manager->driverList.add(second);
    EXPECT_EQ(builtIn + 2u, manager->driverList.size());
    const int secondLoads = second->loads.load();
    auto texture = manager->loadTexture("broken.dds", true, RenderAPI::kDefaultLoadParam, 1, "m");
    EXPECT_EQ(2u, texture->getState());
    EXPECT_EQ(nullptr, texture->getNativeView()) << "a failed file load shows no fallback";
    EXPECT_EQ(secondLoads, second->loads.load()) << "a later driver is never asked";
    EXPECT_EQ(0u, ko::test::countCapturedLogs(32, "not found"));
}

TEST_F(DriverListTest, ReadFileTakesTheLastDriversBytes) {
    auto* first = new FakeDriver({"slice.dds"});
    auto* second = new FakeDriver({"slice.dds"});
    first->bytesTag = "first";
    second->bytesTag = "second";
    manager->driverList.add(first);
    manager->driverList.add(second);
    ko::Ptr<kovfs::IBuffer> bytes;
    manager->driverList.readFile("slice.dds", bytes);
    ASSERT_TRUE(bytes);
    EXPECT_EQ("second:slice.dds", std::string(static_cast<const char*>(bytes->data()), bytes->size()));
    manager->driverList.readFile("none.dds", bytes);
    EXPECT_FALSE(bytes);
}

TEST_F(DriverListTest, RegistrationTakesOnlyTextureDriverFactories) {
    const std::size_t builtIn = manager->driverList.size();
    EXPECT_TRUE(manager->registerTextureDriver("TestRegisteredDriver"));
    EXPECT_TRUE(manager->registerTextureDriver("TestRegisteredDriver")) << "a second driver of one class";
    EXPECT_EQ(builtIn + 2u, manager->driverList.size());
    EXPECT_EQ(renderer, manager->driverList.snapshot()->back()->owner);
    EXPECT_TRUE(manager->textureExists("registered.dds"));
    EXPECT_FALSE(manager->registerTextureDriver("TestNotADriver"));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "'TestNotADriver' is not a texture driver"));
    EXPECT_FALSE(manager->registerTextureDriver("NoSuchDriver"));
    EXPECT_FALSE(manager->registerTextureDriver("testregistereddriver")) << "names match with exact case";
    EXPECT_EQ(builtIn + 2u, manager->driverList.size());
    EXPECT_EQ(nullptr, RenderAPI::createRegisteredTextureDriver(ko::FactoryManager::instance(), "TestNotADriver"));
}

class RestoreTest : public RendererFixture {
protected:
    // Loads `name`, then evicts it as the memory watch does.
    DX11Texture* loadAndEvict(const char* name, bool immediate, RenderAPI::TexturePtr& handle) {
        handle = manager->loadTexture(name, immediate, RenderAPI::kDefaultLoadParam, 1, "test");
        ko::test::runPooledTasks();
        auto* texture = static_cast<DX11Texture*>(handle.get());
        EXPECT_EQ(3u, texture->getState());
        EXPECT_TRUE(texture->getInternal()->evict());
        texture->uncountMemory();
        texture->memoryBytes = 0;
        texture->releaseViews();
        return texture;
    }
};

TEST_F(RestoreTest, SynchronousTextureRestoresOnTheCallersThread) {
    auto* driver = new FakeDriver({"sync.dds"});
    manager->driverList.add(driver);
    RenderAPI::TexturePtr handle;
    DX11Texture* texture = loadAndEvict("sync.dds", true, handle);
    texture->touch();
    EXPECT_EQ(0u, ko::test::pendingPooledTasks());
    EXPECT_EQ(3u, texture->getState());
    EXPECT_NE(nullptr, texture->getNativeView());
    EXPECT_EQ(std::this_thread::get_id(), driver->loadThreads.back());
}

TEST_F(RestoreTest, BackgroundTextureRestoresAsOnePooledTaskHoldingTheBarrier) {
    auto* driver = new FakeDriver({"async.dds"});
    manager->driverList.add(driver);
    RenderAPI::TexturePtr handle;
    DX11Texture* texture = loadAndEvict("async.dds", false, handle);
    texture->touch();
    EXPECT_EQ(0u, texture->getState()) << "the placeholder is back";
    EXPECT_EQ(1u, ko::test::pendingPooledTasks());
    EXPECT_EQ(1, manager->getLoadBarrier()->holders());
    texture->touch();
    EXPECT_EQ(1u, ko::test::pendingPooledTasks()) << "a loading texture is not restored twice";
    EXPECT_EQ(1u, ko::test::runPooledTasks());
    EXPECT_EQ(3u, texture->getState());
    EXPECT_EQ(0, manager->getLoadBarrier()->holders());
}

TEST_F(RestoreTest, VolumeWhoseFileIsGoneGetsTheVolumetricFallback) {
    auto* driver = new FakeDriver({"vol.dds"});
    manager->driverList.add(driver);
    RenderAPI::TexturePtr handle;
    DX11Texture* texture = loadAndEvict("vol.dds", true, handle);
    texture->desc.type = RenderAPI::TEXTURE_TYPE_3D;
    driver->names.clear();
    texture->touch();
    EXPECT_EQ(2u, texture->getState());
    EXPECT_EQ(1u, ko::test::countCapturedLogs(32, "texture 'vol.dds' not found"));
}

TEST_F(RestoreTest, ReloadFollowsTheStampAndTheDefaults) {
    auto* driver = new FakeDriver({"a.dds", "b.dds"});
    manager->driverList.add(driver);
    auto byDefault = manager->loadTexture("a.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    auto explicitly = manager->loadTexture("b.dds", true, 3, 1, "test");
    auto* a = static_cast<RenderAPI::DX11TextureFromFileInternalImpl*>(static_cast<DX11Texture*>(byDefault.get())->getInternal());
    auto* b = static_cast<RenderAPI::DX11TextureFromFileInternalImpl*>(static_cast<DX11Texture*>(explicitly.get())->getInternal());
    EXPECT_EQ((RenderAPI::TextureLoadParams{3, 1, true}), b->loadParams);

    EXPECT_FALSE(a->reloadWithParams(manager->defaultLoadParams)) << "same stamp, same parameters";
    EXPECT_EQ(0, driver->reloads.load());
    manager->setDefaultLoadParams(1, 64);
    manager->reloadTextures();
    EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Reloading textures ..."));
    EXPECT_EQ(1, driver->reloads.load()) << "only the texture loaded with the defaults";
    EXPECT_EQ((RenderAPI::TextureLoadParams{1, 64, false}), a->loadParams);
    driver->setStamp("2");
    byDefault->reload();
    explicitly->reload();
    EXPECT_EQ(3, driver->reloads.load()) << "a changed stamp reloads both";
    EXPECT_FALSE(a->reloadWithParams(a->loadParams));
}

}  // namespace
}  // namespace textures_test
