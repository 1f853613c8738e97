array = { 'a.dds', 'b_default.dds', 'c.dds' }
