local function concat()
  local text
  for round = 1, 40 do
    text = ""
    for i = 1, 8000 do text = text .. "x" end
  end
  return #text
end
local function joinsplit()
  local parts = {}
  for i = 1, 1000 do parts[i] = "item" end
  for round = 1, 300 do
    local text = table.concat(parts, ",")
    local i = 1
    for piece in string.gmatch(text, "([^,]*)") do
      if i <= 1000 then parts[i] = piece end
      i = i + 1
    end
  end
  return #parts
end
assert(concat() == 8000)
assert(joinsplit() == 1000)
