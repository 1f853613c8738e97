array = {}
for i = 1, 8 do array[#array + 1] = ("terrain/grass_%02d.dds"):format(i) end
for name in ("sand.dds;snow.dds;rock.tga"):gmatch("[^;]+") do
  array[#array + 1] = (name:gsub("%.tga$", ".dds"))
end
local base, n = ("mud_07.dds"):match("^(.-)_(%d+)%.dds$")
array[#array + 1] = base .. n .. ".dds"
array.ignored_key = table.concat({ "x", "y" }, "/")
