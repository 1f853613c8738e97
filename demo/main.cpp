// A host program as the engine is one: loads the renderer library at run time, makes the
// renderer through its entry point, keeps it in the host's global, starts it for a window with
// the demo's Lua configuration, loads two textures from its data folder, makes a shader from the
// effect in its data folder (compiled, or found in the shader cache of an earlier run), runs
// frames that draw a textured, lit mesh, writes PNG pictures of the screen's colour target and
// of the mesh's frame buffer, ends the renderer again, then checks that the device kept nothing
// alive.
//
//   demo_host [--frames N] [--remove-device-at N] [--config FILE] [--stats-every N]
//             [--capture-textures DIR] [--shader-cache DIR] [--call-log] [--verbose]
//
// --remove-device-at N makes the software device report removal during frame N: the renderer
// then writes its TDR report and ends the process with exit code 1. The software device's call
// log is off unless --call-log asks for it (a long run would otherwise spend its time and memory
// recording calls; with it on, the log keeps only its newest records, and after the frames the
// demo checks the device's record of the mesh's last draw against the mesh's resources). Both
// need the software device: the Windows build, on the system's Direct3D 11, refuses them.
//
// Every frame clears the screen and, once the pooled logo has loaded, copies it into the screen's
// top-left corner; the back-buffer PNG written at the end shows both. Every frame also draws the
// mesh (the logo on a turning cube) into a frame buffer of its own (mesh.h), so the screen's
// picture is the same whatever the device rasterises. Every --stats-every frames the frame's
// counters (batches, polygons, shader switches...) and the renderer's statistics line are
// printed, and after the run the range of the draw counters over all frames and the resource
// report; --capture-textures DIR writes each texture the demo holds as a DDS file. The shader
// cache is the configuration's dx11renderer.shaderWriteDir unless --shader-cache DIR names
// another. Paths given on the command line are taken from the folder the demo was started in.

#include <windows.h>

#include <d3d11.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <DirectXTex.h>

#include "RenderAPI/IRenderAPI.h"
#include "ko/log.h"
#include "ko/lua_config.h"
#include "ko/tasks.h"
#include "ko/vfs.h"
#include "mesh.h"
#include "platform.h"

namespace {

constexpr const char kRendererLibrary[] = "dx11renderer.dll";
constexpr const char kEntryPoint[] = "createRenderer";
constexpr const char kDefaultConfig[] = "demo_config.lua";

using CreateRendererFn = RenderAPI::IRenderAPI* (*)();

struct Options {
    int frames = -1;          // -1: the configuration's demo.frames
    int removeDeviceAt = 0;   // 0: never
    int statsEvery = 0;       // 0: about ten lines per run
    bool verbose = false;
    bool callLog = false;
    std::string config;
    std::string captureDir;  // "": no capture
    std::string shaderCache;  // "": the configuration's
};

// Settings of the demo itself, from the "demo" table of the configuration.
struct DemoSettings {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    int adapterOutput = 0;
    int vsync = 1;
    int msaa = 0;
    int depthFormat = 75;  // D24S8
    int frames = 120;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: demo_host [--frames N] [--remove-device-at N] [--config FILE] [--stats-every N]\n"
                 "                 [--capture-textures DIR] [--shader-cache DIR] [--call-log] [--verbose]\n"
                 "  --frames N            frames to run (default: demo.frames of the configuration)\n"
                 "  --remove-device-at N  the device reports removal in frame N: TDR report, exit code 1\n"
                 "  --config FILE         the Lua configuration (default: %s beside demo_host)\n"
                 "  --stats-every N       print the frame's statistics and the statistics line every N frames\n"
                 "  --capture-textures DIR  write every texture the demo holds to DIR as a DDS file\n"
                 "  --shader-cache DIR    the shader cache folder (default: dx11renderer.shaderWriteDir)\n"
                 "  --call-log            keep the software device's call log (off by default) and check the\n"
                 "                        mesh's last draw on it\n"
                 "  --verbose             print every renderer message (default: failures and warnings)\n",
                 kDefaultConfig);
}

bool parseCount(const char* text, int minimum, int& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0 || value < minimum || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// A Lua string literal of `text`: quotes, backslashes and control characters escaped.
std::string luaString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// 0 to go on, otherwise the process's exit code.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return -1;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if ((arg == "--call-log" || arg == "--remove-device-at") && !demo::canScriptDevice()) {
            std::fprintf(stderr, "demo_host: %s needs the software device; this build runs on the system's Direct3D 11\n",
                         argv[i]);
            return 2;
        } else if (arg == "--call-log") {
            options.callLog = true;
        } else if (arg == "--frames" && parseCount(value, 0, options.frames)) {
            ++i;
        } else if (arg == "--remove-device-at" && parseCount(value, 1, options.removeDeviceAt)) {
            ++i;
        } else if (arg == "--stats-every" && parseCount(value, 1, options.statsEvery)) {
            ++i;
        } else if (arg == "--config" && value) {
            options.config = value;
            ++i;
        } else if (arg == "--capture-textures" && value && *value) {
            options.captureDir = value;
            ++i;
        } else if (arg == "--shader-cache" && value && *value) {
            options.shaderCache = value;
            ++i;
        } else {
            std::fprintf(stderr, "demo_host: bad argument '%s'%s\n", argv[i],
                         value && arg.starts_with("--") ? " (or its value)" : "");
            usage(stderr);
            return 2;
        }
    }
    return 0;
}

DemoSettings readSettings(Lua::Config& config) {
    DemoSettings s;
    config.read("demo.width", s.width);
    config.read("demo.height", s.height);
    config.read("demo.fullscreen", s.fullscreen);
    config.read("demo.adapterOutput", s.adapterOutput);
    config.read("demo.vsync", s.vsync);
    config.read("demo.msaa", s.msaa);
    config.read("demo.depthFormat", s.depthFormat);
    config.read("demo.frames", s.frames);
    return s;
}

// ---- TDR report -------------------------------------------------------------------------------

std::filesystem::path reportFolder() { return std::filesystem::path(VFS_get_writedir()) / "Logs"; }

std::set<std::string> reportsNow() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(reportFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("TDR-") && name.ends_with(".log")) names.insert(name);
    }
    return names;
}

std::set<std::string> reportsBefore;

std::uintmax_t countLines(const std::filesystem::path& path) {
    std::uintmax_t lines = 0;
    if (FILE* file = std::fopen(path.string().c_str(), "r")) {
        for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n' ? 1 : 0;
        std::fclose(file);
    }
    return lines;
}

// Set while frames run: the renderer ends the process through the C runtime's exit (code 1)
// after writing its report, and the exit handler then says where the report is.
bool framesRunning = false;

void onProcessExit() {
    if (!framesRunning) return;  // main returned
    std::fflush(stdout);
    bool found = false;
    for (const std::string& name : reportsNow()) {
        if (reportsBefore.count(name)) continue;
        const std::filesystem::path path = reportFolder() / name;
        std::printf("demo_host: the device was removed; TDR report written to %s (%ju pending record line(s))\n",
                    path.string().c_str(), countLines(path));
        found = true;
    }
    if (!found) std::printf("demo_host: the process ends without a new TDR report in %s\n", reportFolder().string().c_str());
    std::printf("demo_host: the renderer ended the process during a frame\n");
    std::fflush(stdout);
}

// ---- printing ---------------------------------------------------------------------------------

void printAdapter(RenderAPI::IRenderAPI& renderer) {
    RenderAPI::AdapterInfo info;
    if (!renderer.getAdapterInfo(info)) {
        std::printf("adapter: (no description)\n");
        return;
    }
    std::printf("adapter: %s (vendor 0x%04X, device 0x%04X, %ju MB video memory)\n", info.description.c_str(),
                info.vendorId, info.deviceId, static_cast<std::uintmax_t>(info.videoMemory >> 20));
}

void printCapabilities(RenderAPI::IRenderAPI& renderer) {
    struct Capability {
        render::CAPABILITY_ENUM id;
        const char* name;
    };
    static constexpr Capability kCapabilities[] = {
        {render::CAP_INSTANCING, "instancing"},
        {render::CAP_MULTIPLE_RENDER_TARGETS, "multiple render targets"},
        {render::CAP_VERTEX_SHADER_MODEL, "vertex shader model"},
        {render::CAP_PIXEL_SHADER_MODEL, "pixel shader model"},
        {render::CAP_MAX_TEXTURE_SIZE, "max texture size"},
        {render::CAP_TESSELLATION, "tessellation"},
        {render::CAP_GPU_QUERY_VALUE, "GPU query value"},
        {render::CAP_GPU_QUERY_FLAG, "GPU query flag"},
        {render::CAP_GPU_COUNT, "GPU count"},
        {render::CAP_COMPUTE_GROUP_SIZE, "compute group size"},
        {render::CAP_CONCURRENT_CREATES, "concurrent creates"},
    };
    std::printf("capabilities:\n");
    for (const Capability& c : kCapabilities) {
        std::printf("  %2d %-24s %d\n", static_cast<int>(c.id), c.name, renderer.getCapability(c.id));
    }
    RenderAPI::ModeInfo mode;
    renderer.enumModes(&mode, 1);
    std::printf("vsync mode %d, MSAA mode %u\n", renderer.getVSyncMode(), mode.msaa);
}

struct Counter {
    int id;
    const char* name;
};
constexpr Counter kFrameCounters[] = {
    {render::BATCH_COUNT, "batches"},
    {render::POLYGON_COUNT, "polygons"},
    {render::SHADER_SWITCH_COUNT, "shader switches"},
    {render::TARGET_SWITCH_COUNT, "target switches"},
    {render::TEXTURE_LOCK_COUNT, "texture locks"},
    {render::BUFFER_LOCK_COUNT, "buffer locks"},
    {render::TEXTURE_COPY_COUNT, "texture copies"},
    {render::RESOLVE_SUBRESOURCE, "resolves"},
};

long long frameCounter(RenderAPI::IRenderAPI& renderer, int id) {
    const render::IModuleStatistics* total = renderer.getStatistics().getModule("TOTAL");
    return total ? static_cast<long long>(total->getValue(id)) : 0;
}

void printFrame(RenderAPI::IRenderAPI& renderer, int frame, bool presented) {
    const render::IModuleStatistics* total = renderer.getStatistics().getModule("TOTAL");
    std::printf("frame %5d  %-9s gpu %d/%d ", frame, presented ? "presented" : "not shown", renderer.getCoreIdx(),
                renderer.getCoreCount());
    for (const Counter& c : kFrameCounters) {
        std::printf(" %s %lld", c.name, static_cast<long long>(total ? total->getValue(c.id) : 0));
    }
    std::printf("\n");
}

// A few textures and render targets made at start-up through the texture manager, as a host's
// first scene would ask for them; each line says what came back.
std::vector<RenderAPI::TexturePtr> createStartupTextures(RenderAPI::IRenderAPI& renderer) {
    struct Wanted {
        const char* what;
        RenderAPI::TextureDesc desc;
    };
    const Wanted wanted[] = {
        {"colour target with mips",
         {"demoColor", 640, 360, 1, 0, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
          RenderAPI::TEXTURE_FLAG_COLOR_TARGET | RenderAPI::TEXTURE_FLAG_GENERATE_MIPS, render::MSAA_NONE}},
        {"sampled depth target",
         {"demoDepth", 640, 360, 1, 1, render::FMT_D24S8, 0, RenderAPI::TEXTURE_TYPE_2D,
          RenderAPI::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED, render::MSAA_NONE}},
        {"4x MSAA target with resolve copy",
         {"demoMsaa", 320, 180, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
          RenderAPI::TEXTURE_FLAG_COLOR_TARGET | RenderAPI::TEXTURE_FLAG_RESOLVE_COPY, render::MSAA_4X}},
        {"dynamic texture", {"demoDynamic", 256, 256, 1, 1, render::FMT_R8G8B8A8, 2, RenderAPI::TEXTURE_TYPE_2D, 0,
                             render::MSAA_NONE}},
        {"cube", {"demoCube", 64, 64, 1, 0, render::FMT_R16G16B16A16F, 0, RenderAPI::TEXTURE_TYPE_CUBE, 0,
                  render::MSAA_NONE}},
        {"volume", {"demoVolume", 32, 32, 32, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_3D, 0,
                    render::MSAA_NONE}},
    };
    RenderAPI::ITextureManager& textures = renderer.getTextureManager();
    std::vector<RenderAPI::TexturePtr> made;
    for (const Wanted& w : wanted) {
        RenderAPI::TexturePtr texture = textures.createTexture(w.desc, "demo_host");
        if (texture) {
            const RenderAPI::TextureDesc& d = texture->getDesc();
            std::printf("texture %-12s %-32s %ux%ux%u, %u mip(s), state %u\n", d.name.c_str(), w.what, d.width, d.height,
                        d.depth, d.mipLevels, texture->getState());
            made.push_back(texture);
        } else {
            std::printf("texture %-12s %-32s not created\n", w.desc.name.c_str(), w.what);
        }
    }
    // Fill the dynamic texture through a lock, as a host uploads a video frame.
    for (const RenderAPI::TexturePtr& texture : made) {
        if (texture->getDesc().usage != 2) continue;
        void* data = nullptr;
        std::uint32_t pitch = 0;
        if (texture->lock(&data, nullptr, 0, 0, &pitch, nullptr)) {
            for (std::uint32_t y = 0; y < 256; ++y) std::memset(static_cast<char*>(data) + y * pitch, int(y), 256 * 4);
            texture->unlock();
        }
    }
    // A name no texture driver takes: the texture shows the missing-texture fallback, failed.
    RenderAPI::TexturePtr missing = textures.loadTexture("demo/absent.dds", true, 0xFFFFFFFFu, 1, "demo_host");
    if (missing) {
        std::printf("texture %-12s %-32s state %u\n", "demo/absent.dds", "loaded by name", missing->getState());
        made.push_back(missing);
    }
    return made;
}

void printMemory(RenderAPI::IRenderAPI& renderer) {
    const render::IModuleStatistics* total = renderer.getStatistics().getModule("TOTAL");
    if (!total) return;
    std::printf("live resources: %lld textures (%lld bytes), %lld buffers (%lld bytes)\n",
                static_cast<long long>(total->getValue(render::N_TEXTURES_MEMORY)),
                static_cast<long long>(total->getValue(render::TEXTURES_MEMORY)),
                static_cast<long long>(total->getValue(render::N_COMMON_BUFFERS) +
                                       total->getValue(render::N_CONST_BUFFERS) +
                                       total->getValue(render::N_STRUCT_BUFFERS) +
                                       total->getValue(render::N_INDEX_BUFFERS) +
                                       total->getValue(render::N_VERTEX_BUFFERS)),
                static_cast<long long>(total->getValue(render::TOTAL_BUFFERS_MEMORY)));
}

// ---- the screen ---------------------------------------------------------------------------------

// The clear colour of a frame: red rising over a 60-frame cycle, green falling, blue fixed.
osg::Vec4f frameColour(int frame) {
    const float phase = static_cast<float>(frame % 60) / 59.0f;
    return osg::Vec4f(phase, 1.0f - phase, 0.5f, 1.0f);
}

// The screen frame buffer is the one current between frames: clear its colour, depth and stencil.
void clearScreen(RenderAPI::IRenderAPI& renderer, int frame) {
    renderer.clearFrameBuffer(frameColour(frame), 1.0f, 0);
}

// Half-way through the run the swap chain goes to three quarters of the window's size and back at
// the end, so that the screen frame buffer is rebuilt twice.
void resizeScreen(RenderAPI::IRenderAPI& renderer, int frame, int width, int height) {
    const bool resized = renderer.resize(width, height, false);
    const osg::Vec2i size = renderer.getTargetDims();
    const osg::Vec2i viewport = renderer.getViewportDims();
    std::printf("frame %5d  resize to %dx%d %s: screen frame buffer %dx%d, viewport %dx%d\n", frame, width, height,
                resized ? "done" : "FAILED", size.x(), size.y(), viewport.x(), viewport.y());
}

// ---- textures ---------------------------------------------------------------------------------

// The texture names the demo loads from data/textures (mounted at "/textures/").
constexpr const char kImmediateTexture[] = "crate.dds";
constexpr const char kPooledTexture[] = "logo.png";
// Load states a texture reports (ITexture::getState): 2 failed, 3 ready; below 2 it still loads.
constexpr std::uint32_t kStateFailed = 2;
constexpr std::uint32_t kStateReady = 3;
// The loadTexture parameter that asks for the texture manager's default load parameters.
constexpr std::uint32_t kManagerLoadDefaults = 0xFFFFFFFFu;

// Waits (at most `seconds`) for a texture's load to end: state 2 failed or 3 ready.
bool waitForLoad(RenderAPI::ITexture& texture, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (texture.getState() < kStateFailed) {
        if (std::chrono::steady_clock::now() > end) return false;
        ko::run_main_thread_tasks();
        ko::this_thread::yield();
    }
    return true;
}

void printTexture(const char* how, RenderAPI::ITexture& texture) {
    const RenderAPI::TextureDesc& d = texture.getDesc();
    const std::uint32_t state = texture.getState();
    std::printf("texture %-8s %-24s %ux%u mips %u format %u: %s\n", how, d.name.c_str(), d.width, d.height,
                d.mipLevels, static_cast<unsigned>(d.format),
                state == kStateReady ? "ready" : state == kStateFailed ? "failed" : "loading");
}

// The file drivers come with the texture manager; when this build's manager has none yet, the
// demo registers them by their factory names.
void ensureFileDrivers(RenderAPI::ITextureManager& textures) {
    if (textures.textureExists(kImmediateTexture)) return;
    const bool vfs = textures.registerTextureDriver("VFSDriver");
    const bool def = textures.registerTextureDriver("DefDriver");
    std::printf("demo_host: registered the file texture drivers (VFS %s, default %s)\n", vfs ? "yes" : "no",
                def ? "yes" : "no");
}

// Writes the texture's first image as a PNG: through the texture manager's capture when it has
// one, else by capturing the texture with the image library here.
bool writePng(RenderAPI::IRenderAPI& renderer, const RenderAPI::TexturePtr& texture, const std::filesystem::path& file) {
    std::filesystem::path stem = file;
    stem.replace_extension();
    if (renderer.getTextureManager().saveTexture(texture, stem.string().c_str(), 1)) return true;
    ID3D11Resource* resource = texture->getNativeResource();
    if (!resource) return false;
    DirectX::ScratchImage captured;
    HRESULT hr = DirectX::CaptureTexture(static_cast<ID3D11Device*>(renderer.dev()),
                                         static_cast<ID3D11DeviceContext*>(renderer.devCtx()), resource, captured);
    if (FAILED(hr)) {
        std::fprintf(stderr, "demo_host: capture failed (0x%08X)\n", static_cast<unsigned>(hr));
        return false;
    }
    hr = DirectX::SaveToWICFile(*captured.GetImage(0, 0, 0), DirectX::WIC_FLAGS_NONE, GUID_ContainerFormatPng,
                                file.wstring().c_str());
    if (FAILED(hr)) std::fprintf(stderr, "demo_host: PNG not written (0x%08X)\n", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

// Copies the logo, once it has loaded, into the screen colour target's top-left corner.
void stampLogo(RenderAPI::IRenderAPI& renderer, const RenderAPI::TexturePtr& logo, bool say) {
    if (!logo || logo->getState() != kStateReady) return;
    RenderAPI::TexturePtr screen = renderer.getRenderTarget("screenColorBuffer");
    if (!screen) return;
    const osg::Vec4i corner(0, 0, 0, 0);
    const bool copied = renderer.copyTexture(logo.get(), 0, nullptr, screen.get(), 0, &corner);
    if (say) std::printf("demo_host: logo %s the screen's top-left corner\n", copied ? "copied into" : "NOT copied into");
}

// A file name of the texture's name: characters other than letters, digits, '-' and '_' become '_'.
std::string fileNameOf(const std::string& name) {
    std::string file = name.empty() ? std::string("unnamed") : name;
    for (char& c : file) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    return file;
}

// Writes each ready texture through the texture manager's capture, as DIR/<name>.dds.
void captureTextures(RenderAPI::IRenderAPI& renderer, const std::vector<RenderAPI::TexturePtr>& textures,
                     const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "demo_host: cannot make the capture folder %s (%s)\n", dir.c_str(), error.message().c_str());
        return;
    }
    int written = 0;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const RenderAPI::TexturePtr& texture = textures[i];
        // A texture that is not ready shows no description (its name included): it is given by its place.
        if (texture->getState() != kStateReady) {
            std::printf("capture #%-15zu skipped: not ready (state %u)\n", i, texture->getState());
            continue;
        }
        const std::string name = texture->getDesc().name;
        const std::filesystem::path stem = std::filesystem::path(dir) / fileNameOf(name);
        if (renderer.getTextureManager().saveTexture(texture, stem.string().c_str(), 0)) {
            std::printf("capture %-16s written to %s.dds\n", name.c_str(), stem.string().c_str());
            ++written;
        } else {
            std::printf("capture %-16s not written\n", name.c_str());
        }
    }
    std::printf("captured %d of %zu textures to %s\n", written, textures.size(), dir.c_str());
}

// ---- the run ----------------------------------------------------------------------------------

int run(HMODULE module, const Options& options, const std::filesystem::path& configPath) {
    FARPROC entry = GetProcAddress(module, kEntryPoint);
    if (!entry) {
        std::fprintf(stderr, "demo_host: %s has no %s (error %lu)\n", kRendererLibrary, kEntryPoint,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    // Through void(*)(), the generic function pointer type, as FARPROC is declared int(*)().
    const auto createRenderer = reinterpret_cast<CreateRendererFn>(reinterpret_cast<void (*)()>(entry));

    // The demo's configuration is the engine's global one: init and the texture drivers read it.
    Lua::Config config(Lua::globalConfig);
    if (!config.loadFile(configPath.string().c_str())) {
        std::fprintf(stderr, "demo_host: cannot run the configuration %s\n", configPath.string().c_str());
        return 1;
    }
    if (!options.shaderCache.empty()) {
        const std::string setting = "dx11renderer.shaderWriteDir = " + luaString(options.shaderCache);
        if (!config.loadString(setting.c_str(), "--shader-cache")) {
            std::fprintf(stderr, "demo_host: cannot set the shader cache folder %s\n", options.shaderCache.c_str());
            return 1;
        }
    }
    const DemoSettings settings = readSettings(config);
    const int frames = options.frames >= 0 ? options.frames : settings.frames;
    std::printf("demo_host: configuration %s\n", configPath.string().c_str());

    // The device records every context call only when asked: a host runs for long.
    demo::setCallLog(options.callLog);

    HWND window = demo::createWindow(settings.width, settings.height);
    if (!window) {
        std::fprintf(stderr, "demo_host: cannot create a %dx%d window\n", settings.width, settings.height);
        return 1;
    }

    RenderAPI::IRenderAPI* renderer = createRenderer();
    if (!renderer) {
        std::fprintf(stderr, "demo_host: %s returned no renderer\n", kEntryPoint);
        demo::destroyWindow(window);
        return 1;
    }
    // Before the first shader, texture or buffer: the library reaches its renderer through it.
    RenderAPI::pRenderApi = renderer;
    std::printf("demo_host: loaded %s, %s() made the \"%s\" renderer\n", kRendererLibrary, kEntryPoint,
                renderer->getBackendName());

    if (!renderer->init(config, reinterpret_cast<std::uintptr_t>(window), settings.width, settings.height,
                        settings.fullscreen, settings.adapterOutput, settings.vsync,
                        static_cast<render::FMT_ENUM>(settings.depthFormat),
                        static_cast<render::MSAA_ENUM>(settings.msaa), nullptr)) {
        // A failed init has ended the renderer already.
        RenderAPI::pRenderApi = nullptr;
        std::fprintf(stderr, "demo_host: init failed (see the messages above)\n");
        demo::destroyWindow(window);
        return 1;
    }
    std::printf("window %dx%d %s, adapterOutput 0x%04X (%s)\n", settings.width, settings.height,
                settings.fullscreen ? "full screen" : "windowed", static_cast<unsigned>(settings.adapterOutput),
                settings.adapterOutput ? "adapter and output by index" : "default adapter");
    printAdapter(*renderer);
    printCapabilities(*renderer);
    std::vector<RenderAPI::TexturePtr> startupTextures = createStartupTextures(*renderer);
    printMemory(*renderer);

    RenderAPI::ITextureManager& textures = renderer->getTextureManager();
    ensureFileDrivers(textures);
    RenderAPI::TexturePtr crate = textures.loadTexture(kImmediateTexture, true, kManagerLoadDefaults, 1, "demo_host");
    RenderAPI::TexturePtr logo = textures.loadTexture(kPooledTexture, false, kManagerLoadDefaults, 1, "demo_host");
    if (!crate || !logo) std::printf("demo_host: the renderer gave no texture handle (its texture manager is not built in this build)\n");
    if (crate) printTexture("at once", *crate);
    if (logo) {
        if (!waitForLoad(*logo, 10.0)) std::printf("demo_host: %s still loading after 10 s\n", kPooledTexture);
        printTexture("pooled", *logo);
    }

    demo::MeshScene mesh;
    mesh.create(*renderer, logo);

    const int statsEvery = options.statsEvery ? options.statsEvery : (frames > 10 ? frames / 10 : 1);
    if (options.removeDeviceAt) {
        reportsBefore = reportsNow();
        std::atexit(onProcessExit);
        std::printf("demo_host: the device will report removal in frame %d%s\n", options.removeDeviceAt,
                    options.removeDeviceAt > frames ? " (after the last frame: it never happens)" : "");
    }
    std::printf("running %d frame(s)\n", frames);

    int presented = 0;
    demo::DrawTally tally;
    framesRunning = true;
    for (int frame = 1; frame <= frames; ++frame) {
        if (frame == options.removeDeviceAt) {
            std::printf("frame %5d  removing the device\n", frame);
            std::fflush(stdout);
            demo::removeDevice(static_cast<ID3D11Device*>(renderer->dev()));
        }
        if (frames >= 4 && frame == frames / 2) {
            resizeScreen(*renderer, frame, settings.width * 3 / 4, settings.height * 3 / 4);
        }
        demo::pumpMessages();
        renderer->beginFrame();
        clearScreen(*renderer, frame);
        stampLogo(*renderer, logo, frame == 1);
        mesh.draw(*renderer, frame);
        const bool shown = renderer->endFrame();
        presented += shown ? 1 : 0;
        // endFrame leaves the frame's counters as they are; the next beginFrame clears them.
        tally.add(frameCounter(*renderer, render::BATCH_COUNT), frameCounter(*renderer, render::POLYGON_COUNT),
                  frameCounter(*renderer, render::SHADER_SWITCH_COUNT));
        ko::run_main_thread_tasks();
        if (frame == 1 || frame % statsEvery == 0 || frame == frames) {
            printFrame(*renderer, frame, shown);
            std::printf("             %s\n", renderer->getStatistic(nullptr).c_str());
            const osg::Vec4f colour = frameColour(frame);
            std::printf("             cleared to (%.2f, %.2f, %.2f)\n", colour.x(), colour.y(), colour.z());
        }
    }
    if (frames >= 4) resizeScreen(*renderer, frames, settings.width, settings.height);
    framesRunning = false;
    std::printf("frames run %d, presented %d\n", frames, presented);
    if (frames > 0) std::printf("%s\n", tally.summary().c_str());
    // With the software device's call log, what the device saw of the mesh's last draw.
    if (options.callLog) mesh.checkLastDraw(*renderer);
    printMemory(*renderer);

    const std::filesystem::path folder = demo::executableFolder();
    if (RenderAPI::TexturePtr screen = renderer->getRenderTarget("screenColorBuffer")) {
        // The last resize made new screen targets: clear them with the last frame's colour and
        // stamp the logo again, so the picture shows what the run drew.
        clearScreen(*renderer, frames);
        stampLogo(*renderer, logo, false);
        const std::filesystem::path file = folder / "demo_backbuffer.png";
        if (writePng(*renderer, screen, file)) std::printf("demo_host: back buffer written to %s\n", file.string().c_str());
    } else {
        std::printf("demo_host: the renderer has no screen colour target to capture in this build\n");
    }
    if (mesh.ready()) {
        const std::filesystem::path file = folder / "demo_mesh.png";
        if (mesh.capture(*renderer, file)) std::printf("demo_host: the mesh's frame buffer written to %s\n", file.string().c_str());
    }
    if (logo && logo->getState() == kStateReady) {
        const std::filesystem::path file = folder / "demo_logo.png";
        if (writePng(*renderer, logo, file)) std::printf("demo_host: %s captured to %s\n", kPooledTexture, file.string().c_str());
    }
    if (!options.captureDir.empty()) {
        std::vector<RenderAPI::TexturePtr> held = startupTextures;
        for (const RenderAPI::TexturePtr& texture : {crate, logo}) {
            if (texture) held.push_back(texture);
        }
        captureTextures(*renderer, held, options.captureDir);
    }
    std::printf("resource report:\n%s\n", renderer->getResourcesList().c_str());
    mesh.release();
    crate = RenderAPI::TexturePtr();
    logo = RenderAPI::TexturePtr();

    // The host lets go of its textures before shutdown; the collection deletes the cached ones.
    startupTextures.clear();
    renderer->getTextureManager().collectGarbage();
    printMemory(*renderer);

    RenderAPI::pRenderApi = nullptr;
    renderer->shutdown();
    demo::destroyWindow(window);

    const std::size_t live = demo::liveDeviceObjects();
    std::printf("device objects alive after shutdown: %zu%s\n", live, demo::liveObjectsNote());
    if (live) {
        demo::printLiveDeviceObjects();
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so the demo's lines and the renderer's messages (on stderr) never split each
    // other when both go to one pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    Options options;
    if (const int code = parseOptions(argc, argv, options)) return code < 0 ? 0 : code;
    // The demo works in its own folder (the compiler opens effect files relative to it): the
    // paths of the command line are taken from the folder it was started in.
    for (std::string* path : {&options.config, &options.captureDir, &options.shaderCache}) {
        if (!path->empty()) *path = std::filesystem::absolute(*path).string();
    }
    ko_set_max_log_level(options.verbose ? 64 : 16);
    const std::filesystem::path configPath =
        options.config.empty() ? demo::executableFolder() / kDefaultConfig : std::filesystem::path(options.config);

    // Relative real paths (the configured texture folders) are taken from the demo's folder.
    if (!demo::useFolder(demo::executableFolder()))
        std::fprintf(stderr, "demo_host: cannot use %s as the demo's folder\n", demo::executableFolder().string().c_str());

    HMODULE module = LoadLibraryA(kRendererLibrary);
    if (!module) {
        std::fprintf(stderr, "demo_host: cannot load %s (error %lu)\n", kRendererLibrary,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    const int code = run(module, options, configPath);
    if (!FreeLibrary(module)) {
        std::fprintf(stderr, "demo_host: FreeLibrary failed (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (code == 0) std::printf("demo_host: renderer shut down, library freed, exit code 0\n");
    return code;
}
