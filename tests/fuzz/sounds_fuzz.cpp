// Sound files as the client reads them into samples: a WAV image (the RIFF chunks up to
// the data, then the decoder) or an MP3 stream decoded whole from memory.
//
// The first byte picks the format (low bit: MP3); the rest is the file.

#include <cstring>

#include "fuzz_support.h"
#include "media/adal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// The null device of OpenAL, opened once: samples need a context for their buffers.
	static ADAL_System* system = (fuzz::Setup(), new ADAL_System());
	(void)system;
	if (size < 1 || size > 1024 * 1024)
		return 0;

	// The memory forms take over a plain array.
	unsigned char* file = new unsigned char[size - 1 > 0 ? size - 1 : 1];
	if (size > 1)
		memcpy(file, data + 1, size - 1);
	ADAL_Sample sample;
	if (data[0] & 1)
		sample.CreateMP3_(file, (int32_t)(size - 1));
	else
		sample.CreateWAV_(file, (int32_t)(size - 1));
	return 0;
}
