-- Enciphered at build time by the script encipher tool, as source text and as a compiled chunk;
-- the loader tests run both forms.
local values = {}
for i = 1, 5 do
    values[#values + 1] = i * 1.5
end
builtSum = 0
for _, value in ipairs(values) do
    builtSum = builtSum + value
end
builtThird = 1 / 3
function BuiltAdd(a, b)
    return a + b
end
return "built"
