/*
 * Exercises the container store and its static registry against three item types encoded in
 * memory, then reads the same state through Lua. The fixture loads the types, empties the registry
 * and captures log lines and fatal reports, so a refused call can be told from a fatal one. Items
 * and containers come from the tracked allocator and pass to the container or registry that takes
 * them. The registry, its last index and the item types are static and outlive a test, so both
 * setup and teardown clear the registry.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "world/container.h"
#include "world/item.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "support/gamedata_writer.h"
#include "support/log_capture.h"

namespace {

const uint16_t COINS = 100;		// stackable
const uint16_t VIAL = 101;		// count is its fluid
const uint16_t BAG = 102;		// a container
// Lies outside the loaded ids 100 to 102, so an item with this id has no type behind it.
const uint16_t UNTYPED = 900;

// Builds the types in memory, with ids starting at 100: COINS - 100 is entry 0 and BAG - 100 is
// entry 2. Types left from an earlier load are released first.
bool LoadTypes() {
	gamedata::GameData data;
	data.items.resize(3);
	data.outfits.resize(1);
	data.items[COINS - 100].stackable = true;
	data.items[BAG - 100].container = true;
	Item::ReleaseItems();
	std::vector<uint8_t> bytes = gamedata::EncodeDat(data, 860);
	return Item::LoadItemsFromData(&bytes[0], (uint32_t)bytes.size(), DAT_LAYOUT_SECOND, "test/containers");
}

Item* NewItem(uint16_t id, uint8_t count = 1) {
	Item* item = new(M_PLACE) Item;
	item->SetID(id);
	item->SetCount(count);
	return item;
}

void ClearRegistry() {
	// Starts again from begin() on every round because RemoveContainer erases the entry that was
	// just read.
	while (!Container::containers.empty())
		Container::RemoveContainer(Container::containers.begin()->first);
	Container::ResetLastIndex();
}

class ContainerTest : public ::testing::Test {
protected:
	LogCapture log;
	std::vector<std::string> fatal;

	void SetUp() override {
		ASSERT_TRUE(LoadTypes());
		ClearRegistry();
		// The handler captures this fixture, so TearDown has to unset it before the fixture is
		// destroyed.
		Logger::fatalHandler = [this](std::string function, std::string comment) {
			fatal.push_back(function + " " + comment);
		};
	}

	void TearDown() override {
		// Registered containers go before the item types, so that none of their items outlives its
		// type.
		ClearRegistry();
		Logger::fatalHandler = nullptr;
		Item::ReleaseItems();
	}

	// Lists the slots in order as raw pointers, so a comparison checks identity and position
	// together, null slots included.
	static std::vector<Item*> Items(Container& container) {
		std::vector<Item*> items;
		for (uint16_t slot = 0; slot < container.GetSize(); slot++)
			items.push_back(container.GetItem(slot));
		return items;
	}
};

TEST_F(ContainerTest, FreeIndexIsTheFirstGap) {
	struct Case { std::vector<int> registered; uint8_t expected; };
	std::vector<Case> cases = {
		{ {}, 0 }, { { 0, 1, 3 }, 2 }, { { 1 }, 0 }, { { 0, 1, 2 }, 3 }, { { 0, 2, 255 }, 1 },
	};
	std::vector<int> all;
	for (int i = 0; i < 256; i++)
		all.push_back(i);
	// With all 256 indexes taken the answer is 0, the same as for an empty registry, so 0 alone
	// does not prove that the index is free.
	cases.push_back({ all, 0 });

	for (const Case& c : cases) {
		ClearRegistry();
		for (int index : c.registered)
			Container::AddContainer(new(M_PLACE) Container((uint8_t)index, 0, "", 1, false));
		EXPECT_EQ(Container::GetFreeIndex(), c.expected) << "registered: " << c.registered.size();
	}
}

TEST_F(ContainerTest, AddItemKeepsOrderAndCapacity) {
	Container container(0, BAG, "Bag", 3, false);
	Item* a = NewItem(VIAL);
	Item* b = NewItem(VIAL);
	Item* c = NewItem(VIAL);
	// True appends and false puts the item in front: a, b, then c gives c, a, b.
	container.AddItem(a, true);
	container.AddItem(b, true);
	container.AddItem(c, false);
	EXPECT_EQ(Items(container), (std::vector<Item*>{ c, a, b }));

	// The refused item is freed by the container (the sanitizer sees a leak or a double free).
	container.AddItem(NewItem(COINS), true);
	EXPECT_EQ(container.GetSize(), 3);
	EXPECT_EQ(log.Count("Container::AddItem()"), 1);
	EXPECT_EQ(log.Count("Too many items!"), 1);
	EXPECT_TRUE(fatal.empty());
}

TEST_F(ContainerTest, RemoveAndTransformBySlot) {
	Container container(0, BAG, "Bag", 5, false);
	Item* a = NewItem(VIAL);
	Item* b = NewItem(VIAL);
	Item* c = NewItem(VIAL);
	container.AddItem(a, true);
	container.AddItem(b, true);
	container.AddItem(c, true);

	container.RemoveItem(0);
	EXPECT_EQ(Items(container), (std::vector<Item*>{ b, c }));
	// After the first removal b and c moved down to slots 0 and 1, so slot 3 is past the end: it
	// is logged and the size stays 2.
	container.RemoveItem(3);
	EXPECT_EQ(log.Count("Container::RemoveItem()"), 1);
	EXPECT_EQ(container.GetSize(), 2);

	Item* d = NewItem(COINS, 7);
	container.TransformItem(1, d);
	EXPECT_EQ(Items(container), (std::vector<Item*>{ b, d }));
	// Slot 2 equals the size, the first invalid slot. The new item is refused and the contents
	// stay as they were.
	container.TransformItem(2, NewItem(COINS));
	EXPECT_EQ(log.Count("Container::TransformItem()"), 1);
	EXPECT_EQ(log.Count("No item at given slot!"), 2);
	EXPECT_EQ(Items(container), (std::vector<Item*>{ b, d }));
	EXPECT_EQ(container.GetItem(2), nullptr);

	// The inventory keeps all ten slots, empty ones null.
	Container inventory(CONTAINER_INVENTORY, 0, "Inventory", 10, false);
	for (int i = 0; i < 10; i++)
		inventory.AddItem(NewItem(VIAL), true);
	inventory.TransformItem(2, NULL);
	EXPECT_EQ(inventory.GetSize(), 10);
	EXPECT_EQ(inventory.GetItem(2), nullptr);
	EXPECT_NE(inventory.GetItem(3), nullptr);
}

TEST_F(ContainerTest, ItemPresenceByTypeAndSubType) {
	Container container(0, BAG, "Bag", 4, false);
	container.AddItem(NewItem(COINS, 30), true);
	// The null takes a slot of its own, so the search has to pass over it to reach the vial.
	container.AddItem(NULL, true);
	container.AddItem(NewItem(VIAL, 5), true);
	container.AddItem(NewItem(UNTYPED, 5), true);

	struct Case { uint16_t id; uint8_t subType; bool expected; };
	// A stackable type matches whatever the count, so 5 finds the pile of 30. The vial needs its
	// exact subtype, 5 and not 4. The untyped item is not found even with its own count.
	const Case cases[] = {
		{ COINS, 5, true }, { COINS, 30, true }, { VIAL, 5, true }, { VIAL, 4, false },
		{ UNTYPED, 5, false }, { BAG, 0, false },
	};
	for (const Case& c : cases)
		EXPECT_EQ(container.IsItemInContainer(c.id, c.subType), c.expected) << c.id << "/" << (int)c.subType;
}

TEST_F(ContainerTest, RegistryReplacesAndMarksLastIndex) {
	// 255 is the value that stands for no last index.
	EXPECT_EQ(Container::GetLastIndex(), 255);
	Container* first = new(M_PLACE) Container(7, BAG, "First", 2, false);
	first->AddItem(NewItem(VIAL), true);
	Container::AddContainer(first);
	Container* second = new(M_PLACE) Container(7, BAG, "Second", 2, true);
	Container::AddContainer(second);

	EXPECT_EQ(log.Count("Container with given index already exist!"), 1);
	EXPECT_EQ(Container::GetLastIndex(), 7);
	// Replacing index 7 frees the container that held it, so from here on first may only be
	// compared as an address.
	EXPECT_FALSE(Allocator::IsRegistered(first));
	EXPECT_EQ(Container::GetContainer(7), second);
	EXPECT_EQ(Container::GetContainers(), (ContainersList{ second }));

	// Registering the registered object again keeps it alive.
	Container::AddContainer(second);
	EXPECT_EQ(Container::GetContainer(7), second);
	EXPECT_EQ(second->GetName(), "Second");

	Container::AddContainer(new(M_PLACE) Container(2, 0, "", 1, false));
	EXPECT_EQ(Container::GetLastIndex(), 2);
	std::vector<uint8_t> order;
	for (Container* container : Container::GetContainers())
		order.push_back(container->GetIndex());
	// The list runs by index, not by time of registration: 2 was added after 7 but comes first.
	EXPECT_EQ(order, (std::vector<uint8_t>{ 2, 7 }));

	Container::ResetLastIndex();
	EXPECT_EQ(Container::GetLastIndex(), 255);
	EXPECT_TRUE(fatal.empty());

	Container::RemoveContainer(7);
	EXPECT_EQ(Container::GetContainer(7), nullptr);
	// The first removal succeeded silently; this second one finds nothing and accounts for the
	// single warning below.
	Container::RemoveContainer(7);
	Container::AddContainer(NULL);
	EXPECT_EQ(log.Count("Container with given index not exist!"), 1);
	EXPECT_EQ(log.Count("Pointer to container is NULL!"), 1);
}

class ContainerLuaTest : public ContainerTest {
protected:
	lua_State* L = NULL;

	void SetUp() override {
		// The base setup runs first. Should its assertion fail, only that call returns, so L is
		// still created and TearDown has a state to close.
		ContainerTest::SetUp();
		L = luaL_newstate();
		luaL_openlibs(L);
		Container::LuaRegisterFunctions(L);
	}

	void TearDown() override {
		lua_close(L);
		ContainerTest::TearDown();
	}

	std::string Eval(const std::string& expr) {
		if (luaL_dostring(L, ("return " + expr).c_str()) != 0)
			return std::string("error: ") + lua_tostring(L, -1);
		// lua_tostring gives null for nil, hence the fallback. The text is copied before the pop,
		// since Lua may free a string that has left the stack.
		std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
		lua_pop(L, 1);
		return result;
	}
};

TEST_F(ContainerLuaTest, ScriptsReadRegisteredContainers) {
	Container* bag = new(M_PLACE) Container(3, BAG, "Bag", 6, true);
	Item* coins = NewItem(COINS, 25);
	bag->AddItem(NewItem(VIAL), true);
	bag->AddItem(coins, true);
	bag->AddItem(NULL, true);

	EXPECT_EQ(Eval("CONTAINER_FREE .. ',' .. CONTAINER_EQUIPMENT .. ',' .. CONTAINER_TRADE .. ',' .. CONTAINER_INVENTORY"),
		"252,253,254,255");
	EXPECT_EQ(Eval("containerGetLastIndex()"), "255");
	Container::AddContainer(bag);
	EXPECT_EQ(Eval("containerGetLastIndex()"), "3");
	EXPECT_EQ(Eval("containerResetLastIndex()"), "nil");
	EXPECT_EQ(Container::GetLastIndex(), 255);

	// Index numbers are cut to eight bits: 259 is 3.
	EXPECT_EQ(Eval("containerGetPlaces(3) .. ',' .. containerGetSize(259) .. ',' .. hasParent(3)"), "6,3,1");
	EXPECT_EQ(Eval("containerGetPlaces(4) .. ',' .. containerGetSize(4) .. ',' .. hasParent(4)"), "0,0,0");
	// Three answers joined: 1 for the bag, 0 for the vial and 0 for the id without a type.
	EXPECT_EQ(Eval("isContainer(" + std::to_string(BAG) + ") .. isContainer(" + std::to_string(VIAL) + ") .. isContainer(900)"),
		"100");

	EXPECT_EQ(Eval("getContainer(4)"), "0");
	double handle = 0;
	ASSERT_EQ(luaL_dostring(L, "return getContainer(3)"), 0);
	// Read as a number instead of through Eval, because GetHandle takes the numeric value.
	handle = lua_tonumber(L, -1);
	lua_pop(L, 1);
	EXPECT_EQ(LuaScript::GetHandle(handle, Container::luaKind), bag);

	ASSERT_EQ(luaL_dostring(L, "local t = containerGetItem(3, 1) return t.id, t.count, t.stack, t.pointer"), 0);
	// Four results are on the stack with the last at -1, so t.id is at -4. The stack field is the
	// slot that was asked for, 1.
	EXPECT_EQ(lua_tonumber(L, -4), COINS);
	EXPECT_EQ(lua_tonumber(L, -3), 25);
	EXPECT_EQ(lua_tonumber(L, -2), 1);
	EXPECT_EQ(LuaScript::GetHandle(lua_tonumber(L, -1), Item::luaKind), coins);
	lua_pop(L, 4);

	// An empty slot, a slot past the end and an unknown container all give zeros.
	for (const char* call : { "containerGetItem(3, 2)", "containerGetItem(3, 9)", "containerGetItem(4, 0)" }) {
		std::string script = std::string("local t = ") + call + " return t.id .. ',' .. t.count .. ',' .. t.stack .. ',' .. t.pointer";
		ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << call;
		EXPECT_STREQ(lua_tostring(L, -1), "0,0,0,0") << call;
		lua_pop(L, 1);
	}

	// A closed container's number no longer reaches it.
	Container::RemoveContainer(3);
	// The script may keep the number after the container is freed; looking it up then gives null
	// instead of a stale pointer.
	EXPECT_EQ(LuaScript::GetHandle(handle, Container::luaKind), nullptr);
}

}
