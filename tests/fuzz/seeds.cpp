// Writes the seed corpus of every fuzz target, one folder per target, from the
// project's own writers of game data, packs, frames and settings files.
//
//   fuzz_seeds <output folder> <resources folder made by gen_resources and gen_skin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gd.h>

#include "core/filemanager.h"
#include "media/ad2d.h"
#include "net/network.h"
#include "support/frame_writer.h"
#include "support/gamedata_writer.h"

namespace {

using framewriter::Bytes;

// Set once by main before any seeding; the Seed functions write below it, and SeedPack also puts
// its work files there.
std::string outRoot;
std::string resources;
// Sticky: a missing resource, an unwritable seed or a pack that does not compile sets it and the
// run goes on, so that one run reports all such problems. Nothing clears it, and main turns it
// into the exit status.
bool failed = false;

// Makes each parent before its child: for "out/a/b" the loop makes "out" and "out/a", and the call
// after it makes the full path. The search starts at index 1 so that the leading slash of an
// absolute path does not yield an empty name. Results of mkdir are ignored because a folder that
// already exists also reports an error.
void MakeFolders(const std::string& path) {
	for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
		mkdir(path.substr(0, pos).c_str(), 0777);
	mkdir(path.c_str(), 0777);
}

// Writes one corpus file, making the target's folder on demand. The file is truncated, so a second
// seed with the same target and name replaces the first: names must be unique within a target.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
	std::string folder = outRoot + "/" + target;
	MakeFolders(folder);
	std::ofstream out((folder + "/" + name).c_str(), std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
	// A stream that could not be opened stays failed through the write, so a folder that could not
	// be made shows up here too.
	if (!out) {
		fprintf(stderr, "cannot write seed %s/%s\n", target.c_str(), name.c_str());
		failed = true;
	}
}

// Built from iterators rather than from a C string, so that zero bytes inside a frame are kept.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
	Seed(target, name, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened gives an empty string after the flag is set, so callers go on and
// may still write a seed with that part empty.
std::string Read(const std::string& path) {
	std::ifstream in(path.c_str(), std::ios::binary);
	if (!in) {
		fprintf(stderr, "missing %s\n", path.c_str());
		failed = true;
	}
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// Seeds carry an index into this list as their selector, not the version number: 860 is written as
// 5. Reordering or inserting entries changes the selector of the protocol, scene, session, play
// and socket seeds, and the loops over it count to 8 by hand.
const uint16_t versions[] = { 822, 840, 842, 850, 854, 860, 870, 910 };

// ---- ini ----
void SeedIni() {
	// One short text with many shapes of a line: several values, a comma inside quotes, an empty
	// place between two commas, a section, quotes within a value, a key with no equals sign and an
	// empty value.
	Seed("ini", "values", "A = \"1\", \"2\"\nB = \"a, b\",, \"c\"\n[SECTION]\nC = \"\"raw \"quoted\", text\nD\nE = \"\"\n");
	// Here values are missing before the first comma, and the quote opened on the first line is
	// not closed on it.
	Seed("ini", "gaps", "T=,\"b\nU = , , \"c\", \"\"\n");
	Seed("ini", "text", Read(resources + "/text.ini"));
	Seed("ini", "templates", Read(resources + "/templates/templates.ini"));
}

// ---- pack ----
void SeedPack() {
	// The work folder and the packs have names that start with a dot. The replay tool skips such
	// entries when it walks a folder, so anything left here is not taken for an input when the
	// whole output folder is replayed.
	std::string folder = outRoot + "/.pack_source";
	MakeFolders(folder + "/VELMORA_PAK/sub");
	// Each stream is a temporary that dies at the end of its statement, so the file is flushed and
	// closed before CompilePAK reads the folder. The third file gets no content, which gives the
	// pack an entry of length zero.
	std::ofstream(folder + "/VELMORA_PAK/a.txt") << "first file";
	std::ofstream(folder + "/VELMORA_PAK/sub/b.ini") << "A = \"1\"\n";
	std::ofstream(folder + "/VELMORA_PAK/empty");
	FileManager files;
	const uint64_t keys[] = { 0, 0x1234567890ABCDEFull };
	for (size_t i = 0; i < 2; i++) {
		std::string pak = outRoot + "/.pack" + std::to_string(i) + ".pak";
		// A pack that fails is skipped, while the other key still gets its turn.
		if (!files.CompilePAK(folder + "/VELMORA_PAK", pak, keys[i])) {
			fprintf(stderr, "cannot compile a seed pack\n");
			failed = true;
			continue;
		}
		// The pack is compiled to a file first and then copied into the corpus through Read, after
		// which the work file is removed.
		Seed("pack", i == 0 ? "compressed.pak" : "scrambled.pak", Read(pak));
		unlink(pak.c_str());
	}
	std::string command = "rm -rf '" + folder + "'";
	// A failed cleanup is not counted as a failure: the branch is empty and the flag stays as it
	// was, since the seeds are already written by now.
	if (system(command.c_str()) != 0) { }
}

// ---- frame ----
Bytes Frame(uint16_t version, const uint32_t* key, const Bytes& body) {
	// Wraps the body from the inside out: the body, then with a key its length and the encryption,
	// then the checksum for versions above 822, then the outer length. Each layer covers what was
	// put in before it, so these steps cannot change places. A null key leaves out the inner
	// length and the encryption.
	NetworkMessage msg = key ? NetworkMessage(version, key) : NetworkMessage(version);
	for (size_t i = 0; i < body.size(); i++)
		msg.AddU8(body[i]);
	if (key) {
		// Taken before the encryption, so it counts the body without any padding that the cipher's
		// 8-byte blocks call for, and is itself encrypted along with the body.
		msg.AddHeaderU16((uint16_t)msg.GetSize());
		msg.XTEA_encrypt();
	}
	// Computed over the buffer as it stands now, so with a key it covers the encrypted bytes and
	// not the plain ones.
	if (version > 822)
		msg.AddHeaderU32(NetworkMessage::adlerChecksum(msg.GetBuffer(), (int)msg.GetSize()));
	// The size is read before the header is added: the outer length counts the checksum but not
	// its own two bytes.
	msg.AddHeaderU16((uint16_t)msg.GetSize());
	// Copied out because the message, and the buffer with it, goes away on return.
	return Bytes(msg.GetBuffer(), msg.GetBuffer() + msg.GetSize());
}

// Pairs four versions with plain and encrypted frames, eight seeds in all. The selector has the
// index into frameVersions in its low two bits and the encryption in bit 2: version 860 with the
// key is 2 | 4 = 6 and is named "860_xtea".
void SeedFrame() {
	static const uint32_t key[4] = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };
	// Three packets in 12 bytes: 0x14 with a string, whose two length bytes 05 00 count the
	// letters of "hello", then 0x1E alone, then 0x82 with two bytes.
	Bytes body = { 0x14, 0x05, 0x00, 'h', 'e', 'l', 'l', 'o', 0x1E, 0x82, 0x20, 0xD7 };
	const uint16_t frameVersions[] = { 822, 840, 860, 910 };
	for (uint8_t v = 0; v < 4; v++) {
		for (int crypt = 0; crypt < 2; crypt++) {
			Bytes seed(1, (uint8_t)(v | (crypt ? 4 : 0)));
			Bytes frame = Frame(frameVersions[v], crypt ? key : NULL, body);
			seed.insert(seed.end(), frame.begin(), frame.end());
			Seed("frame", std::to_string(frameVersions[v]) + (crypt ? "_xtea" : "_plain"), seed);
		}
	}
}

// ---- things and sprites ----
void SeedGameData() {
	// The same demo data is encoded in three layouts for the things target, with the index of the
	// layout as first byte: 1 means 860 here, unlike the index in the versions list. The sprites
	// seeds have no selector and begin with the encoded data itself.
	gamedata::GameData data = gamedata::MakeDemoGameData();
	const uint16_t layouts[] = { 822, 860, 910 };
	for (uint8_t layout = 0; layout < 3; layout++) {
		Bytes seed(1, layout);
		Bytes dat = gamedata::EncodeDat(data, layouts[layout]);
		seed.insert(seed.end(), dat.begin(), dat.end());
		Seed("things", "demo_" + std::to_string(layouts[layout]), seed);
	}
	Seed("sprites", "demo.spr", gamedata::EncodeSpr(data));
	// A file of a few pictures keeps the inputs small enough to be mutated well.
	gamedata::GameData few;
	// Bounded by the number of pictures as well, so that demo data with fewer than three does not
	// run past the end.
	for (size_t i = 0; i < 3 && i < data.pictures.size(); i++)
		few.AddPicture(data.pictures[i]);
	Seed("sprites", "few.spr", gamedata::EncodeSpr(few));
}

// ---- protocol ----
using framewriter::Writer;

// The whole map window around (100, 100, 7): floors 7 to 0, a ground on every 64th
// square and skip markers between.
void MapDescription(Writer& w) {
	// Appends to whatever the writer holds, so a caller that needs a selector byte writes it
	// first.
	w.U8(0x64).Pos(100, 100, 7);
	const int squares = 18 * 14 * 8;
	// There are 18 * 14 * 8 = 2016 squares, so the loop runs 32 times. The first 31 rounds cover a
	// ground and 63 skipped squares each, the last one, at 1984, a ground and 2016 - 1984 - 1 = 31
	// skipped: 31 * 64 + 32 = 2016. The description thus ends exactly at the last square.
	for (int i = 0; i < squares; i += 64) {
		w.U16(gamedata::ITEM_GRASS);
		if (i == 64)
			w.U16(gamedata::ITEM_COINS).U8(7);
		// The low byte holds the number of squares to skip and the high byte marks it as a skip:
		// 0xFF3F for 63, 0xFF1F for the last round. The cap of 63 keeps the count from running
		// into the high byte.
		w.U16((uint16_t)(0xFF00 + std::min(63, squares - i - 1)));
	}
}

// The steps of the play target: server frames and the player's hands on the windows they
// opened. A window is counted from the top one, a point in it in 256ths of its size.
struct PlaySteps {
	Writer w;

	// The selector must be the first byte of the seed, so it is written on construction, before
	// any step can be added.
	explicit PlaySteps(uint8_t v) { w.U8(v); }
	// Step 0: a 16-bit length and then the frame. Passing 1 as `from` drops the selector byte of a
	// body that was built as a seed of its own. The body must hold at least `from` bytes and no
	// more than 65535 after them, or the length no longer matches what follows.
	PlaySteps& Frame(const Bytes& body, size_t from = 0) {
		w.U8(0).U16((uint16_t)(body.size() - from));
		w.bytes.insert(w.bytes.end(), body.begin() + from, body.end());
		return *this;
	}
	// The shape shared by the pointer steps: the operation, the window and a point. The index is a
	// place in the stacking order and not a fixed window, so after a step that opens, closes or
	// raises a window the same index can mean another one.
	PlaySteps& At(uint8_t op, uint8_t wnd, uint8_t x, uint8_t y) { w.U8(op).U8(wnd).U8(x).U8(y); return *this; }
	PlaySteps& Click(uint8_t wnd, uint8_t x, uint8_t y) { return At(1, wnd, x, y); }
	PlaySteps& RightClick(uint8_t wnd, uint8_t x, uint8_t y) { return At(4, wnd, x, y); }
	PlaySteps& DoubleClick(uint8_t wnd, uint8_t x, uint8_t y) { return At(5, wnd, x, y); }
	// A drag starts like the other pointer steps and adds three bytes for where it ends, so it is
	// seven bytes long.
	PlaySteps& Drag(uint8_t wnd, uint8_t x, uint8_t y, uint8_t toWnd, uint8_t toX, uint8_t toY) {
		At(6, wnd, x, y);
		w.U8(toWnd).U8(toX).U8(toY);
		return *this;
	}
	PlaySteps& Wheel(uint8_t wnd, uint8_t x, uint8_t y) { return At(7, wnd, x, y); }
	// Operation and modifiers share a byte, the modifiers in the upper four bits: Key(1, 2) is
	// written as 0x28, 0x01. Modifiers above 15 would be cut off by the cast.
	PlaySteps& Key(uint8_t key, uint8_t modifiers = 0) { w.U8((uint8_t)(8 | (modifiers << 4))).U8(key); return *this; }
	// The length takes one byte, so the text may have 255 bytes at most; with more, the rest would
	// be read as further steps.
	PlaySteps& Text(const std::string& text) { w.U8(9).U8((uint8_t)text.size()); w.bytes.insert(w.bytes.end(), text.begin(), text.end()); return *this; }
	PlaySteps& Draw() { w.U8(10); return *this; }
	PlaySteps& Close(uint8_t wnd) { w.U8(11).U8(wnd); return *this; }
	// Presses over the whole window: its header, a grid of points, a drag and the wheel.
	PlaySteps& Hands(uint8_t wnd) {
		// The point at 8 of 256 is close to the top edge, where the header is. The grid below it
		// makes 4 * 3 = 12 clicks, whatever controls lie there.
		Click(wnd, 128, 8);
		for (uint8_t y : { 60, 120, 180, 240 })
			for (uint8_t x : { 40, 120, 200 })
				Click(wnd, x, y);
		RightClick(wnd, 40, 100);
		DoubleClick(wnd, 40, 100);
		Drag(wnd, 40, 100, wnd, 120, 100);
		return Wheel(wnd, 128, 128);
	}
};

// Writes five play seeds for one version from the packets that SeedProtocol has built. The writers
// map, world and dialogs begin with a selector byte and are passed to Frame with 1; containers and
// trade do not and go in whole. Mixing these up would shift the packets by a byte.
void SeedPlay(uint8_t v, const Writer& map, const Writer& world, const Writer& containers, const Writer& trade,
	const Writer& dialogs) {
	std::string version = std::to_string(versions[v]);
	// Frames of the single-frame seeds carry the selector byte first. Bits 3 and 4 of the
	// selector pick the windows at the side: the battle and VIP lists, the inventory, the
	// statistics with the battle list, or the VIP list with the statistics.
	PlaySteps container((uint8_t)(v | 8));
	// The map comes first, because the world's packets name places on it. The two drags go from
	// window 0 to window 1 and back, so both directions between two windows are tried before one
	// is closed.
	container.Frame(map.bytes, 1).Frame(world.bytes, 1).Frame(containers.bytes).Draw().Hands(0)
		.Drag(0, 40, 100, 1, 128, 128).Drag(1, 100, 128, 0, 40, 100).Draw().Close(0).Draw();
	Seed("play", version + "_container", container.w.bytes);

	PlaySteps trading(v);
	// The two clicks at 245 of 256 lie near the bottom edge, one to the left and one to the right.
	// Key 27 is Escape.
	trading.Frame(containers.bytes).Frame(trade.bytes).Draw().Hands(0).Click(0, 60, 245).Click(0, 190, 245)
		.Key(27).Draw();
	Seed("play", version + "_trade", trading.w.bytes);

	Writer shop;
	// The layout grows with the version: a name before the list from 910 on, and a further 32-bit
	// field per entry from 840 on. The count of 2 must match the number of entries the loop below
	// writes.
	shop.U8(0x7A);
	if (versions[v] >= 910)
		shop.Str("Merchant");
	shop.U8(2);
	for (uint16_t id : { gamedata::ITEM_TORCH, gamedata::ITEM_COINS }) {
		shop.U16(id).U8(1).Str(id == gamedata::ITEM_TORCH ? "torch" : "coins");
		if (versions[v] >= 840)
			shop.U32(300);
		shop.U32(10).U32(5);
	}
	// A second packet in the same frame. From 840 on it also has a list, here with one entry.
	shop.U8(0x7B).U32(500);
	if (versions[v] >= 840)
		shop.U8(1).U16(gamedata::ITEM_TORCH).U8(3);
	PlaySteps shopping((uint8_t)(v | 16));
	// The window is pressed before the typing starts. Keys 13 and 8 are Enter and Backspace, so
	// the typed "12" is both submitted and edited.
	shopping.Frame(shop.bytes).Draw().Hands(0).Click(0, 128, 30).Text("12").Key(13).Key(8).Key('a', 1)
		.Click(0, 200, 245).Draw().Close(0);
	Seed("play", version + "_shop", shopping.w.bytes);

	Writer text;
	text.U8(0x96).U32(77).U16(gamedata::ITEM_TORCH).U16(64).Str("Dear diary").Str("Ana").Str("today");
	PlaySteps dialog((uint8_t)(v | 24));
	// Keys 1, 3 and 22 are the ASCII control characters of A, C and V, sent with modifier 2. The
	// dialog packets arrive only after the text window has been typed into and pressed.
	dialog.Frame(text.bytes).Draw().Click(0, 128, 80).Text("more words").Key(13).Key(8).Key(1, 2).Key(3, 2)
		.Key(22, 2).Click(0, 60, 245).Frame(dialogs.bytes, 1).Draw().Hands(0).Key(27).Draw();
	Seed("play", version + "_dialog", dialog.w.bytes);

	// The lists of the game: a VIP entry and a creature seen, pressed where they are listed.
	Writer vip;
	vip.U8(0xD2).U32(0x10000002).Str("Bob").U8(1);
	PlaySteps lists(v);
	lists.Frame(map.bytes, 1).Frame(vip.bytes).Draw();
	// Presses the same points in the windows at places 0 to 7, so the seed does not depend on
	// where in the order the lists stand.
	for (uint8_t wnd = 0; wnd < 8; wnd++)
		lists.Click(wnd, 80, 40).RightClick(wnd, 80, 40).DoubleClick(wnd, 80, 60);
	lists.Draw();
	Seed("play", version + "_lists", lists.w.bytes);
}

void SeedProtocol() {
	// Each round builds the packets of one version once and uses them several times: alone for the
	// protocol and scene targets, joined for the session, and as frames among the steps of
	// SeedPlay. A change to a writer here therefore reaches several corpora.
	for (uint8_t v = 0; v < 8; v++) {
		std::string version = std::to_string(versions[v]);
		Writer map;
		map.U8(v);
		MapDescription(map);
		Seed("protocol", version + "_map", map.bytes);

		Writer world;
		world.U8(v);
		// A run of small, unrelated packets in one frame, each aimed at the place or the map that
		// MapDescription uses. They are read one after another with no length between them, so a
		// wrong field size would garble all that follow.
		world.U8(0x82).U8(200).U8(215);
		world.U8(0x83).Pos(100, 100, 7).U8(1);
		world.U8(0x85).Pos(100, 100, 7).Pos(102, 101, 7).U8(2);
		world.U8(0x84).Pos(100, 100, 7).U8(180).Str("12");
		world.U8(0xB4).U8(0x13).Str("You see a fuzz.");
		world.U8(0x6A).Pos(100, 100, 7).U16(gamedata::ITEM_TORCH);
		world.U8(0x6C).Pos(100, 100, 7).U8(1);
		world.U8(0x8C).U32(0x10000001).U8(50);
		world.U8(0xA2).U16(3);
		world.U8(0x1E);
		Seed("protocol", version + "_world", world.bytes);
		// The drawn scene reads the same frames, drawn through the map's texture (bit 3) or not.
		Seed("scene", version + "_world", world.bytes);
		// Changes the writer itself, which is fine only because the protocol seed is already
		// written and the later users skip the first byte.
		world.bytes[0] |= 8;
		Seed("scene", version + "_world_texture", world.bytes);
		// Alternates the way of drawing over the versions instead of writing two map seeds for
		// each: v = 5 gives 5 | 8 = 13, and v = 4 stays 4.
		map.bytes[0] |= (uint8_t)((v & 1) << 3);
		Seed("scene", version + "_map", map.bytes);

		Writer login;
		// For the protocol target bit 3 goes with the login packets, while in a scene seed the
		// same bit picks the drawing path.
		login.U8((uint8_t)(v | 8));
		login.U8(0x14).Str("Welcome.");
		// After a login 0x64 is a list of characters, not the map it stands for in a game frame.
		// The count of 2 is followed by two entries of name, world, address and port, and a last
		// 16-bit field closes the list.
		login.U8(0x64).U8(2).Str("Knight").Str("World").U32(0x0100007F).U16(7171)
			.Str("Mage").Str("World").U32(0x0100007F).U16(7172).U16(30);
		Seed("protocol", version + "_login", login.bytes);

		// The dialog packets: outfit dialog (mounts from 870 on), quest log and line,
		// condition timers, spells, sound, the bot switch, the tutorial byte and a script.
		Writer dialogs;
		dialogs.U8(v);
		// From 870 on the packet is longer in two places, after the current outfit and after the
		// list of outfits. Both conditions have to change together, or the packets behind this one
		// are read from the wrong offset.
		dialogs.U8(0xC8).U16(128).U8(10).U8(20).U8(30).U8(40).U8(1);
		if (versions[v] >= 870)
			dialogs.U16(368);
		dialogs.U8(2).U16(128).Str("Citizen").U8(3).U16(130).Str("Mage").U8(1);
		if (versions[v] >= 870)
			dialogs.U8(1).U16(368).Str("Horse");
		// The counts come before their lists: two quests in the first packet, then quest 7 with
		// two lines, the second of which has an empty description.
		dialogs.U8(0xF0).U16(2).U16(7).Str("Seven").U8(1).U16(3).Str("Three").U8(0);
		dialogs.U8(0xF1).U16(7).U8(2).Str("First").Str("Go north.").Str("Second").Str("");
		// 0x00 is followed by a second byte that picks the kind of packet. This one has a count of
		// 2 and then two pairs of a byte and a 32-bit time.
		dialogs.U8(0x00).U8(0x01).U8(2).U8(1).U32(10000).U8(7).U32(3000);
		dialogs.U8(0x00).U8(0x02).U8(2).U8(1).Str("utevo lux").Str("Light").U8(2).Str("exura").Str("Heal");
		dialogs.U8(0x00).U8(0x06).U32(3).U8(255).U8(100);
		dialogs.U8(0x00).U8(0x07).U8(1);
		dialogs.U8(0xDC).U8(4);
		dialogs.U8(0x00).U8(0xFF).Str("probe").U16(3).U16(4660).U8(9);
		dialogs.U8(0xA2).U16(0x41);
		Seed("protocol", version + "_dialogs", dialogs.bytes);

		// A session: the map, the world's packets, a container opened and filled, both sides
		// of a trade, the dialogs and a container closed, one frame after another.
		Writer containers;
		containers.U8(0x6E).U8(0).U16(gamedata::ITEM_COINS).Str("Bag").U8(8).U8(0).U8(2)
			.U16(gamedata::ITEM_COINS).U8(5).U16(gamedata::ITEM_TORCH);
		containers.U8(0x70).U8(0).U16(gamedata::ITEM_TORCH);
		containers.U8(0x78).U8(3).U16(gamedata::ITEM_TORCH);
		Writer trade;
		trade.U8(0x7D).Str("Ana").U8(1).U16(gamedata::ITEM_TORCH);
		// ITEM_COINS is followed by a count byte, 9 here, whereas ITEM_TORCH in the packet above
		// has none.
		trade.U8(0x7E).Str("Bob").U8(1).U16(gamedata::ITEM_COINS).U8(9);
		Writer closing;
		closing.U8(0x6F).U8(0).U8(0x7F);
		Writer session;
		session.U8(v);
		// The order is that of a game: what the closing frame shuts has to be opened by the frames
		// before it. Each frame gets a 16-bit length, without the step byte that PlaySteps::Frame
		// puts in front.
		for (const Writer* frame : { &map, &world, &containers, &trade, &dialogs, &closing }) {
			// Without the selector byte of the single-frame seeds.
			size_t from = (frame == &map || frame == &world || frame == &dialogs) ? 1 : 0;
			session.U16((uint16_t)(frame->bytes.size() - from));
			session.bytes.insert(session.bytes.end(), frame->bytes.begin() + from, frame->bytes.end());
		}
		Seed("session", version + "_session", session.bytes);

		SeedPlay(v, map, world, containers, trade, dialogs);
	}
}

// ---- http ----
void SeedHttp() {
	Seed("http", "missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
	// Three answers in one input, split at the line of dashes. The first has neither a length nor
	// a body; the stated lengths of the others, 10 and 4, match their bodies.
	Seed("http", "pack",
		"HTTP/1.1 200 OK\r\n\r\n\n----\n"
		"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789\n----\n"
		"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsign");
	// The length does not fit in 32 bits, whose largest value is 4294967295, no body follows it,
	// and the header name is in capitals with two spaces before the number.
	Seed("http", "long", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:  99999999999\r\nServer: x\r\n\r\n");
	// The middle answer carries the same ten digits as the seed above in chunks of 4 and 6 bytes,
	// with an extension after the first size and a trailer after the closing chunk of size 0.
	Seed("http", "chunked",
		"HTTP/1.1 200 OK\r\n\r\n\n----\n"
		"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=1\r\n0123\r\n6\r\n456789\r\n0\r\nTrailer: 1\r\n\r\n\n----\n"
		"HTTP/1.1 200 OK\r\n\r\nsign");
}

// ---- servers ----
void SeedServers() {
	// Three lists that partly overlap: "Promoted" is in the first two with different hosts, "Mine"
	// only in the second and "Site" only in the third, so joining them meets both matching and new
	// entries.
	Seed("servers", "lists",
		"SERVER0_NAME = \"Promoted\"\nSERVER0_HOST = \"promoted.example\"\nSERVER0_PORT = \"7171\"\n"
		"SERVER0_PROTOCOL = \"860\"\nSERVER0_UPDATEURL = \"promoted.example/update\"\n"
		"\n----\n"
		"SERVER0_NAME = \"Promoted\"\nSERVER0_HOST = \"old.example\"\nSERVER0_PORT = \"7171\"\n"
		"SERVER1_NAME = \"Mine\"\nSERVER1_HOST = \"127.0.0.1\"\nSERVER1_PORT = \"7172\"\nSERVER1_PROTOCOL = \"910\"\n"
		"SERVER1_WEBSITEURL = \"mine.example\"\nSERVER1_CREATEACCOUNTURL = \"mine.example/new\"\n"
		"\n----\n"
		"SERVER0_NAME = \"Site\"\nSERVER0_HOST = \"site.example\"\nSERVER0_WEBSITEURL = \"site.example\"\n");
}

// ---- particles ----
void SeedParticles() {
	std::vector<gamedata::ParticleRecord> specs = gamedata::DemoParticles();
	for (size_t i = 0; i < specs.size(); i++)
		Seed("particles", "demo" + std::to_string(i), gamedata::ParticleINI(specs[i]));
}

// ---- minimap ----
void SeedMinimap() {
	// One leading byte, 4096 single bytes and 4096 16-bit values make 1 + 4096 + 8192 = 12289
	// bytes.
	std::string block(1, '\x05');
	for (int i = 0; i < 4096; i++)
		block += (char)(i % 215);
	for (int i = 0; i < 4096; i++) {
		// Runs from 100 to 299, so that both bytes of the value get used. The low byte goes first:
		// 299 is 0x012B and is written as 2B 01.
		uint16_t speed = (uint16_t)(100 + i % 200);
		block += (char)(speed & 0xFF);
		block += (char)(speed >> 8);
	}
	Seed("minimap", "block", block);
	// Cut off inside the first 4096 bytes, so none of the 16-bit values are there.
	Seed("minimap", "short", block.substr(0, 700));
}

// ---- images ----
void SeedImages() {
	std::string png = Read(resources + "/icons/skull0.png");
	Seed("images", "icon.png", "\x00" + png);
	Seed("images", "background.png", "\x00" + Read(resources + "/background.png"));

	// The width of 5 is deliberate enough to keep: a row of 24-bit pixels takes 15 bytes and BMP
	// pads it to 16, so the seed has padding to step over. One pixel of another colour makes a
	// mix-up of rows or channels show.
	gdImagePtr image = gdImageCreateTrueColor(5, 3);
	gdImageFilledRectangle(image, 0, 0, 4, 2, gdTrueColor(200, 40, 10));
	gdImageSetPixel(image, 1, 1, gdTrueColor(0, 0, 255));
	int bmpSize = 0;
	// The buffer belongs to the caller and does not depend on the image, which can be destroyed
	// first. It is gd's memory and must go back through gdFree.
	void* bmp = gdImageBmpPtr(image, &bmpSize, 0);
	gdImageDestroy(image);
	if (bmp) {
		Seed("images", "small.bmp", "\x01" + std::string((const char*)bmp, (size_t)bmpSize));
		gdFree(bmp);
	}

	std::string gnp = png;
	// Encodes in place and keeps the length, hence the copy: the PNG bytes themselves stay as they
	// were read.
	AD2D_Image::EncodeGNP((unsigned char*)&gnp[0], (unsigned int)gnp.size());
	Seed("images", "icon.gnp", "\x02" + gnp);
	Seed("images", "font", "\x03" + Read(resources + "/font.png") + "\n----\n" + Read(resources + "/font.dat"));
}

// ---- skins ----
void SeedSkins() {
	std::string skin = resources + "/templates/classic/default";
	// Parts are told apart by their place between the separators, so their order is fixed. The two
	// position files are joined without a separator and count as one part.
	std::string texts = Read(resources + "/templates/templates.ini") + "\n----\n" +
		Read(resources + "/templates/classic/subtemplates.ini") + "\n----\n" +
		Read(skin + "/template.ini") + "\n----\n" +
		Read(skin + "/border/position.ini") + Read(skin + "/header/position.ini") + "\n----\n" +
		Read(skin + "/font.dat") + "\n----\n";
	std::string layout = "RES_X = \"800\"\nRES_Y = \"600\"\nPOS_X = \"30\"\nPOS_Y = \"40\"\n"
		"WINDOW_0 = \"100\", \"0\", \"500\", \"400\", \"1\"\nWINDOW_1 = \"100\", \"400\", \"500\", \"200\", \"2\"\n"
		"WINDOW_2 = \"600\", \"0\", \"200\", \"20\", \"8\", \"150\"";
	// The texts already end with a separator, so the second one leaves an empty part where the
	// other seed has the font picture. That keeps the layout the seventh part in both.
	Seed("skins", "default", texts + "\n----\n" + layout);
	Seed("skins", "with_font", texts + Read(skin + "/font.png") + "\n----\n" + layout);
}

// ---- gamefiles ----
void SeedGameFiles() {
	Seed("gamefiles", "options", "\x00GRAPHICSAPI = \"1\"\nFPSLIMIT = \"60\"\nAMBIENT = \"30\"\nLANGUAGE = \"0\"\n"
		"ACCOUNT = \"player\"\nHOST = \"127.0.0.1\"\nPORT = \"7171\"\nPROTOCOL = \"860\"\nTEMPLATESGROUP = \"classic\"\n"
		"CHANNELS = \"0\", \"Default\", \"5\", \"Trade\"\nMUSIC = \"80\"\nSOUND = \"100\"");
	Seed("gamefiles", "admin", "\x01DISABLEBOT = \"1\"\nHIDELEVELS = \"0\"\nRSA_P = \"13\"\nRSA_Q = \"17\"\nRSA_D = \"7\"");
	Seed("gamefiles", "hotkey", "\x02HOTKEY = \"16755\"\nTEXT = \"\"exura \"vita\", now\nITEM = \"3031\", \"2\"\nSPELL = \"4\"\nMODE = \"1\"");
	// The second marker has values at the edges: a negative coordinate, one above 65535, and a
	// name that itself holds a quote and a comma.
	Seed("gamefiles", "markers", "\x03MARKER0 = \"100\", \"200\", \"7\", \"3\", \"Temple\"\nMARKER1 = \"-5\", \"70000\", \"15\", \"0\", \"\"\"a, b\"");
	Seed("gamefiles", "waypoints", "\x04WAYPOINT0 = \"100\", \"200\", \"7\", \"2\", \"north\"\nWAYPOINT1 = \"101\", \"200\", \"7\", \"0\", \"\"");
	Seed("gamefiles", "crash", std::string("\x05", 1) + std::string("\x04\x00Ann\x05\x00World\x7f\x00\x00\x01\x1b\x1c", 18) +
		"\n----\nError\tline\n");
	// The selector stands in a literal of its own because a hex escape takes in all hex digits
	// that follow: joined to the next literal, \x0b would swallow the F of FRIENDS. Six parts
	// follow, split by lines of dashes.
	Seed("gamefiles", "bot", "\x0b"
		"FRIENDS = \"Ann\", \"Bob\"\nENEMIES = \"Eve\"\n----\n"
		"MINSELFHEALTH = \"40\"\nSELFHEALWORDS = \"exura\"\n----\n"
		"MANASTART = \"30\"\nMANAFINISH = \"90\"\n----\n"
		"AUTOTARGETING = \"1\"\nOFFENSIVEWORDS = \"exori\"\n----\n"
		"FOODLIST = \"ham\", \"1\"\nLOOTLIST = \"gold coin\", \"1\"\n----\n"
		"SCRIPT1 = \"\"walk.lua;north;\"a;b\"\nSCRIPT2 = \"fish\"");
}

}


// ---- versionini, keys, sounds, layouts, lua ----
const std::string sources = VELMORA_SOURCE_DIR;

// The two seeds differ in form: "new" gives a file just its version or the word DIR, while "old"
// gives each entry a kind and a version, among them one that is deleted.
void SeedVersionIni() {
	Seed("versionini", "new", "VELMORA_UPDATER = \"1\"\nVERSION = \"12\"\na.txt = \"3\"\ndata = \"DIR\"\ndata/b.dat = \"7\"\n");
	Seed("versionini", "old", "VERSION = \"4\"\na.txt = \"FILE\", \"2\"\ndata = \"DIR\", \"0\"\ndata/deep/c.spr = \"DEL\", \"9\"\n");
}

void SeedKeys() {
	Seed("keys", "shipped", Read(sources + "/resources/keys.ini"));
	Seed("keys", "update", "LOGIN_N = \"3233\"\nLOGIN_E = \"17\"\nUPDATE_KEY = \"3233\"\nUPDATE_EXPONENT = \"17\"\n");
}

void SeedSounds() {
	// Builds a WAV file by hand. Multi-byte fields are written low byte first, as RIFF demands,
	// whatever the byte order of the machine.
	std::string wav = "RIFF";
	auto put32 = [](std::string& out, uint32_t v) { for (int i = 0; i < 4; i++) out += (char)(v >> (8 * i)); };
	auto put16 = [](std::string& out, uint16_t v) { out += (char)(v & 0xFF); out += (char)(v >> 8); };
	// The RIFF size counts what comes after it: 4 for "WAVE", 8 + 16 for the format chunk, 8 for
	// the data header and 16 of samples, 52 in all. Changing the amount of sample data means
	// changing this sum, the data size and the loop together.
	put32(wav, 36 + 16);
	wav += "WAVEfmt ";
	put32(wav, 16);
	put16(wav, 1);
	put16(wav, 1);
	// The fields depend on each other: 8000 samples a second of one 16-bit channel make 16000
	// bytes a second and 2 bytes per sample frame. The 16 data bytes are thus 8 samples.
	put32(wav, 8000);
	put32(wav, 16000);
	put16(wav, 2);
	put16(wav, 16);
	wav += "data";
	put32(wav, 16);
	for (int i = 0; i < 16; i++)
		wav += (char)(i * 15);
	Seed("sounds", "mono.wav", "\x00" + wav);
	Seed("sounds", "mono.mp3", "\x01" + Read(sources + "/tests/fixtures/sound_mono.mp3"));
}

void SeedLayouts() {
	// The first byte picks the window in the target's list: 0 the start window, 3 the game view,
	// 4 the console, 6 the inventory, 11 the options.
	const std::pair<int, const char*> windows[] = { { 0, "startup" }, { 3, "game" }, { 4, "console" },
		{ 6, "inventory" }, { 11, "options" }, { 8, "battle" } };
	// The name serves both as the seed's name and as the file to read. The index is added through
	// a string of length one, so that the 0 of the start window is kept as a byte.
	for (const auto& window : windows)
		Seed("layouts", window.second, std::string(1, (char)window.first) +
			Read(sources + "/resources/templates/classic/windows/" + window.second + ".ini"));
}

// ---- guilua ----
// Each part runs in a protected call, so that a part the fuzzer breaks leaves the others to run.
const char* guiLuaPrelude =
	"tpl = getWindowTemplate('default')\n"
	"function try(f) local ok, e = pcall(f) end\n";

void SeedGuiLua() {
	// Lays the elements out in rows of six, 35 apart: the eighth entry gets x = (7 % 6) * 35 = 35
	// and y = 35. The template goes in as last argument. `w`, `root`, `cell` and `elems` are
	// globals because the later protected calls use them. Elements are stored by kind, so
	// `elems.button` is the second button, the tab one.
	const std::string everyKind =
		"try(function()\n"
		"  w = createWindow(10, 10, tpl); setWindowParam(w, 'size', 230, 220); setWindowParam(w, 'title', 'Every kind')\n"
		"  addWindow(w)\n"
		"  root = getWindowParam(w, 'container')\n"
		"  cell = new('float')\n"
		"  local kinds = {\n"
		"    {'container', 0, 'X', 'Y', 30, 30, 1, 1}, {'text', 0, 'X', 'Y', 30}, {'link', 0, 'X', 'Y', 30, 0},\n"
		"    {'image', 0, 'X', 'Y', 30, 30, 0}, {'button', 0, BUTTON_NORMAL, 'X', 'Y', 30, 30},\n"
		"    {'button', 0, BUTTON_TAB, 'X', 'Y', 30, 30}, {'textarea', 0, 'X', 'Y', 30, 30, 1, 1},\n"
		"    {'memo', 0, 'X', 'Y', 30, 30}, {'tablememo', 0, 'X', 'Y', 30, 30}, {'list', 0, 'X', 'Y', 30, 30},\n"
		"    {'timer', 0, 'X', 'Y', 30, 30}, {'tab', 0, 'X', 'Y', 30, 30, 1, 1}, {'itemcontainer', 0, 'X', 'Y', 30, 30, 0},\n"
		"    {'checkbox', 0, 'X', 'Y', 30}, {'scrollbar', 0, 'X', 'Y', 30}, {'skillbar', 0, 'X', 'Y', 30, 30, cell},\n"
		"    {'colormap', 0, 'X', 'Y', 30, 30}, {'cooldown', 0, 'X', 'Y', 30, 30}, {'select', 0, 'X', 'Y', 30, 30, 0},\n"
		"    {'playground', 0, 'X', 'Y', 30, 30}, {'minimap', 0, 'X', 'Y', 30, 30, 0},\n"
		"  }\n"
		"  elems = {}\n"
		"  for i, args in ipairs(kinds) do\n"
		"    local call = {}\n"
		"    for j, v in ipairs(args) do\n"
		"      if v == 'X' then v = ((i - 1) % 6) * 35 elseif v == 'Y' then v = math.floor((i - 1) / 6) * 35 end\n"
		"      call[j] = v\n"
		"    end\n"
		"    call[#args + 1] = tpl\n"
		"    local e = createWindowElement(unpack(call))\n"
		"    addWindowElement(root, e)\n"
		"    elems[args[1]] = e\n"
		"  end\n"
		"end)\n";
	// Fills the elements that hold content. The text of the text area is 200 characters without a
	// line break, far wider than its 30 pixels.
	Seed("guilua", "every_kind", std::string(guiLuaPrelude) + everyKind +
		"try(function()\n"
		"  for k = 1, 20 do addMemoElement(elems.memo, 'line ' .. k) end\n"
		"  for k = 1, 5 do addListElement(elems.list, 'entry ' .. k) end\n"
		"  for k = 1, 6 do addTableMemoRow(elems.tablememo); addTableMemoColumn(elems.tablememo, 0) end\n"
		"  setWindowElementParam(elems.textarea, 'text', string.rep('word ', 40))\n"
		"  addWindowElement(elems.tab, createWindowElement('text', 0, 0, 0, 10, tpl))\n"
		"end)\n");
	// Related settings share a protected call and unrelated ones do not, so a rejected parameter
	// skips at most the rest of its own line. The maximum of 1e-30 gives the bar a range that is
	// almost zero without being zero.
	Seed("guilua", "params", std::string(guiLuaPrelude) + everyKind +
		"try(function() setWindowElementParam(elems.text, 'text', 'Hello'); setWindowElementParam(elems.text, 'color', 1, 0, 0, 0.5) end)\n"
		"try(function() setWindowElementParam(elems.text, 'fontsize', 14); setWindowElementParam(elems.text, 'textalign', 1) end)\n"
		"try(function() setWindowElementParam(elems.text, 'valueptr', cell); setWindowElementParam(elems.text, 'precision', 3) end)\n"
		"try(function() setWindowElementParam(elems.skillbar, 'minvalue', 0); setWindowElementParam(elems.skillbar, 'maxvalue', 1e-30) end)\n"
		"try(function() setWindowElementParam(elems.scrollbar, 'valueptr', cell); setWindowElementParam(elems.scrollbar, 'maxvalue', 50) end)\n"
		"try(function() setWindowElementParam(elems.link, 'colorin', 1, 1, 0); setWindowElementParam(elems.link, 'colorout', 0, 1, 1) end)\n"
		"try(function() setWindowElementParam(elems.memo, 'option', 3, 1); setWindowElementParam(elems.list, 'option', 'entry 2') end)\n"
		"try(function() setWindowElementParam(elems.tablememo, 'rowheight', 7); setWindowElementParam(elems.tablememo, 'columnwidth', 0, -40) end)\n"
		"try(function() setWindowElementParam(elems.tablememo, 'columnname', 0, 'Name'); setWindowElementParam(elems.tablememo, 'option', 2, 1) end)\n"
		"try(function() setWindowElementParam(elems.tab, 'activetab', 0); setWindowElementParam(elems.tab, 'tabsheight', 12) end)\n"
		"try(function() setWindowElementParam(elems.container, 'scroll', 1); setWindowElementParam(elems.container, 'intsize', 400, 400) end)\n"
		"try(function() setWindowElementParam(elems.checkbox, 'text', 'Tick'); setWindowElementParam(elems.checkbox, 'state', 1) end)\n"
		"try(function() setWindowElementParam(elems.timer, 'period', 100); setWindowElementParam(elems.timer, 'timeinterval', 5); timerRun(elems.timer); timerStop(elems.timer) end)\n"
		"try(function() setWindowElementParam(elems.textarea, 'maxlength', 8); setWindowElementParam(elems.textarea, 'active', 1) end)\n"
		"try(function() setWindowElementParam(elems.button, 'pressed', 1); setWindowElementParam(elems.button, 'border', 1); setWindowElementParam(elems.button, 'inverse', 1) end)\n"
		"try(function() setWindowElementParam(elems.image, 'size', 20, 8); setWindowElementParam(elems.image, 'position', -5, 300) end)\n"
		"try(function() setWindowElementParam(elems.select, 'offset', 4, 4); setWindowElementParam(elems.text, 'comment', 'tip') end)\n"
		"try(function() for k, e in pairs(elems) do getWindowElementParam(e, 'text'); getWindowElementParam(e, 'option'); getWindowElementParam(e, 'size') end end)\n"
		"try(function() setWindowElementParam(elems.text, 'hidden', 1); setWindowElementParam(elems.memo, 'enabled', 0) end)\n");
	// Handlers are given by name, so they are global functions. Two of them change what they were
	// called from: `closer` kills the window that holds the button, and `grow` clears the
	// container that holds the list.
	Seed("guilua", "actions", std::string(guiLuaPrelude) + everyKind +
		"function picked(...) setGlobal('fuzz_picked', tostring(select('#', ...))) end\n"
		"function closer() killWindow(w) end\n"
		"function grow() setWindowParam(w, 'size', 300, 20); clearWindowElements(root) end\n"
		"try(function() setWindowElementParam(elems.button, 'action', '', 'closer', 0, 1) end)\n"
		"try(function() setWindowElementParam(elems.memo, 'action', '', 'picked', 'a', 0, 1) end)\n"
		"try(function() setWindowElementParam(elems.list, 'actiondbl', '', 'grow', 0, 1) end)\n"
		"try(function() setWindowElementParam(elems.checkbox, 'action', '', 'picked', 0, 1) end)\n"
		"try(function() setWindowParam(w, 'closeaction', '', 'picked', 0, 1); setWindowParam(w, 'activateaction', '', 'grow', 0, 1) end)\n"
		"try(function() setWindowParam(w, 'minimizeaction', '', 'picked', 0, 1); setWindowParam(w, 'executeaction', '', 'closer', 0, 1) end)\n");
	// The catalogue's windows, opened and then changed element by element.
	Seed("guilua", "catalogue", std::string(guiLuaPrelude) +
		"function walk(c, depth)\n"
		"  if not c or depth > 2 then return end\n"
		"  for i = 0, 12 do\n"
		"    local e = getWindowElement(c, i)\n"
		"    if not e then break end\n"
		"    try(function() setWindowElementParam(e, 'text', 'changed ' .. i) end)\n"
		"    try(function() setWindowElementParam(e, 'size', 5 + i, 300 - i * 9) end)\n"
		"    try(function() setWindowElementParam(e, 'minvalue', 0); setWindowElementParam(e, 'maxvalue', 1e-30) end)\n"
		"    try(function() addMemoElement(e, 'added'); addListElement(e, 'added') end)\n"
		"    walk(e, depth + 1)\n"
		"  end\n"
		"end\n"
		"for k = 1, 60 do\n"
		"  try(function()\n"
		"    local w = openWindow(k)\n"
		"    if w then setWindowParam(w, 'size', 120, 90); walk(getWindowParam(w, 'container'), 0) end\n"
		"  end)\n"
		"end\n");
	// All steps share one protected call, so the first error ends the seed; new steps that may
	// fail belong at the end. The order matters: `d` is changed after it was killed, and the text
	// is taken out of the first window before the second one gets it.
	Seed("guilua", "windows", std::string(guiLuaPrelude) +
		"try(function()\n"
		"  local a = createWindow(0, 0, tpl); addWindow(a)\n"
		"  local b = createWindow(100, 20, tpl); addWindow(b)\n"
		"  setWindowParam(a, 'title', 'First'); setWindowParam(b, 'title', 'Second')\n"
		"  setWindowParam(a, 'minsize', 40, 40); setWindowParam(a, 'maxsize', 200, 200); setWindowParam(a, 'size', 120, 90)\n"
		"  setWindowParam(b, 'intsize', 300, 300, 1); setWindowParam(b, 'position', 50, 50, 1)\n"
		"  setWindowParam(a, 'closeability', 1); setWindowParam(a, 'minimizeability', 1); setWindowParam(a, 'hideability', 0)\n"
		"  setWindowParam(b, 'alwaysactive', 1); setWindowParam(b, 'type', 2)\n"
		"  moveWindowOnTop(a); isWindowOnList(b); getWindowByTitle('Second'); findWindow(0)\n"
		"  getWindowParam(a, 'size'); getWindowParam(b, 'position'); getWindowParam(a, 'title')\n"
		"  local g = getGUIManager(); GUIAddWindow(g, a); GUIAddConnection(g, a, b, 1)\n"
		"  local c = createWindow(5, 5, tpl); addWindow(c); closeWindow(c)\n"
		"  local d = createWindow(5, 5, tpl); addWindow(d); killWindow(d); setWindowParam(d, 'title', 'gone')\n"
		"  local root = getWindowParam(a, 'container')\n"
		"  local t = createWindowElement('text', 0, 1, 1, 50, tpl); addWindowElement(root, t)\n"
		"  removeWindowElement(root, t); addWindowElement(getWindowParam(b, 'container'), t)\n"
		"  local e = createWindowElement('memo', 0, 0, 0, 60, 60, tpl); addWindowElement(root, e); deleteWindowElement(root, e)\n"
		"end)\n");
}

void SeedLua() {
	// The file is written only if io.open gave a handle, so the script runs to its end whether or
	// not the open succeeds.
	Seed("lua", "receive",
		"function main(what, handle)\n"
		"  setGlobal('fuzz', what .. handle)\n"
		"  local f = io.open('data/fuzz/out.txt', 'w')\n"
		"  if f then f:write('x') f:close() end\n"
		"  return 1\n"
		"end\n");
	// The check on the handle lets the script go on to the remove and the rename when the open
	// gives nil, so one run tries all three calls.
	Seed("lua", "outside",
		"function main()\n"
		"  local f = io.open('outside.txt', 'w')\n"
		"  if f then f:write('changed') f:close() end\n"
		"  os.remove('velmora.ini')\n"
		"  os.rename('data/fuzz/inside.txt', 'moved.txt')\n"
		"  return 0\n"
		"end\n");
	Seed("lua", "loops", "function main() local n = 0 while n < 1000 do n = n + 1 end sleep(10) return n end\n");
}

// ---- login, socket ----
// A frame as it comes off the connection: the length, then for versions above 822 the
// checksum of the body, then the body.
Bytes OnTheWire(int version, const Bytes& body) {
	// Works the checksum out itself instead of going through NetworkMessage as Frame does, and
	// does not encrypt. For the one-byte body 0x1E above version 822 both sums are 31, the
	// checksum is 0x001F001F and the length is 1 + 4 = 5.
	Writer w;
	Bytes inner = body;
	uint32_t size = (uint32_t)inner.size() + (version > 822 ? 4 : 0);
	w.U16((uint16_t)size);
	if (version > 822) {
		uint32_t a = 1, b = 0;
		// Adler-32, with both sums reduced at each byte, so they stay below 65521, fit in 16 bits
		// each and cannot overflow for a body of any length.
		for (uint8_t c : inner) {
			a = (a + c) % 65521;
			b = (b + a) % 65521;
		}
		w.U32((b << 16) | a);
	}
	w.Raw(inner);
	return w.bytes;
}

void SeedConnections() {
	// The login seeds count from their own list, which leaves out 822 and 840: index 3 is 860 here
	// but 850 in the versions list.
	const int greeted[] = { 842, 850, 854, 860, 870, 910 };
	for (uint8_t v = 0; v < 6; v++) {
		int version = greeted[v];
		Writer greeting;
		// The leading 6 counts the bytes behind it: one for 0x1F, four for the number and one for
		// the last byte. The greeting is a frame of its own and comes before the answer.
		greeting.U16(6).U8(0x1F).U32(0x5F5E100).U8(42);
		Writer answer;
		answer.U8(0x14).Str("Welcome.");
		answer.U8(0x64).U8(1).Str("Knight").Str("World").U32(0x0100007F).U16(7171).U16(30);
		Writer wire;
		wire.U8(v);
		wire.Raw(OnTheWire(version, greeting.bytes));
		wire.Raw(OnTheWire(version, answer.bytes));
		Seed("login", std::to_string(version), wire.bytes);
	}
	for (uint8_t v = 0; v < 8; v++) {
		int version = versions[v];
		Writer game;
		// For the socket target bit 3 goes with the game seeds and its absence with the login
		// seeds, the reverse of the protocol seeds.
		game.U8((uint8_t)(v | 8));
		Writer frame;
		frame.U8(0x82).U8(200).U8(215);
		frame.U8(0x83).Pos(100, 100, 7).U8(1);
		frame.U8(0xB4).U8(0x13).Str("You see a fuzz.");
		game.Raw(OnTheWire(version, frame.bytes));
		// A second frame right behind the first, so that the reader has to find the boundary
		// between the two by the length.
		Writer ping;
		ping.U8(0x1E);
		game.Raw(OnTheWire(version, ping.bytes));
		Seed("socket", std::to_string(version) + "_game", game.bytes);

		Writer login;
		login.U8(v);
		Writer answer;
		answer.U8(0x14).Str("Welcome.");
		login.Raw(OnTheWire(version, answer.bytes));
		Seed("socket", std::to_string(version) + "_login", login.bytes);
	}
}

int main(int argc, char** argv) {
	if (argc != 3) {
		fprintf(stderr, "usage: %s <output folder> <resources folder>\n", argv[0]);
		return 2;
	}
	// Both paths must be set before the first Seed call, since the seeding functions take them
	// from here and not as arguments.
	outRoot = argv[1];
	resources = argv[2];
	MakeFolders(outRoot);

	SeedIni();
	SeedPack();
	SeedFrame();
	SeedGameData();
	SeedProtocol();
	SeedHttp();
	SeedServers();
	SeedParticles();
	SeedMinimap();
	SeedImages();
	SeedSkins();
	SeedGameFiles();
	SeedVersionIni();
	SeedKeys();
	SeedSounds();
	SeedLayouts();
	SeedLua();
	SeedGuiLua();
	SeedConnections();
	// Reached even after failures, so a status of 1 can come with a corpus that is largely
	// written.
	return failed ? 1 : 0;
}
