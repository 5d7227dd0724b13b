#ifndef __SOUND_H_
#define __SOUND_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "media/adal.h"
#include "core/const.h"

class Game;
struct lua_State;

enum SAMPLE_CLASS {
	SAMPLE_BACKGROUND = 0,
	SAMPLE_EFFECT = 1,
	SAMPLE_DISTANCE = 2,
	SAMPLE_SYSTEM = 3,
	SAMPLE_CUSTOM = 4,
};

typedef std::map<uint32_t, ADAL_Sample*> SamplesMap;
typedef std::list<ADAL_Sound*> SoundsList;
typedef std::map<uint32_t, time_lt> SoundsCount;

class SFX_System {
public:
	SFX_System();
	~SFX_System();

	SFX_System(const SFX_System&) = delete;
	SFX_System& operator=(const SFX_System&) = delete;

	// False without an audio device; every sound call is then a no-op.
	bool IsEnabled();

	void SetGains(float music, float sound);
	void SetBackgroundSoundGain(float gain);

	void LoadSample(SAMPLE_CLASS sampleClass, uint32_t id);
	void ReleaseSamples();

	void PlayBackgroundSound(SAMPLE_CLASS sampleClass, uint32_t id);
	void StopBackgroundSound();
	uint32_t GetBackgroundSample();
	ADAL_Sound* GetBackgroundSound();

	void PlaySystemSound(SAMPLE_CLASS sampleClass, uint32_t id);
	void PlayGameSound(SAMPLE_CLASS sampleClass, uint32_t id, float x, float y, float z);
	void PlayCustomSound(SAMPLE_CLASS sampleClass, uint32_t id, float volume, float offset);

	static bool AddSound(ADAL_Sound* sound);
	static void RemoveSound(ADAL_Sound* sound);
	static void ClearSounds();

	// A loop given `stop` also ends once it is set (its session ended).
	static void CheckSounds(Game* game, const std::atomic<bool>* stop = NULL);

	// The game controller's part, set by it: the data folder of the current server
	// (its sounds lie in its folder "sounds"; none while this is unset), whether the
	// player is in the game (the reaper runs while this holds), and the sound system
	// that Lua functions reach through the game (null while there is none).
	static std::atomic<std::string (*)()> gameDataLocation;
	static std::atomic<bool (*)(Game* game)> gameRunning;
	static std::atomic<SFX_System* (*)()> gameSFX;

	static void LuaRegisterFunctions(lua_State* L);
	static int LuaPlayBackgroundSound(lua_State* L);
	static int LuaStopBackgroundSound(lua_State* L);
	static int LuaPlaySystemSound(lua_State* L);
	static int LuaPlayEffectSound(lua_State* L);
	static int LuaPlayDistanceSound(lua_State* L);
	static int LuaPlayCustomSound(lua_State* L);

	static SoundsList sounds;
	static SoundsCount counter;
	static std::atomic<int> threads;
	static MUTEX lockSounds;

private:
	SamplesMap* GetSamples(SAMPLE_CLASS sampleClass);
	ADAL_Sample* FindSample(SAMPLE_CLASS sampleClass, uint32_t id);
	void StartSound(ADAL_Sample* sample, float gain, bool positioned, float x, float y, float z);

	ADAL_System* sfx;

	float musicGain;
	float soundGain;

	SamplesMap backgroundSamples;
	SamplesMap effectSamples;
	SamplesMap distanceSamples;
	SamplesMap systemSamples;
	SamplesMap customSamples;

	// Read without the lock by the callers that choose the music.
	std::atomic<uint32_t> backgroundSample;
	ADAL_Sound backgroundSound;
};

#endif
