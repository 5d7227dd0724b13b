#include "media/adal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <AL/alc.h>
#include <AL/alut.h>
#include <mpg123.h>
#include <boost/thread/thread.hpp>

#include "core/allocator.h"
#include "core/le_read.h"

namespace {

const size_t mp3FirstOutput = 1048576;
const size_t mp3Block = 4096;
// The output grows tenfold; past its third size a file is not worth keeping as
// one sample, and a hostile file can not make us allocate without bound.
const size_t mp3MaxOutput = 104857600;

// The whole file as a plain array allocation, or null.
unsigned char* ReadWholeFile(const std::string& path, int32_t& size) {
	size = 0;
	FILE* f = fopen(path.c_str(), "rb");
	if (!f)
		return NULL;

	unsigned char* data = NULL;
	if (fseek(f, 0, SEEK_END) == 0) {
		long length = ftell(f);
		if (length >= 0 && length <= std::numeric_limits<int32_t>::max() && fseek(f, 0, SEEK_SET) == 0) {
			data = new(std::nothrow) unsigned char[length > 0 ? length : 1];
			if (data) {
				size = (int32_t)fread(data, 1, (size_t)length, f);
			}
		}
	}
	fclose(f);
	return data;
}

// ALUT's memory reader checks each read against the whole size, not against what is
// left, so a chunk that runs past the end is read from beyond the image. Its walk is
// repeated here first: the chunks up to the data chunk must lie inside the image.
bool IsWholeWAV(const unsigned char* data, int32_t size) {
	const unsigned char* p = data;
	if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
		return false;

	uint32_t pos = 12;
	uint32_t total = (uint32_t)size;
	while (total - pos >= 8) {
		const unsigned char* chunk = p + pos;
		uint32_t length = ReadLE32(chunk + 4);
		pos += 8;
		if (length > total - pos)
			return false;
		if (memcmp(chunk, "fmt ", 4) == 0 && length < 16)
			return false;
		if (memcmp(chunk, "data", 4) == 0)
			return true;
		// Chunks of odd length are followed by a pad byte, which the reader steps over too.
		uint32_t padded = length + (length & 1);
		if (padded > total - pos)
			return false;
		pos += padded;
	}
	return false;
}

}


ADAL_System::ADAL_System() : gain(1.0f), opened(false) {
	for (int i = 0; i < 3; i++) {
		listenerPosition[i] = 0.0f;
		listenerVelocity[i] = 0.0f;
	}
	for (int i = 0; i < 6; i++)
		listenerOrientation[i] = 0.0f;

	opened = (alutInit(NULL, NULL) == AL_TRUE);
	if (!opened)
		return;

	alGetError();
	SetListenerGain(1.0f);
	SetListenerPosition(0.0f, 0.0f, 0.0f);
	SetListenerVelocity(0.0f, 0.0f, 0.0f);
	SetListenerOrientation(0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f);
}

ADAL_System::~ADAL_System() {
	if (opened)
		alutExit();
}

bool ADAL_System::IsOpened() {
	return opened;
}

void ADAL_System::SetListenerGain(float g) {
	gain = g;
	if (opened)
		alListenerf(AL_GAIN, gain);
}

void ADAL_System::SetListenerPosition(float x, float y, float z) {
	listenerPosition[0] = x;
	listenerPosition[1] = y;
	listenerPosition[2] = z;
	if (opened)
		alListenerfv(AL_POSITION, listenerPosition);
}

void ADAL_System::SetListenerVelocity(float x, float y, float z) {
	listenerVelocity[0] = x;
	listenerVelocity[1] = y;
	listenerVelocity[2] = z;
	if (opened)
		alListenerfv(AL_VELOCITY, listenerVelocity);
}

void ADAL_System::SetListenerOrientation(float ax, float ay, float az, float bx, float by, float bz) {
	listenerOrientation[0] = ax;
	listenerOrientation[1] = ay;
	listenerOrientation[2] = az;
	listenerOrientation[3] = bx;
	listenerOrientation[4] = by;
	listenerOrientation[5] = bz;
	if (opened)
		alListenerfv(AL_ORIENTATION, listenerOrientation);
}


ADAL_Sample::ADAL_Sample() : buffer(0) { }

ADAL_Sample::~ADAL_Sample() {
	Release();
}

void ADAL_Sample::Release() {
	if (buffer) {
		ALuint name = buffer;
		alDeleteBuffers(1, &name);
		buffer = 0;
	}
}

void ADAL_Sample::Create(ALenum format, int32_t size, int32_t freq, const void* data) {
	Release();

	// Without a current context OpenAL generates nothing and leaves the name alone.
	ALuint name = 0;
	alGenBuffers(1, &name);
	buffer = name;
	if (!buffer)
		return;

	alBufferData(buffer, format, data, (ALsizei)size, (ALsizei)freq);
}

void ADAL_Sample::CreateWAV_(unsigned char* data, int32_t size) {
	if (!data)
		return;

	ALenum format = AL_FORMAT_MONO16;
	ALsizei pcmSize = 0;
	ALfloat freq = 22050.0f;
	ALvoid* pcm = NULL;
	if (IsWholeWAV(data, size))
		pcm = alutLoadMemoryFromFileImage(data, (ALsizei)size, &format, &pcmSize, &freq);
	if (!pcm || freq < 1.0f || freq > 1000000.0f) {
		format = AL_FORMAT_MONO16;
		pcmSize = 0;
		freq = 22050.0f;
	}

	Create(format, pcm ? pcmSize : 0, (int32_t)freq, pcm);

	if (pcm)
		free(pcm);
	delete[] data;
}

void ADAL_Sample::CreateMP3_(unsigned char* data, int32_t size) {
	if (!data)
		return;

	unsigned char* output = new_debug_array<unsigned char>(mp3FirstOutput, M_PLACE);
	size_t outputSize = mp3FirstOutput;
	size_t collected = 0;

	long rate = 0;
	int channels = 0;
	int encoding = 0;

	mpg123_init();
	int error = MPG123_OK;
	mpg123_handle* mh = mpg123_new(NULL, &error);
	if (mh) {
		mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
		// Only signed 16-bit output, whatever the rate, so that the buffer format below holds.
		mpg123_format_none(mh);
		const long* rates = NULL;
		size_t ratesCount = 0;
		mpg123_rates(&rates, &ratesCount);
		for (size_t i = 0; i < ratesCount; i++)
			mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

		if (size > 0 && mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, data, (size_t)size) == MPG123_OK) {
			unsigned char* block = new_debug_array<unsigned char>(mp3Block, M_PLACE);
			// All the data is fed at once, so the decoder wanting more means the end. An error,
			// or a pass that gives nothing, ends it too: a bad file must never spin here.
			bool emptyNotice = false;
			for (;;) {
				size_t done = 0;
				int ret = mpg123_decode(mh, NULL, 0, block, mp3Block, &done);
				if (done > mp3Block)
					break;

				if (done > 0) {
					if (collected + done > outputSize) {
						size_t newSize = outputSize * 10;
						if (newSize > mp3MaxOutput)
							break;
						unsigned char* bigger = new_debug_array<unsigned char>(newSize, M_PLACE);
						memcpy(bigger, output, collected);
						delete_debug_array(output, M_PLACE);
						output = bigger;
						outputSize = newSize;
					}
					memcpy(output + collected, block, done);
					collected += done;
				}

				if (ret == MPG123_NEW_FORMAT && done == 0) {
					// A format notice comes before the first frame; two in a row give nothing.
					if (emptyNotice)
						break;
					emptyNotice = true;
					continue;
				}
				emptyNotice = false;

				if ((ret != MPG123_OK && ret != MPG123_NEW_FORMAT) || done == 0)
					break;
			}
			delete_debug_array(block, M_PLACE);
		}

		if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
			rate = 0;
			channels = 0;
		}
	}

	delete[] data;

	ALenum format = (channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
	if (rate <= 0 || channels <= 0) {
		// Nothing decoded: an empty buffer, like a WAV image that can not be read.
		format = AL_FORMAT_MONO16;
		rate = 22050;
		collected = 0;
	}
	// OpenAL refuses a size that is not whole frames, which would leave the buffer empty.
	size_t frame = (format == AL_FORMAT_MONO16 ? 2 : 4);
	collected -= collected % frame;

	Create(format, (int32_t)collected, (int32_t)rate, output);
	delete_debug_array(output, M_PLACE);

	if (mh) {
		mpg123_close(mh);
		mpg123_delete(mh);
	}
	mpg123_exit();
}

void ADAL_Sample::CreateWAV(const std::string& path) {
	int32_t size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (data)
		CreateWAV_(data, size);
}

void ADAL_Sample::CreateMP3(const std::string& path) {
	// Read whole and decoded from memory: the stream length a file reader estimates
	// from the first frame is wrong for variable bit rates and would cut the sample.
	int32_t size = 0;
	unsigned char* data = ReadWholeFile(path, size);
	if (data)
		CreateMP3_(data, size);
}

uint32_t ADAL_Sample::GetBuffer() {
	return buffer;
}


ADAL_Sound::ADAL_Sound() : source(0) {
	for (int i = 0; i < 3; i++) {
		position[i] = 0.0f;
		velocity[i] = 0.0f;
	}
}

ADAL_Sound::~ADAL_Sound() {
	Release();
}

void ADAL_Sound::Release() {
	if (source) {
		ALuint name = source;
		alDeleteSources(1, &name);
		source = 0;
	}
}

bool ADAL_Sound::Create(ADAL_Sample& sample, float pitch, float gain, bool loop) {
	Release();

	ALuint name = 0;
	alGenSources(1, &name);
	source = name;
	if (!source)
		return false;

	alSourcei(source, AL_BUFFER, (ALint)sample.buffer);
	alSourcef(source, AL_PITCH, pitch);
	alSourcef(source, AL_GAIN, gain);
	alSourcefv(source, AL_POSITION, position);
	alSourcefv(source, AL_VELOCITY, velocity);
	alSourcef(source, AL_ROLLOFF_FACTOR, 0.5f);
	alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
	return true;
}

void ADAL_Sound::SetGain(float gain) {
	if (source)
		alSourcef(source, AL_GAIN, gain);
}

void ADAL_Sound::SetPosition(float x, float y, float z) {
	position[0] = x;
	position[1] = y;
	position[2] = z;
	if (source)
		alSourcefv(source, AL_POSITION, position);
}

void ADAL_Sound::SetVelocity(float x, float y, float z) {
	velocity[0] = x;
	velocity[1] = y;
	velocity[2] = z;
	if (source)
		alSourcefv(source, AL_VELOCITY, velocity);
}

uint32_t ADAL_Sound::GetSource() {
	return source;
}

uint32_t ADAL_Sound::GetBuffer() {
	if (!source)
		return 0;

	ALint value = 0;
	alGetSourcei(source, AL_BUFFER, &value);
	return (uint32_t)value;
}

bool ADAL_Sound::IsPlaying() {
	if (!source)
		return false;

	ALint state = AL_STOPPED;
	alGetSourcei(source, AL_SOURCE_STATE, &state);
	return state == AL_PLAYING;
}

void ADAL_Sound::Play() {
	if (source)
		alSourcePlay(source);
}

void ADAL_Sound::Stop() {
	if (source)
		alSourceStop(source);
}

bool ADAL_Sound::WaitTillPlaying(uint32_t checkInterval) {
	do {
		boost::this_thread::sleep(boost::posix_time::milliseconds(checkInterval));
	} while (IsPlaying());
	return false;
}
