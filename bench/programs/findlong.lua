local text = string.rep("the quick brown fox jumps over the lazy dog; ", 22) .. "a needle in the hay, and the end of the text"
local hits = 0
for i = 1, 2000000 do
  if string.find(text, "needle", 1, true) == 993 then hits = hits + 1 end
end
assert(hits == 2000000)
