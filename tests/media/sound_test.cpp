/*
 * Plays real sound files through OpenAL's null driver and checks what the sound system leaves
 * behind. The fixture builds a data folder, a FileManager, a clock it sets by hand and an
 * SFX_System; a test then plays samples and inspects the static list of sounds, the start times
 * per buffer, and the OpenAL sources and buffers themselves. Because that state is static, it
 * outlives one SFX_System and has to be empty again before the next test. The last two tests cover
 * a machine without a sound device, one of them as the body of a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/filemanager.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "media/sound.h"
#include "support/sound_files.h"

// The null driver plays into nothing; it must be chosen before the first OpenAL call.
static const int nullDriver = setenv("ALSOFT_DRIVERS", "null", 0);

namespace {

// Mono 8-bit: frames are bytes, so a long sound stays small.
std::string MakeWAV(uint32_t rate, uint32_t frames) {
	std::string s = WAVHeader(1, 8, rate, frames);
	// Unsigned 8-bit audio rests at 128, so this ramp climbs from 128 to 188 in steps of 4 and
	// starts over every 16 frames. Length follows from the rate: 80000 frames at 8000 Hz last 10
	// seconds, 800 frames a tenth of a second.
	for (uint32_t i = 0; i < frames; i++)
		s += (char)(128 + (i % 16) * 4);
	return s;
}

// The tests tell by the sample rate which file was loaded, so files that must be told apart get
// different rates. The starting -1 matches no expected rate and shows up if the query writes
// nothing.
ALint BufferFrequency(uint32_t buffer) {
	ALint freq = -1;
	alGetBufferi(buffer, AL_FREQUENCY, &freq);
	return freq;
}

// Starts at -1 rather than 0, so that a query that writes nothing cannot pass for silence.
ALfloat SourceGain(uint32_t source) {
	ALfloat gain = -1;
	alGetSourcef(source, AL_GAIN, &gain);
	return gain;
}

// Set by the test thread while the CheckSounds thread asks for it, hence the atomic built-ins on
// both sides of a plain bool.
bool inGame = false;
bool InGame(Game*) {
	return __atomic_load_n(&inGame, __ATOMIC_SEQ_CST);
}
void SetInGame(bool value) {
	__atomic_store_n(&inGame, value, __ATOMIC_SEQ_CST);
}

// Each test plays in a folder of its own, as the data folder of a server, with a
// frame clock it sets itself.
class SoundTest : public ::testing::Test {
protected:
	void SetUp() override {
		// A writable array, because mkdtemp replaces the six X characters in place.
		char folder[] = "/tmp/sound_testXXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		root = folder;
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		oldDir = cwd;
		ASSERT_EQ(chdir(root.c_str()), 0);
		mkdir("data", 0755);
		mkdir("data/sounds", 0755);

		Write("system1.mp3", ReadFixture("sound_mono.mp3"));
		// Sample 1 exists as MP3 and as WAV; the WAV has 8000 Hz and the MP3 22050, so the rate
		// shows which one was taken.
		Write("system1.wav", MakeWAV(8000, 800));
		Write("system2.wav", MakeWAV(11025, 800));
		// Long enough to be still playing when a test looks.
		Write("effect1.wav", MakeWAV(8000, 80000));
		Write("effect2.wav", MakeWAV(8000, 80000));
		Write("distance1.wav", MakeWAV(8000, 80000));
		Write("background1.wav", MakeWAV(8000, 800));
		Write("background2.wav", MakeWAV(16000, 800));
		Write("custom1.wav", MakeWAV(8000, 80000));

		// The unary plus turns the captureless lambda into a plain function pointer.
		SFX_System::gameDataLocation = +[]() { return std::string("./data"); };
		files = new FileManager();
		SetTime(1000000);
		sfx = new SFX_System();
		// A fatal failure in SetUp skips the test body but still runs TearDown, which is why files
		// and sfx start as NULL: deleting NULL does nothing.
		ASSERT_TRUE(sfx->IsEnabled());
	}

	void TearDown() override {
		SetInGame(false);
		// The sound system goes before the file manager, the reverse of SetUp. Its destructor has
		// to empty the static list, which is checked below.
		delete sfx;
		delete files;
		SFX_System::gameDataLocation = NULL;
		EXPECT_TRUE(SFX_System::sounds.empty());
		// The process must leave the folder before it is removed, or the next test would start in
		// a directory that no longer exists.
		ASSERT_EQ(chdir(oldDir.c_str()), 0);
		std::string command = "rm -rf '" + root + "'";
		EXPECT_EQ(system(command.c_str()), 0);
	}

	// Replaces a file of the same name. The temporary stream closes at the end of the statement,
	// so the bytes are on disk before the next line plays them.
	void Write(const std::string& name, const std::string& bytes) {
		std::ofstream(root + "/data/sounds/" + name, std::ios::binary) << bytes;
	}

	// Time stands still between calls, so the checks on start times do not depend on how fast the
	// machine runs.
	void SetTime(time_lt ms) {
		clock.Calculate(ms, ms);
	}

	RealTime clock;
	std::string root, oldDir;
	FileManager* files = NULL;
	SFX_System* sfx = NULL;
};

}

TEST_F(SoundTest, MP3IsPreferredAndWAVServesWithoutIt) {
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 1);
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 2);
	ASSERT_EQ(SFX_System::sounds.size(), 2u);
	EXPECT_EQ(BufferFrequency(SFX_System::sounds.front()->GetBuffer()), 22050);
	EXPECT_EQ(BufferFrequency(SFX_System::sounds.back()->GetBuffer()), 11025);

	ALint size = 0;
	alGetBufferi(SFX_System::sounds.back()->GetBuffer(), AL_SIZE, &size);
	// 800 mono frames of one byte each: the data reaches OpenAL as 8-bit, since widening to 16
	// bits would give 1600.
	EXPECT_EQ(size, 800);
}

TEST_F(SoundTest, MissingSampleIsLookedForOnceUntilReleased) {
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 3);
	EXPECT_TRUE(SFX_System::sounds.empty());

	// The file exists from here on, yet the next play still finds nothing, because the first miss
	// is remembered until ReleaseSamples forgets it.
	Write("system3.wav", MakeWAV(8000, 800));
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 3);
	EXPECT_TRUE(SFX_System::sounds.empty());

	sfx->ReleaseSamples();
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 3);
	EXPECT_EQ(SFX_System::sounds.size(), 1u);

	// Without a file tree nothing is looked for, so nothing is remembered as missing.
	delete files;
	files = NULL;
	// system2.wav is on disk, so only the absent file manager stops this play. Had it been
	// recorded as a miss, the same call after the manager is back would fail too.
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 2);
	files = new FileManager();
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 2);
	EXPECT_EQ(SFX_System::sounds.size(), 2u);
}

TEST_F(SoundTest, SamplesComeFromPacksToo) {
	mkdir("pack", 0755);
	mkdir("pack/data", 0755);
	mkdir("pack/data/sounds", 0755);
	std::ofstream("pack/data/sounds/custom7.wav", std::ios::binary) << MakeWAV(12000, 300);
	ASSERT_TRUE(files->CompilePAK("./pack", "./sounds.pak", 0));
	// With the source folder gone, the pack is the only place custom7 can come from; its rate of
	// 12000 is used by no file of SetUp.
	ASSERT_EQ(system("rm -rf pack"), 0);
	delete files;
	files = new FileManager();

	sfx->PlayCustomSound(SAMPLE_CUSTOM, 7, 1.0f, 0.0f);
	ASSERT_EQ(SFX_System::sounds.size(), 1u);
	EXPECT_EQ(BufferFrequency(SFX_System::sounds.front()->GetBuffer()), 12000);
}

TEST_F(SoundTest, SameBufferStartsAtLeastFiftyMillisecondsApart) {
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	ASSERT_EQ(SFX_System::sounds.size(), 1u);
	uint32_t buffer = SFX_System::sounds.front()->GetBuffer();
	EXPECT_EQ(SFX_System::counter[buffer], 1000000u);

	SetTime(1000049);
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	EXPECT_EQ(SFX_System::sounds.size(), 1u);
	// Another sample is not held back.
	sfx->PlayGameSound(SAMPLE_EFFECT, 2, 0, 0, 0);
	EXPECT_EQ(SFX_System::sounds.size(), 2u);

	SetTime(1000050);
	// Exactly 50 ms after the first start is enough. The attempt dropped at 49 ms must not have
	// moved the stored time, or only 1 ms would seem to have passed here.
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 4);
	ASSERT_EQ(SFX_System::sounds.size(), 3u);
	EXPECT_EQ(SFX_System::counter[buffer], 1000050u);

	ADAL_Sound* last = SFX_System::sounds.back();
	EXPECT_TRUE(last->IsPlaying());
	ALfloat pos[3] = {0, 0, 0};
	alGetSourcefv(last->GetSource(), AL_POSITION, pos);
	EXPECT_EQ(pos[2], 4.0f);
}

TEST_F(SoundTest, ReaperFreesFinishedSoundsAndResetsTheirGuard) {
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	sfx->PlayGameSound(SAMPLE_DISTANCE, 1, 0, 0, 0);
	ASSERT_EQ(SFX_System::sounds.size(), 2u);
	ADAL_Sound* finished = SFX_System::sounds.front();
	ADAL_Sound* playing = SFX_System::sounds.back();
	uint32_t buffer = finished->GetBuffer();
	// Stopping it by hand makes the 10-second sound count as finished without waiting for its end.
	finished->Stop();

	SFX_System::gameRunning = InGame;
	SetInGame(true);
	// std::thread applies no default arguments, so the second one is spelled out here, unlike in
	// the direct call below. The cast gives NULL the pointer type that argument deduction needs.
	std::thread loop(SFX_System::CheckSounds, (Game*)NULL, nullptr);
	for (int i = 0; i < 500 && SFX_System::threads == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	EXPECT_EQ(SFX_System::threads, 1);
	// A second loop returns at once.
	SFX_System::CheckSounds(NULL);
	EXPECT_EQ(SFX_System::threads, 1);

	for (int i = 0; i < 500; i++) {
		{
			// The loop removes sounds on its own thread, so the list is read under its lock. The
			// inner scope gives the lock back before the sleep; holding it would keep the loop
			// from removing anything. The wait is bounded at 500 times 10 ms.
			LOCKCLASS lockClass(SFX_System::lockSounds);
			if (SFX_System::sounds.size() == 1)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	{
		LOCKCLASS lockClass(SFX_System::lockSounds);
		ASSERT_EQ(SFX_System::sounds.size(), 1u);
		EXPECT_EQ(SFX_System::sounds.front(), playing);
		EXPECT_EQ(SFX_System::counter.count(buffer), 0u);
	}

	// The clock has not moved, and the sample starts again at once.
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	EXPECT_EQ(SFX_System::sounds.size(), 2u);

	// Leaving the game ends the loop and stops everything.
	SetInGame(false);
	// After the join no other thread touches the static state, so it is read without the lock.
	loop.join();
	EXPECT_EQ(SFX_System::threads, 0);
	EXPECT_TRUE(SFX_System::sounds.empty());
	EXPECT_TRUE(SFX_System::counter.empty());
}

TEST_F(SoundTest, MusicLoopsAndFollowsTheMusicGain) {
	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
	ADAL_Sound* music = sfx->GetBackgroundSound();
	EXPECT_TRUE(music->IsPlaying());
	EXPECT_EQ(sfx->GetBackgroundSample(), 1u);
	ALint looping = 0;
	alGetSourcei(music->GetSource(), AL_LOOPING, &looping);
	EXPECT_EQ(looping, AL_TRUE);

	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 2);
	EXPECT_EQ(sfx->GetBackgroundSample(), 2u);
	// One ADAL_Sound serves all tracks: the pointer taken before the change now shows the second
	// file's buffer.
	EXPECT_EQ(BufferFrequency(music->GetBuffer()), 16000);
	EXPECT_TRUE(sfx->GetBackgroundSound()->IsPlaying());

	sfx->SetGains(0.5f, 1.0f);
	// A new music gain reaches the source that is already playing, while the gain of other sounds
	// counts only for later ones.
	EXPECT_EQ(SourceGain(music->GetSource()), 0.5f);

	// With the music off, starting it only stops what plays.
	sfx->SetGains(0.0f, 1.0f);
	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
	EXPECT_FALSE(music->IsPlaying());
	// A refused start leaves the sample number at the last track that really began.
	EXPECT_EQ(sfx->GetBackgroundSample(), 2u);

	// A class the music does not take stops it and plays nothing.
	sfx->SetGains(1.0f, 1.0f);
	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
	EXPECT_TRUE(music->IsPlaying());
	sfx->PlayBackgroundSound(SAMPLE_SYSTEM, 1);
	EXPECT_FALSE(music->IsPlaying());
	EXPECT_EQ(sfx->GetBackgroundSample(), 1u);

	sfx->PlayBackgroundSound(SAMPLE_CUSTOM, 1);
	EXPECT_TRUE(music->IsPlaying());
	sfx->StopBackgroundSound();
	EXPECT_FALSE(music->IsPlaying());
}

TEST_F(SoundTest, SoundGainSilencesOtherSoundsAndAppliesToLaterOnes) {
	sfx->SetGains(1.0f, 0.0f);
	sfx->PlaySystemSound(SAMPLE_SYSTEM, 1);
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	sfx->PlayGameSound(SAMPLE_DISTANCE, 1, 0, 0, 0);
	sfx->PlayCustomSound(SAMPLE_CUSTOM, 1, 1.0f, 0.0f);
	EXPECT_TRUE(SFX_System::sounds.empty());
	// The music is not a sound of that switch.
	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
	EXPECT_TRUE(sfx->GetBackgroundSound()->IsPlaying());

	sfx->SetGains(1.0f, 0.8f);
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	ASSERT_EQ(SFX_System::sounds.size(), 1u);
	uint32_t first = SFX_System::sounds.front()->GetSource();
	EXPECT_FLOAT_EQ(SourceGain(first), 0.8f);

	sfx->SetGains(1.0f, 0.4f);
	// The running sound keeps the 0.8 it started with; 0.4 applies from the next play on.
	EXPECT_FLOAT_EQ(SourceGain(first), 0.8f);
	sfx->PlayCustomSound(SAMPLE_CUSTOM, 1, 0.5f, 0.2f);
	ASSERT_EQ(SFX_System::sounds.size(), 2u);
	uint32_t custom = SFX_System::sounds.back()->GetSource();
	// The call's own volume is multiplied by the sound gain: 0.5 * 0.4 = 0.2. The last argument
	// becomes the x position, where 0.2 arrives as 1.0.
	EXPECT_FLOAT_EQ(SourceGain(custom), 0.2f);
	ALfloat pos[3] = {0, 0, 0};
	alGetSourcefv(custom, AL_POSITION, pos);
	EXPECT_FLOAT_EQ(pos[0], 1.0f);

	// Each play takes only its own classes.
	sfx->PlaySystemSound(SAMPLE_EFFECT, 2);
	// system2.wav and effect2.wav both exist, so these plays are refused for their class and not
	// for a missing file.
	sfx->PlayGameSound(SAMPLE_SYSTEM, 2, 0, 0, 0);
	sfx->PlayCustomSound(SAMPLE_EFFECT, 2, 1.0f, 0.0f);
	EXPECT_EQ(SFX_System::sounds.size(), 2u);
	// A gain below zero is silence, not the full volume OpenAL would keep.
	sfx->PlayCustomSound(SAMPLE_BACKGROUND, 1, -3.0f, 0.0f);
	ASSERT_EQ(SFX_System::sounds.size(), 3u);
	EXPECT_EQ(SourceGain(SFX_System::sounds.back()->GetSource()), 0.0f);
}

TEST_F(SoundTest, ReleasingSamplesFreesBuffersThatSourcesHeld) {
	sfx->PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	ASSERT_EQ(SFX_System::sounds.size(), 1u);
	uint32_t music = sfx->GetBackgroundSound()->GetBuffer();
	uint32_t effect = SFX_System::sounds.front()->GetBuffer();
	ASSERT_TRUE(alIsBuffer(music));
	ASSERT_TRUE(alIsBuffer(effect));

	// OpenAL does not delete a buffer that is still attached to a source, so the sounds and the
	// music must let go of theirs first.
	sfx->ReleaseSamples();
	EXPECT_FALSE(alIsBuffer(music));
	EXPECT_FALSE(alIsBuffer(effect));
	EXPECT_TRUE(SFX_System::sounds.empty());
	EXPECT_FALSE(sfx->GetBackgroundSound()->IsPlaying());

	// The next server's files are read anew.
	Write("effect1.wav", MakeWAV(22050, 100));
	// The clock has not moved since effect1 first played, so this start also requires that the
	// release dropped the old start time, even if OpenAL hands out the same buffer name again.
	sfx->PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
	ASSERT_EQ(SFX_System::sounds.size(), 1u);
	EXPECT_EQ(BufferFrequency(SFX_System::sounds.front()->GetBuffer()), 22050);
}

namespace {
SFX_System* gameSound = NULL;
SFX_System* GameSound() {
	return gameSound;
}
}

TEST_F(SoundTest, LuaFunctionsReachTheSoundSystemOfTheGame) {
	lua_State* L = luaL_newstate();
	luaL_openlibs(L);
	SFX_System::LuaRegisterFunctions(L);
	// On failure the error message is on top of the Lua stack and is read before lua_settop clears
	// it, so each run starts with an empty stack.
	auto run = [L](const char* code) {
		bool ok = (luaL_dostring(L, code) == 0);
		EXPECT_TRUE(ok) << code << ": " << (ok ? "" : lua_tostring(L, -1));
		lua_settop(L, 0);
	};
	ADAL_Sound* music = sfx->GetBackgroundSound();

	// Without a game nothing plays, and nothing fails.
	SFX_System::gameSFX = NULL;
	run("playSystemSound(1) playBackgroundSound(1) playCustomSound(1, 1, 0) playEffectSound(1, 0, 0, 0)");
	EXPECT_TRUE(SFX_System::sounds.empty());
	EXPECT_FALSE(music->IsPlaying());

	gameSound = sfx;
	SFX_System::gameSFX = GameSound;
	run("assert(SAMPLE_BACKGROUND == 0 and SAMPLE_EFFECT == 1 and SAMPLE_DISTANCE == 2 and SAMPLE_SYSTEM == 3 and SAMPLE_CUSTOM == 4)");

	run("playBackgroundSound(1)");
	EXPECT_TRUE(music->IsPlaying());
	run("playBackgroundSound(5, SAMPLE_SYSTEM)");
	EXPECT_FALSE(music->IsPlaying());
	run("playBackgroundSound(1, SAMPLE_CUSTOM)");
	EXPECT_TRUE(music->IsPlaying());
	// A class number out of range acts like a class the music refuses: it stops what plays.
	run("playBackgroundSound(1, 99)");
	EXPECT_FALSE(music->IsPlaying());
	run("playBackgroundSound(1) stopBackgroundSound()");
	EXPECT_FALSE(music->IsPlaying());

	// The fraction is cut off, so 1.9 plays sample 1, recognised below by 22050 Hz; sample 2 would
	// show 11025.
	run("playSystemSound(1.9)");
	run("playEffectSound(1, 0, 0, 4)");
	run("playDistanceSound(1, -2, 0, 0)");
	run("playCustomSound(1, 0.5, 0.2)");
	// Missing arguments read as 0: sample 0 has no file.
	run("playCustomSound() playEffectSound(1) playSystemSound('x')");
	ASSERT_EQ(SFX_System::sounds.size(), 4u);

	// The list keeps the order of play, so indexes 0 to 3 match the four successful calls above.
	std::vector<ADAL_Sound*> played(SFX_System::sounds.begin(), SFX_System::sounds.end());
	EXPECT_EQ(BufferFrequency(played[0]->GetBuffer()), 22050);
	ALfloat pos[3] = {0, 0, 0};
	alGetSourcefv(played[1]->GetSource(), AL_POSITION, pos);
	EXPECT_EQ(pos[2], 4.0f);
	alGetSourcefv(played[2]->GetSource(), AL_POSITION, pos);
	EXPECT_EQ(pos[0], -2.0f);
	alGetSourcefv(played[3]->GetSource(), AL_POSITION, pos);
	EXPECT_FLOAT_EQ(pos[0], 1.0f);
	EXPECT_FLOAT_EQ(SourceGain(played[3]->GetSource()), 0.5f);

	// These hooks are static and would otherwise still lead to the sound system after TearDown
	// deletes it.
	SFX_System::gameSFX = NULL;
	gameSound = NULL;
	lua_close(L);
}

// Run in a child process whose OpenAL finds no device at all.
TEST(SoundNoDevice, EveryCallIsANoOp) {
	if (!getenv("VELMORA_SOUND_CHILD"))
		GTEST_SKIP() << "runs only in the child of SoundNoDevice.ChildRunsWithoutDevice";

	char folder[] = "/tmp/sound_childXXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	ASSERT_EQ(chdir(folder), 0);
	mkdir("sounds", 0755);
	// The files are really there, so a sample number that stays 0 is due to the absent device and
	// not to a failed search.
	std::ofstream("sounds/system1.mp3", std::ios::binary) << ReadFixture("sound_mono.mp3");
	std::ofstream("sounds/background1.mp3", std::ios::binary) << ReadFixture("sound_mono.mp3");
	SFX_System::gameDataLocation = +[]() { return std::string("."); };
	FileManager files;

	RealTime clock;
	clock.Calculate(1000000, 1000000);
	{
		// The inner scope destroys the sound system while the file manager still exists and before
		// the folder is removed, so its destructor is tried without a device too.
		SFX_System sfx;
		EXPECT_FALSE(sfx.IsEnabled());
		sfx.SetGains(0.5f, 0.5f);
		sfx.LoadSample(SAMPLE_SYSTEM, 1);
		sfx.PlayBackgroundSound(SAMPLE_BACKGROUND, 1);
		sfx.PlaySystemSound(SAMPLE_SYSTEM, 1);
		sfx.PlayGameSound(SAMPLE_EFFECT, 1, 0, 0, 0);
		sfx.PlayCustomSound(SAMPLE_CUSTOM, 1, 1.0f, 0.0f);
		EXPECT_TRUE(SFX_System::sounds.empty());
		EXPECT_EQ(sfx.GetBackgroundSample(), 0u);
		EXPECT_FALSE(sfx.GetBackgroundSound()->IsPlaying());
		sfx.StopBackgroundSound();
		sfx.ReleaseSamples();
		// Called on this thread, so it has to return by itself; a loop that kept running would
		// hang the child.
		SFX_System::CheckSounds(NULL);
		EXPECT_EQ(SFX_System::threads, 0);
	}

	std::string command = std::string("rm -rf '") + folder + "'";
	EXPECT_EQ(system(command.c_str()), 0);
	// Tells the parent that this test really ran to its end.
	std::ofstream(getenv("VELMORA_SOUND_CHILD")) << "done";
}

TEST(SoundNoDevice, ChildRunsWithoutDevice) {
	// The child has the variable set; skipping here keeps it from starting a child of its own.
	if (getenv("VELMORA_SOUND_CHILD"))
		GTEST_SKIP();
	// A fatal assertion inside the helper only returns from the helper; the wrapper makes it end
	// this test as well.
	ASSERT_NO_FATAL_FAILURE(ExpectChildRunsWithoutDevice("SoundNoDevice.EveryCallIsANoOp", "VELMORA_SOUND_CHILD", "/tmp/sound_marker"));
}
