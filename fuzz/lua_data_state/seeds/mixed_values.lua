array = { "a.dds", 42, true, { "nested" }, b = "keyed.dds" }
