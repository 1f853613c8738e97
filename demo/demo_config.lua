-- Configuration of the demo host, read by the renderer's init through Lua::Config (keys are
-- dotted paths through these tables). Absent keys keep the renderer's defaults.

-- The demo's own settings: the window, the device selection and the run.
demo = {
    width = 1280,
    height = 720,
    fullscreen = false,
    adapterOutput = 0,   -- 0: the default adapter; else adapter (v & 0xFF), output (v >> 8)
    vsync = 1,
    msaa = 0,            -- render::MSAA_ENUM: 0 none, 1 2x, 2 4x, 3 8x
    depthFormat = 75,    -- D24S8
    frames = 120,
}

-- A windowed start takes the window's client size unless avi is true.
avi = false

dx11renderer = {
    dumpResourceCreation = false,
    computeGroupSize = 128,
    showShaderError = true,
    nullDevice = false,
    debugMode = false,
    post_process_mode = "none",
    coreCount = 1,
    sliAutoDetect = true,
    commonPoolSize = 0,
    constantBufferPoolSize = 0,
    -- The top sampler slot (s15) is the host's: the demo binds its mesh's sampler there.
    samplerPoolSize = 1,
    -- Compiled effects are kept here (relative to the demo's folder) and loaded by the next run.
    shaderWriteDir = "shader_cache",
    HMDsupport = false,
    noScreenDepthBuffer = false,
    gpuQuery = false,
}

options = {
    graphics = {
        -- The default adapter's output whose name is a prefix of this one is used for full screen.
        adapter_name = "\\\\.\\DISPLAY1",
        -- Folders mounted at "/textures/" by the VFS texture driver, searched in this order;
        -- relative to the demo's folder.
        VFSTexturePaths = { "data/textures" },
    },
}
