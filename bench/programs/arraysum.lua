-- The array is a global, as in the script; the loop's variables are locals.
a = {}
for i = 0, 9999 do a[i] = i end
local total = 0
for round = 1, 300 do
  for i = 0, 9999 do total = total + a[i] end
end
assert(total == 14998500000)
