array = { string.rep('x', 4096) }
