/*
 * Plays music and short sounds through an OpenAL wrapper, for the program and for Lua scripts. A
 * play call finds its sample in the map of its class, decoding the file on first use, and starts a
 * source on it. Music lives in the single member backgroundSound, while short sounds join a static
 * list that the CheckSounds loop empties as they finish. One static lock guards the list, the
 * start times and the sample maps; locked methods call others that lock again, so it must be
 * recursive. Samples may be freed only after the sources that use them, an order ReleaseSamples
 * keeps.
 */
#include "media/sound.h"

#include <vector>

#include <boost/thread/thread.hpp>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "core/realtime.h"
#include "core/tools.h"

SoundsList SFX_System::sounds;
SoundsCount SFX_System::counter;
std::atomic<int> SFX_System::threads(0);
MUTEX SFX_System::lockSounds;

std::atomic<std::string (*)()> SFX_System::gameDataLocation(NULL);
std::atomic<bool (*)(Game* game)> SFX_System::gameRunning(NULL);
std::atomic<SFX_System* (*)()> SFX_System::gameSFX(NULL);

namespace {

// Indexed by SAMPLE_CLASS, so the order must follow the enum's values; the words are also the
// beginnings of the file names.
const char* const sampleWords[] = {"background", "effect", "distance", "system", "custom"};

// Two starts of one buffer closer than this play once.
const time_lt sameBufferGuard = 50;

// A negative or undefined gain would be refused by OpenAL, leaving the source at full volume.
float SafeGain(float gain) {
	// An undefined gain fails this comparison and becomes 0; testing for gain < 0 instead would
	// let it through.
	return (gain > 0.0f ? gain : 0.0f);
}

}


SFX_System::SFX_System() : sfx(NULL), musicGain(1.0f), soundGain(1.0f), backgroundSample(0) {
	// The object is created even when no device opens, so IsEnabled can use the pointer without a
	// null check.
	sfx = new(M_PLACE) ADAL_System();
	if (!sfx->IsOpened())
		Logger::AddLog("SFX_System::SFX_System()", "No audio device could be opened: sound is off.", LOG_WARNING);
}

// The member backgroundSound is destroyed only after this body has run, so ReleaseSamples makes it
// let go of its source while the audio system still exists.
SFX_System::~SFX_System() {
	StopBackgroundSound();
	ReleaseSamples();
	delete_debug(sfx, M_PLACE);
}

bool SFX_System::IsEnabled() {
	return sfx->IsOpened();
}

// The gains are stored even without a device. Music that is playing changes at once, but the sound
// gain counts only for sounds started later.
void SFX_System::SetGains(float music, float sound) {
	LOCKCLASS lockClass(lockSounds);

	musicGain = SafeGain(music);
	soundGain = SafeGain(sound);
	SetBackgroundSoundGain(musicGain);
}

// Leaves musicGain as it is, so the next track starts at the stored gain again and not at this
// one.
void SFX_System::SetBackgroundSoundGain(float gain) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);
	backgroundSound.SetGain(SafeGain(gain));
}

SamplesMap* SFX_System::GetSamples(SAMPLE_CLASS sampleClass) {
	switch (sampleClass) {
		case SAMPLE_BACKGROUND: return &backgroundSamples;
		case SAMPLE_EFFECT: return &effectSamples;
		case SAMPLE_DISTANCE: return &distanceSamples;
		case SAMPLE_SYSTEM: return &systemSamples;
		case SAMPLE_CUSTOM: return &customSamples;
	}
	return NULL;
}

void SFX_System::LoadSample(SAMPLE_CLASS sampleClass, uint32_t id) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	SamplesMap* samples = GetSamples(sampleClass);
	if (!samples)
		return;
	// A sample is decoded once, and a missing one looked for once: its buffer may be
	// playing, so it is not replaced before the samples are released.
	if (samples->find(id) != samples->end())
		return;

	// Leaving here records nothing in the map, so a sample asked for before the hook is set is
	// tried again at the next request.
	std::string (*dataLocation)() = gameDataLocation.load();
	FileManager* files = FileManager::fileManager;
	if (!files || !dataLocation)
		return;
	std::string name = dataLocation() + "/sounds/" + sampleWords[sampleClass] + value2str(id);

	// The MP3 file is preferred and the WAV file is the fallback: effect 12 is looked for as
	// "effect12.mp3", then "effect12.wav". With neither, the null pointer is stored as the mark of
	// a missing sample.
	ADAL_Sample* sample = NULL;
	int32_t size = 0;
	unsigned char* data = files->GetFileData(name + ".mp3", &size);
	if (data) {
		sample = new(M_PLACE) ADAL_Sample();
		sample->CreateMP3_(data, size);
	}
	else if ((data = files->GetFileData(name + ".wav", &size)) != NULL) {
		sample = new(M_PLACE) ADAL_Sample();
		sample->CreateWAV_(data, size);
	}

	(*samples)[id] = sample;
}

void SFX_System::ReleaseSamples() {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	// OpenAL does not delete a buffer that a source still holds: every source lets go first.
	ClearSounds();
	backgroundSound.Release();

	SamplesMap* maps[] = {&backgroundSamples, &effectSamples, &distanceSamples, &systemSamples, &customSamples};
	for (SamplesMap* samples : maps) {
		for (SamplesMap::iterator it = samples->begin(); it != samples->end(); ++it) {
			if (it->second)
				delete_debug(it->second, M_PLACE);
		}
		// This also drops the marks of missing samples, so their files are looked for again,
		// perhaps in another data folder.
		samples->clear();
	}
}

// Called with lockSounds held. Null means an unknown class, a file known to be missing, or a load
// that could not be tried yet.
ADAL_Sample* SFX_System::FindSample(SAMPLE_CLASS sampleClass, uint32_t id) {
	SamplesMap* samples = GetSamples(sampleClass);
	if (!samples)
		return NULL;

	SamplesMap::iterator it = samples->find(id);
	if (it == samples->end()) {
		LoadSample(sampleClass, id);
		it = samples->find(id);
		if (it == samples->end())
			return NULL;
	}
	return it->second;
}

void SFX_System::PlayBackgroundSound(SAMPLE_CLASS sampleClass, uint32_t id) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	// The old music ends before any check, so a refused class, a missing sample or a zero gain
	// leaves silence. Raising the gain later does not start the track that was skipped.
	backgroundSound.Stop();
	if (musicGain == 0.0f)
		return;
	if (sampleClass != SAMPLE_BACKGROUND && sampleClass != SAMPLE_CUSTOM)
		return;

	ADAL_Sample* sample = FindSample(sampleClass, id);
	if (!sample)
		return;

	// Set only once a sample is found, and not reset by a stop: it names the last track chosen,
	// not necessarily one that is playing.
	backgroundSample = id;
	if (backgroundSound.Create(*sample, 1.0f, musicGain, true))
		backgroundSound.Play();
}

void SFX_System::StopBackgroundSound() {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);
	backgroundSound.Stop();
}

uint32_t SFX_System::GetBackgroundSample() {
	return backgroundSample;
}

ADAL_Sound* SFX_System::GetBackgroundSound() {
	return &backgroundSound;
}

// The caller must hold lockSounds until this returns: between AddSound and Play the sound is
// listed but silent, and CheckSounds would delete it as finished. The sound belongs to this method
// until AddSound accepts it, and to the list afterwards.
void SFX_System::StartSound(ADAL_Sample* sample, float gain, bool positioned, float x, float y, float z) {
	ADAL_Sound* sound = new(M_PLACE) ADAL_Sound();
	if (!sound->Create(*sample, 1.0f, SafeGain(gain), false)) {
		delete_debug(sound, M_PLACE);
		return;
	}
	if (!AddSound(sound)) {
		delete_debug(sound, M_PLACE);
		return;
	}
	if (positioned)
		sound->SetPosition(x, y, z);
	sound->Play();
}

void SFX_System::PlaySystemSound(SAMPLE_CLASS sampleClass, uint32_t id) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	if (soundGain == 0.0f || sampleClass != SAMPLE_SYSTEM)
		return;

	ADAL_Sample* sample = FindSample(sampleClass, id);
	if (sample)
		StartSound(sample, soundGain, false, 0.0f, 0.0f, 0.0f);
}

void SFX_System::PlayGameSound(SAMPLE_CLASS sampleClass, uint32_t id, float x, float y, float z) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	if (soundGain == 0.0f || (sampleClass != SAMPLE_EFFECT && sampleClass != SAMPLE_DISTANCE))
		return;

	ADAL_Sample* sample = FindSample(sampleClass, id);
	if (sample)
		StartSound(sample, soundGain, true, x, y, z);
}

// The volume scales the sound gain: 0.5 with a gain of 0.5 plays at 0.25, and a negative product
// becomes 0. The offset moves the source along x only, so -1 places it at x = -5.
void SFX_System::PlayCustomSound(SAMPLE_CLASS sampleClass, uint32_t id, float volume, float offset) {
	if (!IsEnabled())
		return;

	LOCKCLASS lockClass(lockSounds);

	if (soundGain == 0.0f || (sampleClass != SAMPLE_BACKGROUND && sampleClass != SAMPLE_CUSTOM))
		return;

	ADAL_Sample* sample = FindSample(sampleClass, id);
	if (sample)
		StartSound(sample, soundGain * volume, true, offset * 5.0f, 0.0f, 0.0f);
}

// On false the caller still owns the sound. A refused start does not renew the time: after a start
// at 1000, one at 1030 is refused and one at 1060 plays.
bool SFX_System::AddSound(ADAL_Sound* sound) {
	LOCKCLASS lockClass(lockSounds);

	time_lt now = RealTime::getTime();
	uint32_t buffer = sound->GetBuffer();

	SoundsCount::iterator it = counter.find(buffer);
	time_lt last = (it != counter.end() ? it->second : 0);
	// A clock set back is no reason to keep a sample silent until it catches up.
	if (now >= last && now < last + sameBufferGuard)
		return false;

	sounds.push_back(sound);
	counter[buffer] = now;
	return true;
}

void SFX_System::RemoveSound(ADAL_Sound* sound) {
	LOCKCLASS lockClass(lockSounds);

	for (SoundsList::iterator it = sounds.begin(); it != sounds.end(); ++it) {
		if (*it == sound) {
			// The buffer number is read from the sound, so this must come before the deletion.
			counter.erase(sound->GetBuffer());
			sounds.erase(it);
			delete_debug(sound, M_PLACE);
			return;
		}
	}
}

void SFX_System::ClearSounds() {
	LOCKCLASS lockClass(lockSounds);

	for (SoundsList::iterator it = sounds.begin(); it != sounds.end(); ++it) {
		(*it)->Stop();
		delete_debug(*it, M_PLACE);
	}
	sounds.clear();
	counter.clear();
}

// Deletes finished sounds about every 100 ms until the game stops running or stop is set. The
// exchange lets one loop run at a time; a second caller returns at once.
void SFX_System::CheckSounds(Game* game, const std::atomic<bool>* stop) {
	int none = 0;
	if (!threads.compare_exchange_strong(none, 1))
		return;

	for (;;) {
		// Loaded once per round, so that the null check and the call see the same hook even if
		// another thread changes it.
		bool (*running)(Game*) = gameRunning.load();
		if ((stop && stop->load()) || !running || !running(game))
			break;

		{
			LOCKCLASS lockClass(lockSounds);

			// Gathered first, because RemoveSound erases from the list and would invalidate the
			// iterator of this walk.
			std::vector<ADAL_Sound*> finished;
			for (SoundsList::iterator it = sounds.begin(); it != sounds.end(); ++it) {
				if (!(*it)->IsPlaying())
					finished.push_back(*it);
			}
			for (ADAL_Sound* sound : finished)
				RemoveSound(sound);
		}

		// The sleep lies outside the locked block, so other threads can start sounds meanwhile.
		boost::this_thread::sleep(boost::posix_time::milliseconds(100));
	}

	// Sounds still playing are cut off here, since no loop is left to delete them; only then may
	// another loop begin.
	ClearSounds();
	threads--;
}


namespace {

// The sound system as the game gives it to scripts; null while there is none.
SFX_System* GameSFX() {
	SFX_System* (*hook)() = SFX_System::gameSFX.load();
	return (hook ? hook() : NULL);
}

// Keeps the low 32 bits of the number, so -1 becomes 4294967295.
uint32_t PopId(lua_State* L) {
	return (uint32_t)(uint64_t)LuaScript::NumberToInteger(LuaScript::PopNumber(L));
}

}

void SFX_System::LuaRegisterFunctions(lua_State* L) {
	lua_pushnumber(L, SAMPLE_BACKGROUND);
	lua_setglobal(L, "SAMPLE_BACKGROUND");
	lua_pushnumber(L, SAMPLE_EFFECT);
	lua_setglobal(L, "SAMPLE_EFFECT");
	lua_pushnumber(L, SAMPLE_DISTANCE);
	lua_setglobal(L, "SAMPLE_DISTANCE");
	lua_pushnumber(L, SAMPLE_SYSTEM);
	lua_setglobal(L, "SAMPLE_SYSTEM");
	lua_pushnumber(L, SAMPLE_CUSTOM);
	lua_setglobal(L, "SAMPLE_CUSTOM");

	lua_register(L, "playBackgroundSound", SFX_System::LuaPlayBackgroundSound);
	lua_register(L, "stopBackgroundSound", SFX_System::LuaStopBackgroundSound);
	lua_register(L, "playSystemSound", SFX_System::LuaPlaySystemSound);
	lua_register(L, "playEffectSound", SFX_System::LuaPlayEffectSound);
	lua_register(L, "playDistanceSound", SFX_System::LuaPlayDistanceSound);
	lua_register(L, "playCustomSound", SFX_System::LuaPlayCustomSound);
}

int SFX_System::LuaPlayBackgroundSound(lua_State* L) {
	int params = lua_gettop(L);
	// The class is an optional second argument, read only when exactly two are given; otherwise
	// the number is taken as background music.
	int64_t sampleClass = SAMPLE_BACKGROUND;
	if (params == 2)
		sampleClass = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	// Fixes the stack at one entry, so that the id is on top whatever the script passed; a missing
	// argument becomes nil.
	lua_settop(L, 1);
	uint32_t id = PopId(L);

	SFX_System* sfx = GameSFX();
	if (!sfx)
		return 0;
	// A number that names no class plays nothing, as a class the music does not take.
	if (sampleClass < SAMPLE_BACKGROUND || sampleClass > SAMPLE_CUSTOM)
		sfx->StopBackgroundSound();
	else
		sfx->PlayBackgroundSound((SAMPLE_CLASS)sampleClass, id);
	return 0;
}

int SFX_System::LuaStopBackgroundSound(lua_State* L) {
	lua_settop(L, 0);
	SFX_System* sfx = GameSFX();
	if (sfx)
		sfx->StopBackgroundSound();
	return 0;
}

int SFX_System::LuaPlaySystemSound(lua_State* L) {
	lua_settop(L, 1);
	uint32_t id = PopId(L);
	SFX_System* sfx = GameSFX();
	if (sfx)
		sfx->PlaySystemSound(SAMPLE_SYSTEM, id);
	return 0;
}

static void PlayGameSoundFromLua(lua_State* L, SAMPLE_CLASS sampleClass) {
	// Exactly four entries, padded with nil or cut, make the pops below match id, x, y, z taken
	// from the last to the first.
	lua_settop(L, 4);
	float z = (float)LuaScript::PopNumber(L);
	float y = (float)LuaScript::PopNumber(L);
	float x = (float)LuaScript::PopNumber(L);
	uint32_t id = PopId(L);
	SFX_System* sfx = GameSFX();
	if (sfx)
		sfx->PlayGameSound(sampleClass, id, x, y, z);
}

int SFX_System::LuaPlayEffectSound(lua_State* L) {
	PlayGameSoundFromLua(L, SAMPLE_EFFECT);
	return 0;
}

int SFX_System::LuaPlayDistanceSound(lua_State* L) {
	PlayGameSoundFromLua(L, SAMPLE_DISTANCE);
	return 0;
}

int SFX_System::LuaPlayCustomSound(lua_State* L) {
	lua_settop(L, 3);
	float offset = (float)LuaScript::PopNumber(L);
	float volume = (float)LuaScript::PopNumber(L);
	uint32_t id = PopId(L);
	SFX_System* sfx = GameSFX();
	if (sfx)
		sfx->PlayCustomSound(SAMPLE_CUSTOM, id, volume, offset);
	return 0;
}
