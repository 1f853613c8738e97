array = { first = 'a.dds', 'b.dds', 3, {}, true, print, [10] = 'c.dds' }
