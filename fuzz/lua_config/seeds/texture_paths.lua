options = { graphics = { VFSTexturePaths = { "data/textures", "mods/a" } } }
