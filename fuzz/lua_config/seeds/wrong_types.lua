a = { b = { c = 1.5 } }
dx11renderer = { coreCount = 3.5, debugMode = "yes" }
