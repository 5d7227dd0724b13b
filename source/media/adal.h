#ifndef __ADAL_H_
#define __ADAL_H_

#include <cstdint>
#include <string>

#include <AL/al.h>

// The audio device and the listener. The listener stays at the origin facing -z,
// so a source's position is its place relative to the player.
class ADAL_System {
public:
	ADAL_System();
	~ADAL_System();

	// False when no audio device could be opened: every other sound call is then
	// to be skipped by the caller.
	bool IsOpened();

	void SetListenerGain(float g);
	void SetListenerPosition(float x, float y, float z);
	void SetListenerVelocity(float x, float y, float z);
	void SetListenerOrientation(float ax, float ay, float az, float bx, float by, float bz);

private:
	float gain;
	float listenerPosition[3];
	float listenerVelocity[3];
	float listenerOrientation[6];

	bool opened;
};

class ADAL_Sound;

// One OpenAL buffer of PCM data. The sample owns the buffer.
class ADAL_Sample {
public:
	ADAL_Sample();
	~ADAL_Sample();

	void Create(ALenum format, int32_t size, int32_t freq, const void* data);

	// The memory forms take over data, a plain array allocation, and free it.
	void CreateWAV_(unsigned char* data, int32_t size);
	void CreateMP3_(unsigned char* data, int32_t size);

	void CreateWAV(const std::string& path);
	void CreateMP3(const std::string& path);

	uint32_t GetBuffer();

private:
	void Release();

	uint32_t buffer;

	friend class ADAL_Sound;
};

// One OpenAL source. It borrows the buffer of the sample it plays.
class ADAL_Sound {
public:
	ADAL_Sound();
	~ADAL_Sound();

	bool Create(ADAL_Sample& sample, float pitch, float gain, bool loop);
	// Deletes the source, which stops it and lets go of its buffer, so that the
	// buffer can be deleted.
	void Release();

	void SetGain(float gain);
	void SetPosition(float x, float y, float z);
	void SetVelocity(float x, float y, float z);

	uint32_t GetSource();
	uint32_t GetBuffer();
	bool IsPlaying();

	void Play();
	void Stop();

	bool WaitTillPlaying(uint32_t checkInterval);

private:
	uint32_t source;
	float position[3];
	float velocity[3];
};

#endif
