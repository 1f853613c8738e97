/*
 * Checks the host interface code that has behaviour of its own: how Base stores a module name, how
 * ko::Ptr counts references, how format codes map to names, how ShaderMacro cuts long text, and
 * what the interfaces do when a method is not overridden. The interface tests run on small fakes
 * that mostly return fixed values. Three of them also bump an int that belongs to the test, which
 * can therefore still be read once the last handle has deleted the object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "RenderAPI/RenderAPI.h"

using namespace RenderAPI;

namespace {

class ModuleObject : public Base {
public:
    using Base::Base;
};

}  // namespace

TEST(Base, CopiesTheModuleNameAsACString) {
    // 300 characters do not fit the 128-byte field, so 127 are kept and the last byte stays the
    // terminator. A null name reads as an empty string.
    const std::string longName(300, 'm');
    const struct {
        const char* module;
        std::string expected;
    } cases[] = {
        {"MORVANE", "MORVANE"},
        {"", ""},
        {nullptr, ""},
        {longName.c_str(), std::string(127, 'm')},
    };
    for (const auto& c : cases) {
        ModuleObject object(c.module);
        EXPECT_EQ(std::string(object.getModuleName()), c.expected);
        EXPECT_EQ(sizeof(object.moduleName), 128u);
        EXPECT_EQ(object.moduleName[127], '\0');
    }
}

TEST(Base, StartsWithCountZeroAndTheFirstHandleAddsTheFirstReference) {
    ModuleObject* object = new ModuleObject("m");
    EXPECT_EQ(object->refCount(), 0);
    {
        // A raw new leaves the object unowned at count 0; from this handle on, the handles decide
        // its lifetime. The raw pointer must not be deleted by hand and dangles once the block
        // ends.
        ko::Ptr<ModuleObject> handle(object);
        EXPECT_EQ(object->refCount(), 1);
        ko::Ptr<ModuleObject> second = handle;
        EXPECT_EQ(object->refCount(), 2);
    }  // the last release deletes it (ASan reports a leak otherwise)
}

TEST(RenderApiGlobal, StartsNullAndHoldsWhatTheHostStores) {
    EXPECT_EQ(pRenderApi, nullptr);
    // The address is a made-up marker. It is compared and never dereferenced.
    IRenderAPI* marker = reinterpret_cast<IRenderAPI*>(0x1000);
    pRenderApi = marker;
    EXPECT_EQ(pRenderApi, marker);
    // The global outlives the test, so it goes back to null; otherwise a repeated run in the same
    // process would fail its first expectation.
    pRenderApi = nullptr;
}

TEST(Verbose, NamesEveryFormatOfTheHostAndUnknownOtherwise) {
    // The block-compressed codes spell their names as characters, lowest byte first: 0x31545844
    // holds 0x44 'D', 0x58 'X', 0x54 'T', 0x31 '1'.
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {21, "R8G8B8A8"}, {75, "D24S8"}, {113, "R16G16B16A16F"}, {117, "R11G11B10F"},
        {0x31545844u, "DXT1"}, {0x3b545844u, "BC7"}, {0, "UNKNOWN"}, {1, "UNKNOWN"}, {0xFFFFFFFFu, "UNKNOWN"},
    };
    for (const auto& c : cases) EXPECT_STREQ(render::verbose(static_cast<render::FMT_ENUM>(c.code)), c.name);

    // Distinct formats have distinct names.
    const std::uint32_t codes[] = {3, 21, 25, 28, 32, 33, 35, 36, 37, 47, 48, 49, 50, 51, 52, 60, 61, 62,
                                   68, 69, 70, 71, 75, 80, 84, 111, 112, 113, 114, 115, 116, 117,
                                   render::FMT_DXT1, render::FMT_DXT3, render::FMT_DXT5, render::FMT_DXT7,
                                   render::FMT_DXT9, render::FMT_BC7};
    std::set<std::string> names;
    for (std::uint32_t code : codes) {
        const std::string name = render::verbose(static_cast<render::FMT_ENUM>(code));
        EXPECT_NE(name, "UNKNOWN") << code;
        names.insert(name);
    }
    // The set drops duplicates, so the sizes agree only when no two codes share a name.
    EXPECT_EQ(names.size(), std::size(codes));
}

TEST(ShaderMacro, CopiesAndCutsTheTexts) {
    const ShaderMacro plain("DIRECTX11", "true");
    EXPECT_STREQ(plain.name, "DIRECTX11");
    EXPECT_EQ(plain.nameLength, 9u);
    EXPECT_STREQ(plain.value, "true");
    EXPECT_EQ(plain.valueLength, 4u);

    const ShaderMacro noValue("FLAG");
    EXPECT_EQ(noValue.valueLength, 0u);
    EXPECT_STREQ(noValue.value, "");

    // 100 characters are cut to 71. Comparing strlen with the stored length shows that the
    // terminator sits right behind the cut and that the length counts the stored text, not the
    // source.
    const std::string longText(100, 'x');
    const ShaderMacro cut(longText.c_str(), longText.c_str());
    EXPECT_EQ(cut.nameLength, 71u);
    EXPECT_EQ(std::strlen(cut.name), 71u);
    EXPECT_EQ(cut.valueLength, 71u);
    EXPECT_EQ(std::strlen(cut.value), 71u);

    const ShaderMacro empty;
    EXPECT_EQ(empty.nameLength, 0u);
    EXPECT_STREQ(empty.name, "");
}

namespace {

// Minimal implementations of the interfaces, to check what the interfaces themselves provide.
class FakeTexture : public ITexture {
public:
    explicit FakeTexture(int* released) : ITexture("tests"), released_(released) {}
    const TextureDesc& getDesc() override { return desc; }
    ID3D11Resource* getNativeResource() override { return nullptr; }
    ID3D11ShaderResourceView* getNativeView() override { return nullptr; }
    std::uint32_t getResourceId() override { return 0; }
    TextureSize getSize() override { return {}; }
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override {
        return false;
    }
    bool unlock() override { return false; }
    bool copyTo(ITexture*, const osg::Vec4i&, const osg::Vec4i&) override { return false; }
    TexturePtr clone(const char*) override { return {}; }
    int getSliceIndex(const char*) override { return -1; }
    bool loadSlice(const char*, int) override { return false; }
    void loadSliceAsync(const char*, int, void (*)(bool, void*), void*) override {}
    std::uint32_t getState() override { return 3; }
    void reload() override {}
    // Stands in for the deleter that TexturePtr runs on the last release. The object frees itself,
    // so it must come from new, and the counter has to be bumped first because released_ is gone
    // after the delete.
    void release() override {
        ++*released_;
        delete this;
    }

private:
    int* released_;
};

class FakeVertexBuffer : public IVertexBuffer {
public:
    explicit FakeVertexBuffer(int* destroyed) : IVertexBuffer("tests"), destroyed_(destroyed) {}
    // Same pattern as FakeTexture::release, but reached through destroy, the call that
    // VertexBufferPtr makes on its last release.
    void destroy() override {
        ++*destroyed_;
        delete this;
    }
    bool setLockRange(std::uint32_t, std::uint32_t) override { return true; }
    void* lock(int, std::uint32_t*) override { return nullptr; }
    void unlock() override {}
    std::uint32_t getCount() override { return 0; }
    std::uint32_t getSize() override { return 0; }

private:
    int* destroyed_;
};

class FakeFrameBuffer : public IFrameBuffer {
public:
    void release() override { delete this; }
    osg::Vec2i getSize() override { return osg::Vec2i(0, 0); }
    int getId() override { return 0; }
    void getSliceRange(int* first, int* count) override { *first = 0, *count = 1; }
};

class FakeBlendState : public IBlendState {
public:
    explicit FakeBlendState(int* deleted) : deleted_(deleted) {}
    // Blend states end by plain delete, so the count sits in the destructor. It is reached through
    // the interface pointer because the base destructor is virtual.
    ~FakeBlendState() override { ++*deleted_; }
    const BlendStateDesc& getDesc() override { return desc_; }

private:
    BlendStateDesc desc_;
    int* deleted_;
};

}  // namespace

TEST(InterfaceDefaults, TextureAndFrameBufferDefaultBodies) {
    int released = 0;
    {
        TexturePtr texture(new FakeTexture(&released));
        EXPECT_EQ(texture->getSliceName(3), "");
        // Four distinct nonzero values show that a false result leaves the caller's vector
        // untouched.
        osg::Vec4f clear(1, 2, 3, 4);
        EXPECT_FALSE(texture->getClearValue(clear));
        EXPECT_EQ(clear, osg::Vec4f(1, 2, 3, 4));
        // A new texture carries the default description and its module name.
        EXPECT_EQ(texture->desc.format, render::FMT_R8G8B8A8);
        EXPECT_STREQ(texture->getModuleName(), "tests");
    }
    EXPECT_EQ(released, 1);

    // No handle owns this object, so the test must call release itself at the end.
    IFrameBuffer* frameBuffer = new FakeFrameBuffer();
    EXPECT_EQ(frameBuffer->getColorBuffersCount(), 0);
    // The default bodies return empty handles, which test as false.
    EXPECT_FALSE(frameBuffer->getColorBuffer(0));
    EXPECT_FALSE(frameBuffer->getDepthStencilBuffer());
    EXPECT_EQ(frameBuffer->getMSAA(), render::MSAA_NONE);
    frameBuffer->release();
}

TEST(InterfaceDeleters, LastReleaseRunsReleaseDestroyOrDelete) {
    int released = 0, destroyed = 0, deleted = 0;
    {
        TexturePtr a(new FakeTexture(&released));
        TexturePtr b = a;
        // Dropping one of two handles must not release the texture; b still holds it until the
        // block ends.
        a.reset();
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    {
        VertexBufferPtr buffer(new FakeVertexBuffer(&destroyed));
        // Two handles share one count, so leaving the block must call destroy once, not twice.
        VertexBufferPtr copy = buffer;
    }
    EXPECT_EQ(destroyed, 1);
    {
        BlendStatePtr state(new FakeBlendState(&deleted));
    }
    EXPECT_EQ(deleted, 1);
}
