array = setmetatable({ 'a.dds' }, { __index = function() while true do end end })
setmetatable(_G, { __index = function() return 1 end })
