local a = {}
local total = 0
for round = 1, 100 do
  for i = 0, 9999 do a[i] = i end
  for i = 0, 9999 do total = total + a[i] end
end
assert(total == 4999500000)
