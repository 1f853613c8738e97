local t = {} for i = 1, 3000 do t[i] = 'slice' .. i .. '.dds' end array = t
