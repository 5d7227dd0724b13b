// The time of a whole game frame through each graphics interface, drawn by the
// client's own code as its main loop draws it, as a ratio to filling the frame
// buffer four times (a plain fill of 800 by 600 words) in the same run.
//
// The frame: the demo world's things on every floor above ground (a house with an
// upper floor, a tower up to the top floor, water, trees, fires and torches), 50
// creatures walking, magic effects with their particles, projectiles, speech and
// animated numbers on the map, a night's light map, and the windows of a game
// session: the options bar, status bar, hot-key bar, game view, console,
// inventory and minimap. The world is described to the client through the
// protocol object of 860, as a server would; its clock runs 25 ms a frame, so
// that walking and effects look the same however fast frames are drawn.
//
// Usage: frame_bench [seconds per interface] [opengl|direct3d]   (default 3 s, both)
// With VELMORA_FRAME_SHOT=<path> the frame is also saved as <path>_<interface>.jpg.
// With VELMORA_KEPT_FRAMES=1 the software device draws each frame only where it
// differs from the last, as in the client: its pictures must be those of whole frames.
// OpenGL needs a display (xvfb-run -a); Direct3D runs anywhere, also with
// SDL_VIDEODRIVER=offscreen. Times are the process's processor time (every
// thread's); for one core: taskset -c 2 frame_bench. The software Direct3D device
// is told the client's default frame limit (25 frames a second) as the client
// tells it: it draws on one thread while one thread meets the limit with room to
// spare, as it does here, and on as many threads as the processors it may run on,
// up to four, when one does not. Its first lines are the client's frames then;
// when they are drawn on several threads, the frame is also timed on the drawing
// thread (which sleeps while it waits for the others' bands), and by the clock.
// VELMORA_DRAW_THREADS=<n> chooses the device's threads and, as in the client, takes
// the limit away. A last line draws the same frames on four threads without a limit
// (taskset -c 4-7 frame_bench), in a session of their own, and gives their
// processor time, every thread's, as a ratio to one thread's: what the threads
// cost. The two are measured in turns (one thread, then four, three times over, each
// in a session of its own that draws the same frames), and the line gives the
// median of the turns' ratios and their range: the machine's speed can change
// between two measures taken seconds apart. The four threads draw through
// Session::FrameOnFourThreads, out of a profile of Session::Draw.
// For each interface a line then draws the same frames with their pixels left out
// (the software device draws none; OpenGL is handed none of the window's quads,
// which are still made, kept and ordered) and gives what the frame costs besides
// its pixels, and the difference: what drawing them costs.
// A last OpenGL line times the least work such a frame asks of OpenGL (the scene's
// picture and the window each covered once by one textured quad without blending,
// the night's light multiplied once over the scene, and the frame shown) as a ratio
// to the software device's frame: how near to the device OpenGL can come on this
// machine, whatever the client does.
// Every frame is drawn and shown whole, as the device does when asked to: in the
// client it draws only where a frame differs from the last. The figures are medians: of the frames drawn, and of many
// rounds of four fills.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "../tests/support/gamedata_writer.h"
#include "app/main.h"
#include "common/world.h"
#include "common/cpu_clock.h"
#include "common/least_gl_frame.h"
#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/logger.h"
#include "core/random.h"
#include "core/realtime.h"
#include "game/battle.h"
#include "game/channel.h"
#include "game/game.h"
#include "gui/guimanager.h"
#include "gui/window.h"
#include "media/ad2d.h"
#include "platform/d3d9/batch.h"
#include "platform/d3d9/d3d9.h"
#include "media/icons.h"
#include "media/input.h"
#include "net/network.h"
#include "net/protocol.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "world/messages.h"
#include "world/minimap.h"
#include "world/particle.h"
#include "world/player.h"
#include "world/sprites.h"

namespace {

using namespace gamedata;
using bench::Bytes;
using bench::Writer;

const int WIDTH = 800;
const int HEIGHT = 600;
// The part of the map's scene texture drawn each frame: its 480 by 352 picture and the
// texels past its right and bottom edges that a filter stretching it reaches.
const int SCENE_WIDTH = 481;
const int SCENE_HEIGHT = 353;
const int VERSION = 860;
const int CREATURES = 50;
const int FRAME_MS = 25;
// Turns of one drawing thread and four, measured one after the other.
const int TURNS = 3;
const Position CENTER(100, 100, 7);
const uint32_t PLAYER_ID = 0x10000001;
const uint32_t FIRST_CREATURE = 0x40000001;

// What stands on a square of the world, bottom first; creatures are added apart.
typedef std::vector<uint16_t> Stack;

// The demo world around the player's square (100, 100, 7), every place the
// window sees on floors 7 to 0.
Stack WorldSquare(int x, int y, int z) {
	Stack s;
	if (z == 7) {
		bool house = x >= 103 && x <= 108 && y >= 95 && y <= 99;
		bool pond = x <= 95 && y <= 97;
		if (pond)
			s.push_back(ITEM_WATER);
		else if (house)
			s.push_back(ITEM_WOOD_FLOOR);
		else if (x == 100 || y == 101)
			s.push_back(ITEM_STONE_FLOOR);
		else if ((x * 7 + y * 3) % 23 == 0)
			s.push_back(ITEM_MUD);
		else
			s.push_back(ITEM_GRASS);
		if (house) {
			if (y == 95 || y == 99) {
				if (!(y == 99 && x == 105))
					s.push_back(ITEM_WALL_H);
			}
			else if (x == 103 || x == 108)
				s.push_back(ITEM_WALL_V);
			else if (x == 104 && y == 96)
				s.push_back(ITEM_STAIRS_UP);
			else if (x == 106 && y == 97) {
				s.push_back(ITEM_TABLE);
				s.push_back(ITEM_BOOK);
			}
			else if (x == 107 && y == 96)
				s.push_back(ITEM_CHEST);
			if (x == 103 && y == 97)
				s.push_back(ITEM_TORCH);
			return s;
		}
		if (pond)
			return s;
		if (x == 97 && y == 103)
			s.push_back(ITEM_FIRE);
		else if ((x == 93 && y == 104) || (x == 110 && y == 102) || (x == 96 && y == 98))
			s.push_back(ITEM_TREE);
		else if ((x * 5 + y * 11) % 17 == 0 && x != 100 && y != 101)
			s.push_back(ITEM_BUSH);
		else if ((x * 3 + y * 13) % 19 == 0)
			s.push_back(ITEM_FLOWERS);
		else if ((x + y * 5) % 29 == 0)
			s.push_back(ITEM_COINS);
		else if (x == 102 && y == 103)
			s.push_back(ITEM_DUMMY);
		else if (x == 101 && y == 96)
			s.push_back(ITEM_TORCH);
		return s;
	}
	// The house's upper floor with its stairs down.
	if (z == 6 && x >= 103 && x <= 108 && y >= 95 && y <= 99) {
		s.push_back(ITEM_WOOD_FLOOR);
		if (x == 104 && y == 96)
			s.push_back(ITEM_STAIRS_DOWN);
		else if (y == 95 || y == 99)
			s.push_back(ITEM_WALL_H);
		else if (x == 108)
			s.push_back(ITEM_WALL_V);
		else if (x == 107 && y == 98)
			s.push_back(ITEM_TORCH);
		return s;
	}
	// A tower of stone up to the top floor, away from the player's square.
	if (x >= 109 - (7 - z) / 2 && x <= 110 && y >= 104 && y <= 105) {
		s.push_back(ITEM_STONE_FLOOR);
		if (x == 110 && y == 105)
			s.push_back(z % 2 ? (uint16_t)ITEM_TORCH : (uint16_t)ITEM_FLOWERS);
		return s;
	}
	return s;
}

void Outfit(Writer& w, int i) {
	const uint16_t looks[4] = { OUTFIT_CITIZEN, OUTFIT_MAGE, OUTFIT_KNIGHT, OUTFIT_SLIME };
	uint16_t look = looks[i % 4];
	w.U16(look).U8((uint8_t)(i * 7 % 133)).U8((uint8_t)(i * 11 % 133)).U8((uint8_t)(i * 13 % 133)).U8((uint8_t)(i * 3 % 133));
	w.U8(look == OUTFIT_SLIME ? 0 : (uint8_t)(i % 4));
}

void NewCreature(Writer& w, uint32_t id, const std::string& name, int i) {
	w.U16(0x0061).U32(0).U32(id).Str(name).U8((uint8_t)(30 + i * 13 % 70)).U8(SOUTH);
	Outfit(w, i);
	// Light, speed, skull, shield, war emblem, passable.
	w.U8(0).U8(0).U16(220).U8(0).U8(0).U8(0).U8(1);
}

struct Walker {
	uint32_t id;
	Position home;
	bool away;
};

// Squares holding nothing but ground, two side by side for each walker.
std::vector<Walker> PlaceWalkers() {
	std::vector<bool> taken(MAP_WIDTH * MAP_HEIGHT, false);
	auto cell = [](int x, int y) { return (x - (CENTER.x - 8)) * MAP_HEIGHT + (y - (CENTER.y - 6)); };
	auto free = [&](int x, int y) {
		if (x < CENTER.x - 8 || x >= CENTER.x - 8 + MAP_WIDTH || y < CENTER.y - 6 || y >= CENTER.y - 6 + MAP_HEIGHT)
			return false;
		Stack s = WorldSquare(x, y, 7);
		return s.size() == 1 && s[0] != ITEM_WATER && !taken[cell(x, y)] && !(x == CENTER.x && y == CENTER.y);
	};
	std::vector<Walker> walkers;
	for (int n = 0; n < MAP_WIDTH * MAP_HEIGHT * 4 && (int)walkers.size() < CREATURES; n++) {
		int i = (n * 97) % (MAP_WIDTH * MAP_HEIGHT);
		int x = CENTER.x - 8 + i / MAP_HEIGHT, y = CENTER.y - 6 + i % MAP_HEIGHT;
		if (!free(x, y) || !free(x + 1, y))
			continue;
		taken[cell(x, y)] = taken[cell(x + 1, y)] = true;
		walkers.push_back(Walker{ FIRST_CREATURE + (uint32_t)walkers.size(), Position(x, y, 7), false });
	}
	return walkers;
}

// The whole window as the server describes it at login: floors 7 to 0, the
// creatures on their squares, the player on its own.
Bytes MapFrame(const std::vector<Walker>& walkers) {
	Writer w;
	w.U8(0x64).Pos(CENTER);
	int marker = -1;
	for (int z = 7; z >= 0; z--)
		for (int nx = 0; nx < MAP_WIDTH; nx++)
			for (int ny = 0; ny < MAP_HEIGHT; ny++) {
				int offset = 7 - z;
				int x = CENTER.x - 8 + nx + offset, y = CENTER.y - 6 + ny + offset;
				Stack s = WorldSquare(x, y, z);
				int creature = -1;
				for (size_t i = 0; i < walkers.size(); i++)
					if (z == 7 && walkers[i].home == Position(x, y, 7))
						creature = (int)i;
				bool player = (z == 7 && x == CENTER.x && y == CENTER.y);
				if (s.empty() && creature < 0 && !player) {
					// An empty square: one more to skip after the last square's things.
					if (marker >= 0 && w.bytes[marker] < 255) {
						w.bytes[marker]++;
						continue;
					}
					marker = (int)w.bytes.size();
					w.U16(0xFF00);
					continue;
				}
				for (size_t i = 0; i < s.size(); i++) {
					// Top items come before creatures, everything else after them.
					uint16_t id = s[i];
					if (i > 0 && id != ITEM_WALL_H && id != ITEM_WALL_V && id != ITEM_STAIRS_UP && id != ITEM_STAIRS_DOWN)
						continue;
					w.U16(id);
				}
				if (player)
					NewCreature(w, PLAYER_ID, "Aria", 0);
				if (creature >= 0)
					NewCreature(w, walkers[creature].id, "Walker " + std::to_string(creature), creature + 1);
				for (size_t i = 1; i < s.size(); i++) {
					uint16_t id = s[i];
					if (id == ITEM_WALL_H || id == ITEM_WALL_V || id == ITEM_STAIRS_UP || id == ITEM_STAIRS_DOWN)
						continue;
					w.U16(id);
					if (id == ITEM_COINS)
						w.U8(5);
				}
				marker = (int)w.bytes.size();
				w.U16(0xFF00);
			}
	return w.bytes;
}

double Median(std::vector<double> values) {
	if (values.empty())
		return 0.0;
	std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
	return values[values.size() / 2];
}

// The processors this process may run on.
int ProcessorsToRunOn() {
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return 1;
	return CPU_COUNT(&set);
}

// A plain fill of the frame four times: the yardstick of every frame.
double FourFills(double budget) {
	std::vector<uint32_t> frame((size_t)WIDTH * HEIGHT);
	std::vector<double> times;
	double spent = 0;
	for (long round = 0; spent < budget || round < 3; round++) {
		double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
		for (int i = 0; i < 4; i++) {
			std::fill(frame.begin(), frame.end(), 0xFF000000u | (uint32_t)(round * 4 + i));
			asm volatile("" : : "r"(frame.data()) : "memory");
		}
		times.push_back(bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
		spent += times.back();
	}
	return Median(times);
}

// The world and the windows of a session, set up as the client does after login.
class Session {
public:
	explicit Session(HWND hWnd, AD2D_Window& gfx) : gfx(gfx), wnds(hWnd, &gfx, &game) {
		map.SetMiniMap(&minimap);
		map.SetBattle(&battle);
		game.SetIcons(&icons);
		game.SetParticles(&particles);
		game.SetMap(&map);
		game.SetPlayer(&player);
		game.SetMouse(&mouse);
		game.SetKeyboard(&keyboard);
		Creature::SetMap(&map);
		// The clock starts at the session's own time: its first reading was the
		// machine's, and a first frame as long as the machine's uptime (or none)
		// would make the pictures depend on when the benchmark runs.
		RT.Calculate(clock, clock);

		// The start-up font, the icons and the game data of the demo world.
		int32_t size = 0;
		unsigned char* data = files.GetFileData("font.png", &size);
		font.CreatePNG_(data, (unsigned int)size);
		data = files.GetFileData("font.dat", &size);
		font.ReadWidthMap_(data, (unsigned int)size);
		Icons::LoadIcons("icons");
		GameData world = MakeWorldGameData();
		Bytes dat = EncodeDat(world, VERSION);
		Item::LoadItemsFromData(dat.data(), (uint32_t)dat.size(), DAT_LAYOUT_SECOND, "data/bench");
		Bytes spr = EncodeSpr(world);
		unsigned char* sprites = new unsigned char[spr.size()];
		memcpy(sprites, spr.data(), spr.size());
		Sprites::LoadSpritesFromData(sprites, (uint32_t)spr.size(), "data/bench");
		Particles::LoadParticles("particles/", (int)DemoParticles().size());

		wnds.SetMouse(&mouse);
		game.SetWindows(&wnds);
		wnds.LoadTemplates(&font);

		// The same particles in every run and for either interface.
		SeedRandom(36);
		serverWorld.reset(new bench::World(&game, &map, VERSION));
		walkers = PlaceWalkers();
		Apply(MapFrame(walkers));
		Writer night;
		night.U8(0x82).U8(40).U8(215);
		for (size_t i = 0; i < walkers.size(); i += 5)
			night.U8(0x8D).U32(walkers[i].id).U8(3).U8(206);
		Apply(night.bytes);

		// The windows of login, then the minimap.
		Player::SetCreatureID(PLAYER_ID);
		Window* options = wnds.OpenWindow(WND_OPTIONS, &game);
		if (options)
			options->SetMinimizeAbility(false);
		wnds.LoadGUIWindows();
		wnds.OpenWindow(WND_MINIMAP, &game);
		game.SetGameState(GAME_LOGGEDTOGAME);
	}

	// The end of the session as at logout, so that the next interface's session
	// starts from nothing of this one (channels and links are kept statically).
	~Session() {
		game.SetGameState(GAME_IDLE);
		wnds.CloseWindows(WND_ALL, true);
		GUIManager* manager = wnds.GetGUIManager();
		manager->ClearWindows();
		manager->ClearActionsOnResizeMainWindow();
		manager->CleanUp();
		game.SetWindowGame(NULL);
		game.SetWindowConsole(NULL);
		Channel::ClearChannels();
		map.CloseMiniMapFile();
		wnds.ReleaseTemplates();
		MagicEffect::ClearMagicEffects();
		Distance::ClearDistances();
		Particles::ClearParticles();
		Messages::ClearMessages();
		serverWorld.reset();
		Player::SetCreatureID(0);
		Map::ReleaseMapImage();
		Particles::ReleaseParticles();
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		Item::ReleaseItems();
		game.SetMap(NULL);
	}

	size_t OpenWindows() {
		return wnds.GetWindowsList().size();
	}

	// The world 25 ms later: steps, effects, projectiles and texts from the server,
	// and the client's ticks of each.
	void Advance() {
		frame++;
		clock += FRAME_MS;
		RT.Calculate(clock, clock);
		Writer w;
		for (size_t i = 0; i < walkers.size(); i++) {
			// A step every 32 frames (800 ms), each walker in its own phase.
			if ((frame + (long)i * 13) % 32 != 0)
				continue;
			Walker& walker = walkers[i];
			Position from = walker.away ? Position(walker.home.x + 1, walker.home.y, 7) : walker.home;
			Position to = walker.away ? walker.home : Position(walker.home.x + 1, walker.home.y, 7);
			w.U8(0x6D).Pos(from).U8(1).Pos(to);
			walker.away = !walker.away;
		}
		unsigned n = (unsigned)frame * 2654435761u;
		Position spot(CENTER.x - 7 + (int)(n >> 8) % 15, CENTER.y - 5 + (int)(n >> 16) % 11, 7);
		w.U8(0x83).Pos(spot).U8((uint8_t)(frame % 3 == 0 ? EFFECT_EXPLOSION : EFFECT_SPARKLE));
		const Walker& shooter = walkers[(size_t)frame % walkers.size()];
		w.U8(0x85).Pos(shooter.home).Pos(spot).U8((uint8_t)(frame % 2 ? MISSILE_ARROW : MISSILE_FIREBALL));
		if (frame % 4 == 0)
			w.U8(0x84).Pos(spot).U8(180).Str(std::to_string(frame % 300));
		if (frame % 16 == 0) {
			const Walker& speaker = walkers[(size_t)(frame / 16) % walkers.size()];
			w.U8(0xAA).U32(0).Str("Walker").U16(20).U8(SPEAK840_SAY).Pos(speaker.home).Str("Fine weather for a walk, is it not?");
		}
		Apply(w.bytes);

		game.CheckCreatures(RT.getFactor());
		Distance::CheckDistancesTick();
		Particles::CheckParticlesTick();
		Messages::CheckMessagesTick();
		if (frame % 4 == 0)
			effects = MagicEffect::CheckMagicEffectsTick(&map, effects);
	}

	// One frame as the main loop draws it in the game. Kept a function of its own
	// for profilers (valgrind --toggle-collect='*Session::Draw*').
	__attribute__((noinline)) void Draw(const AD2D_Viewport& mainVP) {
		Frame(mainVP);
	}
	// The same, for the frames drawn on four threads after the others: a name of
	// its own keeps them out of the profile of Draw.
	__attribute__((noinline)) void FrameOnFourThreads(const AD2D_Viewport& mainVP) {
		Frame(mainVP);
	}
	// The next frame is also saved as a picture here.
	void ShootNextFrame(const std::string& path) {
		shotPath = path;
	}

private:
	__attribute__((noinline)) void Frame(const AD2D_Viewport& mainVP) {
		gfx.SetViewport(mainVP);
		gfx.ClearBuffers();
		if (Game::options.renderToTexture)
			map.RenderMap(&gfx, &player);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		AD2D_Image* background = wnds.GetWindowTemplateGroupBackground(Game::options.templatesGroup);
		if (background)
			PrintBackground(*background);
		wnds.Print();
		gfx.SetViewport(mainVP);
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		gfx.PPrint(0, 0, 12, font, "FPS: %0.3f", true, 40.0f);
		gfx.Print((float)(WIDTH - 80), (float)(HEIGHT - 12), 12, font, "Velmora 1.0", true);
		// As in the client, the picture is saved before it is shown: after that the
		// back buffer holds nothing to be read.
		if (!shotPath.empty()) {
			gfx.ScreenShot(shotPath);
			shotPath.clear();
		}
		gfx.SwapBuffers();
	}

	void Apply(const Bytes& bytes) {
		serverWorld->Apply(bytes);
	}

	// The main loop's background: a large picture stretched, a small one tiled.
	void PrintBackground(AD2D_Image& image) {
		int w = image.GetWidth(), h = image.GetHeight();
		if (w == 0 || h == 0)
			return;
		if (w > 256)
			gfx.PutImage(0.0f, 0.0f, (float)WIDTH, (float)HEIGHT, image);
		else
			gfx.PutImageGrid(0, 0, w, h, WIDTH / w + 1, HEIGHT / h + 1, image);
	}

	AD2D_Window& gfx;
	std::string shotPath;
	FileManager files;
	AD2D_Font font;
	Game game;
	Icons icons;
	Particles particles;
	MiniMap minimap;
	Battle battle;
	Map map;
	Player player;
	Mouse mouse;
	Keyboard keyboard;
	Windows wnds;
	std::unique_ptr<bench::World> serverWorld;
	std::vector<Walker> walkers;
	RealTime RT;
	long frame = 0;
	time_lt clock = 1000000;
	size_t effects = 0;
};

struct Result {
	double frame;	// seconds of processor time per frame, every thread's
	double drawing;	// seconds of the drawing thread's processor time per frame
	double clock;	// seconds per frame by the clock
	size_t windows;
	uint64_t checksum;
	int threads;	// the threads the software device drew the last frame on
	double rounds;	// rounds of draws a frame handed to helper threads
	double sleeps;	// the times a frame that the process's threads went to sleep
};

// FNV-1a over the software device's back buffer, row by row. The pixels are read
// as a screenshot reads them, not through a lock: a lock may write them, and the
// device would draw the next frame whole.
uint64_t Checksum(AD2D_Window& gfx, uint64_t hash) {
	IDirect3DSurface9* surface = gfx.GetD3DBackBuffer();
	if (!surface)
		return hash;
	d3d9::Batch::Settle(surface);
	d3d9::ObjectLockHold hold(*d3d9::Access::SurfaceLock(surface));
	d3d9::Picture picture = d3d9::Access::SurfacePicture(surface);
	for (int y = 0; y < picture.height; y++) {
		const uint8_t* row = picture.bits + (size_t)y * picture.pitch;
		for (int i = 0; i < picture.width * 4; i++)
			hash = (hash ^ row[i]) * 1099511628211ull;
	}
	return hash;
}

// The times the process's threads have gone to sleep so far (their voluntary
// context switches): each sleep of a drawing thread costs a wake-up.
uint64_t Sleeps() {
	uint64_t sleeps = 0;
	std::error_code error;
	for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
		FILE* status = fopen((task.path() / "status").c_str(), "r");
		if (!status)
			continue;
		char line[256];
		unsigned long long count = 0;
		while (fgets(line, sizeof(line), status))
			if (sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1)
				sleeps += count;
		fclose(status);
	}
	return sleeps;
}

// The frames whose pictures are summed up: 40, or as many as VELMORA_CHECKED_FRAMES asks.
int CheckedFrames() {
	const char* asked = getenv("VELMORA_CHECKED_FRAMES");
	int frames = asked ? atoi(asked) : 0;
	return frames >= 40 ? frames : 40;
}

// Seconds per frame for one interface, or a negative number when it cannot be set up;
// fourThreads draws the frames through Session::FrameOnFourThreads.
// With shoot, a frame is saved as VELMORA_FRAME_SHOT tells: only the first
// measure of an interface, whose frames are drawn whole, is worth a look.
Result Measure(APIMode mode, double seconds, bool fourThreads = false, bool shoot = false) {
	Result result = { -1.0, 0.0, 0.0, 0, 14695981039346656037ull, 0, 0.0, 0.0 };
	SDL_Window* window = SDL_CreateWindow("frame bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
	if (!window)
		return result;
	{
		HWND hWnd = window;
		AD2D_Window gfx;
		// A renderer that falls back to the other interface does not count.
		if (gfx.Create(hWnd, 0, 0, WIDTH, HEIGHT, 32, mode) && AD2D_Window::_mode == mode) {
			if (mode == API_OPENGL)
				SDL_GL_SetSwapInterval(0);
			AD2D_Viewport mainVP;
			mainVP.Create(0, 0, WIDTH - 1, HEIGHT - 1);
			std::unique_ptr<Session> session(new Session(hWnd, gfx));
			auto draw = [&]() {
				if (fourThreads)
					session->FrameOnFourThreads(mainVP);
				else
					session->Draw(mainVP);
			};
			// A second of the world first: walkers on their way, effects and texts in the air.
			// The software device's pictures of it are summed up, so that a change to
			// the device can be seen to leave them as they were. Its session is the
			// program's first: a session before it leaves traces in the world's static
			// state (its light map, for one), and the first frames would differ.
			// The 40th is also saved as a picture, to see that the frame is the one
			// described above. VELMORA_CHECKED_FRAMES sums up more of them (the
			// measure then starts later), to compare the ways of drawing over a
			// longer time.
			const char* shot = getenv("VELMORA_FRAME_SHOT");
			const int checked = CheckedFrames();
			for (int i = 0; i < checked; i++) {
				if (i == 39 && shoot && shot && *shot)
					session->ShootNextFrame(std::string(shot) + (mode == API_OPENGL ? "_opengl.jpg" : "_direct3d.jpg"));
				session->Advance();
				draw();
				if (mode == API_DIRECT3D)
					result.checksum = Checksum(gfx, result.checksum);
			}
			std::vector<double> times, onThread, clock;
			double drawing = 0;
			uint64_t roundsBefore = d3d9::HelperRounds();
			uint64_t sleepsBefore = Sleeps();
			while (drawing < seconds || times.size() < 3) {
				session->Advance();
				double start = bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
				double startThread = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
				double startClock = bench::CpuSeconds(CLOCK_MONOTONIC);
				result.threads = d3d9::FrameThreads();
				draw();
				clock.push_back(bench::CpuSeconds(CLOCK_MONOTONIC) - startClock);
				onThread.push_back(bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - startThread);
				times.push_back(bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start);
				drawing += times.back();
			}
			result.frame = Median(times);
			result.drawing = Median(onThread);
			result.clock = Median(clock);
			result.windows = session->OpenWindows();
			result.rounds = (double)(d3d9::HelperRounds() - roundsBefore) / (double)times.size();
			result.sleeps = (double)(Sleeps() - sleepsBefore) / (double)times.size();
		}
	}
	AD2D_Window::_mode = API_OPENGL;
	SDL_DestroyWindow(window);
	return result;
}

// A working tree of the default resources and the demo world's particles, which
// the session reads and may write (the minimap's files) as the client would.
std::string MakeTree() {
	char folder[] = "/tmp/frame_bench.XXXXXX";
	if (!mkdtemp(folder))
		return "";
	std::error_code error;
	std::filesystem::copy(VELMORA_SOURCE_DIR "/resources", folder, std::filesystem::copy_options::recursive, error);
	if (error || !WriteDemoParticles(folder))
		return "";
	return folder;
}

}

int main(int argc, char** argv) {
	double seconds = argc > 1 ? atof(argv[1]) : 3.0;
	if (!(seconds > 0.0))
		seconds = 3.0;
	const char* only = argc > 2 ? argv[2] : NULL;
	// The warnings of a benchmark's world are not wanted on the screen.
	Logger::SetLoggingLevel(LOG_ERROR);
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		fprintf(stderr, "No video: %s\n", SDL_GetError());
		return 1;
	}
	std::string tree = MakeTree();
	if (tree.empty() || chdir(tree.c_str()) != 0) {
		fprintf(stderr, "Cannot lay out a working tree in /tmp\n");
		return 1;
	}

	// The device would draw each frame only where it differs from the last (the
	// windows around the game view stand still): the bench times whole frames.
	// With VELMORA_KEPT_FRAMES=1 it draws them as in the client, and the pictures
	// must be the same to the bit.
	const bool kept = getenv("VELMORA_KEPT_FRAMES") && strcmp(getenv("VELMORA_KEPT_FRAMES"), "1") == 0;
	d3d9::RedrawWholeFrames(!kept);
	// The client's default frame limit, told to the device as the client does: it
	// draws on one thread while one meets the limit. As in the client, a number of
	// drawing threads chosen by VELMORA_DRAW_THREADS is kept without a limit.
	const float limitFPS = getenv("VELMORA_DRAW_THREADS") ? 0.0f : (float)Options().limitFPS;
	SetDeviceFrameLimit(limitFPS);
	printf("frame_bench: a %dx%d game frame, %d walking creatures, %.1f s per interface\n", WIDTH, HEIGHT, CREATURES, seconds);
	// The software device first, so that the checksum of its pictures is the same
	// whether the other interface is measured or not.
	const APIMode modes[2] = { API_DIRECT3D, API_OPENGL };
	double softwareFrame = -1.0;
	for (APIMode mode : modes) {
		const char* name = mode == API_OPENGL ? "OpenGL" : "Direct3D";
		if (only && strcasecmp(only, name) != 0)
			continue;
		Result result = Measure(mode, seconds, false, true);
		if (result.frame < 0.0) {
			printf("%-9s not available here\n", name);
			continue;
		}
		double fills = FourFills(std::min(seconds, 0.5));
		if (mode == API_DIRECT3D)
			softwareFrame = result.frame;
		printf("%-9s %8.3f ms a frame (%zu windows)   four fills %6.3f ms   %6.1f times the four fills\n",
			name, result.frame * 1e3, result.windows, fills * 1e3, result.frame / fills);
		// The same frame's processor time over every thread that drew it (the device's
		// drawing threads, or the rasterizer's threads of OpenGL), once more by name.
		printf("          processor time of all drawing threads: %8.3f ms a frame (%d processors)\n",
			result.frame * 1e3, ProcessorsToRunOn());
		if (mode == API_DIRECT3D && result.threads > 1)
			printf("          drawn by %d threads: %8.3f ms a frame on the drawing thread   %6.1f times the four fills\n",
				result.threads, result.drawing * 1e3, result.drawing / fills);
		else if (mode == API_DIRECT3D && limitFPS > 0.0f && d3d9::DrawThreads() > 1)
			printf("          drawn on one thread: the frame limit of %.0f a second (%.1f ms a frame) is met on one\n",
				limitFPS, d3d9::FrameBudget() * 1e3);
		if (mode == API_DIRECT3D)
			printf("          by the clock, shown in the window: %8.3f ms a frame   %6.1f times the four fills\n",
				result.clock * 1e3, result.clock / fills);
		if (mode == API_DIRECT3D)
			printf("          pictures of the first %d frames%s: %016llx\n", CheckedFrames(),
				kept ? ", each drawn where it differs from the last" : "", (unsigned long long)result.checksum);
		fflush(stdout);
		if (mode == API_DIRECT3D) {
			// The same frames on four drawing threads, as without a frame limit: what
			// the threads cost in processor time over one. The machine's speed may
			// change from one second to the next, so the two are measured in turns,
			// the same frames each time (every measure starts its session anew);
			// the turn shown is the one with the median ratio.
			std::vector<std::pair<double, Result>> turns;
			for (int turn = 0; turn < TURNS; turn++) {
				Result one = Measure(mode, seconds);
				d3d9::SetDrawThreads(4);
				SetDeviceFrameLimit(0.0f);
				Result four = Measure(mode, seconds, true);
				d3d9::SetDrawThreads(0);
				SetDeviceFrameLimit(limitFPS);
				if (four.frame < 0.0 || one.frame <= 0.0)
					break;
				turns.push_back({ one.threads == 1 ? four.frame / one.frame : 0.0, four });
			}
			std::sort(turns.begin(), turns.end(),
				[](const std::pair<double, Result>& a, const std::pair<double, Result>& b) { return a.first < b.first; });
			if (!turns.empty()) {
				const Result& four = turns[turns.size() / 2].second;
				printf("          four drawing threads, no frame limit: %8.3f ms a frame, every thread's", four.frame * 1e3);
				// A ratio of 0: one thread did not keep up with the limit in that turn.
				if (turns.front().first > 0.0)
					printf(", %5.2f times one thread's (the median of %zu turns, %.2f to %.2f)", turns[turns.size() / 2].first,
						turns.size(), turns.front().first, turns.back().first);
				printf("\n          (%.3f ms a frame on the drawing thread, %.3f by the clock, %.1f rounds a frame on the helpers,"
					" %.1f sleeps of a thread a frame)\n", four.drawing * 1e3, four.clock * 1e3, four.rounds, four.sleeps);
			}
			fflush(stdout);
		}
		// The same frames with their pixels left out: what the frame costs besides
		// drawing them (the client's own work, the making and keeping of its draws,
		// the showing), and so what drawing them costs.
		if (mode == API_DIRECT3D)
			d3d9::DrawNoPixels(true);
		else
			AD2D_Window::HandQuadsGL(false);
		Result bare = Measure(mode, seconds);
		d3d9::DrawNoPixels(false);
		AD2D_Window::HandQuadsGL(true);
		if (bare.frame >= 0.0) {
			printf("          %s: %8.3f ms a frame   %6.1f times the four fills; drawing them: %8.3f ms\n",
				mode == API_DIRECT3D ? "with no pixels drawn by the device" : "with no quads handed to OpenGL",
				bare.frame * 1e3, bare.frame / fills, (result.frame - bare.frame) * 1e3);
			fflush(stdout);
		}
		if (mode == API_OPENGL) {
			double least = bench::LeastOpenGLFrame(WIDTH, HEIGHT, SCENE_WIDTH, SCENE_HEIGHT, std::min(seconds, 1.0));
			if (least >= 0.0) {
				printf("          the least frame OpenGL can show here (the scene's %dx%d and the window's %dx%d pixels each\n"
					"          covered once by one textured quad without blending, the light multiplied once over the scene,\n"
					"          and shown): %8.3f ms a frame",
					SCENE_WIDTH, SCENE_HEIGHT, WIDTH, HEIGHT, least * 1e3);
				if (softwareFrame > 0.0)
					printf("   %5.2f times the software device's frame", least / softwareFrame);
				printf("\n");
				fflush(stdout);
			}
		}
	}
	std::error_code error;
	std::filesystem::remove_all(tree, error);
	SDL_Quit();
	return 0;
}
