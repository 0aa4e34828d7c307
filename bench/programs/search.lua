local hits = 0
local text = "the quick brown fox jumps over the lazy dog and finds the needle in the haystack"
for i = 1, 50000 do
  if string.find(text, "needle", 1, true) == 59 then hits = hits + 1 end
  if string.match("order12345abc", "^[a-z]+[0-9]+[a-z]*$") then hits = hits + 1 end
end
assert(hits == 100000)
