-- What the bot's scripts share: their loop, the player's requests through the
-- controller's functions, the lists the bot window hands over, and the places of the
-- items the player carries. Loaded by each built-in script into its own state.

bot = {}

-- The places of the inventory slots and of container slots, as the server knows them.
local NOT_ON_MAP = 0xFFFF
local CONTAINER_PLACE = 0x40
-- The server numbers open containers 0 to 63, the inventory slots 1 to 10.
local CONTAINERS = 64
local INVENTORY_SLOTS = 10

-- The script goes on until the bot is stopped.
function bot.running()
	return hasFlag(LUAFLAG_QUIT) == 0
end

-- Runs step until the bot is stopped; step gives the pause before the next one, in ms.
function bot.loop(step)
	while bot.running() do
		sleep(step(getTime()))
	end
end

function bot.say(words)
	doPlayerSay(words)
end

-- Uses an item that the player carries on a creature.
function bot.useOn(itemID, creatureID)
	doUseThingBattle(itemID, 0, creatureID)
end

function bot.isListed(name, list)
	for _, entry in ipairs(list or {}) do
		if entry == name then return true end
	end
	return false
end

-- The item ids of a list that the bot window joined with blanks. The client knows
-- items by their ids only: an entry that is no number names nothing here.
function bot.itemSet(text)
	local ids = {}
	for word in string.gmatch(text or "", "%S+") do
		local id = tonumber(word)
		if id and id > 0 and id <= 0xFFFF and id == math.floor(id) then
			ids[id] = true
		end
	end
	return ids
end

function bot.samePosition(a, b)
	return a.x == b.x and a.y == b.y and a.z == b.z
end

-- Steps between two squares of one floor; nil between floors.
function bot.distance(a, b)
	if a.z ~= b.z then return nil end
	return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y))
end

function bot.containerPosition(index, slot)
	return { x = NOT_ON_MAP, y = CONTAINER_PLACE + index, z = slot }
end

function bot.isOpen(index)
	return getContainer(index) ~= 0
end

-- The lowest container index that is not open: a container opened there gets a
-- window of its own.
function bot.freeContainerIndex()
	for index = 0, CONTAINERS - 1 do
		if not bot.isOpen(index) then return index end
	end
	return nil
end

-- The first item the player carries whose id is in the set, in the inventory and then
-- in the open containers: the item's table and its place.
function bot.findCarried(ids)
	for slot = 0, INVENTORY_SLOTS - 1 do
		local item = getPlayerInventoryItem(slot)
		if item.id ~= 0 and ids[item.id] then
			return item, { x = NOT_ON_MAP, y = slot + 1, z = 0 }
		end
	end
	for index = 0, CONTAINERS - 1 do
		for slot = 0, containerGetSize(index) - 1 do
			local item = containerGetItem(index, slot)
			if item.id ~= 0 and ids[item.id] then
				return item, bot.containerPosition(index, slot)
			end
		end
	end
	return nil
end

-- One step along the way to a square; false when there is no way.
function bot.stepTowards(pos)
	local path = getPathTo(pos)
	if not path or #path == 0 then return false end
	-- The way gives the arriving step first.
	doPlayerMove(path[#path])
	return true
end
