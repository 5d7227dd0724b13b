/*
 * Runs the sound classes against a real OpenAL that plays into nothing, and reads the results back
 * through OpenAL's own queries. The data is a WAV image built in memory or an MP3 fixture from
 * disk; each loader call gets a fresh heap copy, and size, rate, channels and bits are then
 * compared with what was put in. The fixture opens an ADAL_System before a test body and deletes
 * it afterwards, so samples and sounds inside the body live only while the system does. The last
 * two tests work as a pair: one starts a child process without a sound device, and the other is
 * the body that runs there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/adal.h"
#include "support/sound_files.h"

// The null driver plays into nothing; it must be chosen before the first OpenAL call.
static const int nullDriver = setenv("ALSOFT_DRIVERS", "null", 0);

// The MP3 fixtures were made once with the encoder: 0.2 s of a sine, mono at 22,050 Hz
// (32 kbit/s), and 0.25 s stereo at 44,100 Hz (64 kbit/s), without the info frame and
// without the bit reservoir, so that each frame stands alone and copies can be chained.

namespace {

// A copy in a plain array, as the file tree hands data over; the loaders free it.
unsigned char* Handover(const std::string& bytes) {
	// An empty string still gets an array of one byte, left unset; the size passed beside the
	// pointer stays 0.
	unsigned char* data = new unsigned char[bytes.size() ? bytes.size() : 1];
	memcpy(data, bytes.data(), bytes.size());
	return data;
}

// Sample data is frames × channels × bytes per sample: 777 stereo frames of 16 bits make 777 × 2 ×
// 2 = 3108 bytes. The byte pattern repeats after 256 bytes.
std::string MakeWAV(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames) {
	uint32_t dataSize = frames * channels * (bits / 8);
	std::string s = WAVHeader(channels, bits, rate, dataSize);
	for (uint32_t i = 0; i < dataSize; i++)
		s += (char)((i * 7) & 0xFF);
	return s;
}

// What OpenAL itself holds for a buffer; size is in bytes, not in samples.
struct BufferInfo {
	ALint size, freq, channels, bits;
};

BufferInfo Info(uint32_t buffer) {
	// A query that OpenAL refuses writes nothing, so -1 tells a bad name from a buffer that is
	// really empty.
	BufferInfo info = {-1, -1, -1, -1};
	alGetBufferi(buffer, AL_SIZE, &info.size);
	alGetBufferi(buffer, AL_FREQUENCY, &info.freq);
	alGetBufferi(buffer, AL_CHANNELS, &info.channels);
	alGetBufferi(buffer, AL_BITS, &info.bits);
	return info;
}

class AdalTest : public ::testing::Test {
protected:
	// A failed assertion here skips the test body, but TearDown still runs and deletes the system.
	void SetUp() override {
		system = new ADAL_System();
		ASSERT_TRUE(system->IsOpened());
	}
	void TearDown() override {
		delete system;
	}
	ADAL_System* system = NULL;
};

}

TEST_F(AdalTest, ListenerStartsAtTheOriginFacingAway) {
	// The nines are values no expectation uses, so a query that writes nothing fails the test.
	ALfloat gain = 0, pos[3] = {9, 9, 9}, vel[3] = {9, 9, 9}, orient[6] = {9, 9, 9, 9, 9, 9};
	alGetListenerf(AL_GAIN, &gain);
	alGetListenerfv(AL_POSITION, pos);
	alGetListenerfv(AL_VELOCITY, vel);
	alGetListenerfv(AL_ORIENTATION, orient);
	EXPECT_EQ(gain, 1.0f);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(pos[i], 0.0f);
		EXPECT_EQ(vel[i], 0.0f);
	}
	// The direction faced comes first, along negative z, then the up direction.
	const float expected[6] = {0, 0, -1, 0, 1, 0};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(orient[i], expected[i]) << i;

	system->SetListenerPosition(1, 2, 3);
	alGetListenerfv(AL_POSITION, pos);
	EXPECT_EQ(pos[2], 3.0f);
}

TEST_F(AdalTest, WAVImageBecomesABufferOfItsSizeAndRate) {
	struct Case { uint16_t channels, bits; uint32_t rate, frames; };
	const Case cases[] = {{1, 8, 11025, 1000}, {2, 16, 22050, 777}, {1, 16, 44100, 1}};
	for (const Case& c : cases) {
		std::string wav = MakeWAV(c.channels, c.bits, c.rate, c.frames);
		ADAL_Sample sample;
		// The loader frees what it is given, so one array must never serve two calls.
		sample.CreateWAV_(Handover(wav), (int32_t)wav.size());
		ASSERT_NE(sample.GetBuffer(), 0u);
		BufferInfo info = Info(sample.GetBuffer());
		EXPECT_EQ(info.size, (ALint)(c.frames * c.channels * c.bits / 8)) << c.rate;
		EXPECT_EQ(info.freq, (ALint)c.rate);
		EXPECT_EQ(info.channels, c.channels);
		EXPECT_EQ(info.bits, c.bits);
	}

	// Chunks the reader must step over: one before the format, and a longer format.
	std::string wav = MakeWAV(1, 16, 8000, 50);
	// The chunk states 5 bytes but takes 6, since chunks are padded to even length. A reader that
	// forgets the pad byte looks for the next chunk one byte too early. The lengths given to the
	// strings keep their zero bytes.
	std::string listed = wav.substr(0, 12) + "LIST" + std::string("\x05\0\0\0", 4) + std::string("abcde\0", 6) + wav.substr(12);
	std::string longFormat = wav;
	// Byte 16 is the low byte of the format's length. At 17 bytes the format needs one more byte
	// and one pad byte, both put in at 36, where the plain format of 16 bytes ends (20 + 16).
	longFormat[16] = 17;
	longFormat.insert(36, 2, '\0');
	for (const std::string& bytes : {listed, longFormat}) {
		ADAL_Sample sample;
		sample.CreateWAV_(Handover(bytes), (int32_t)bytes.size());
		// 50 mono frames of 2 bytes each.
		EXPECT_EQ(Info(sample.GetBuffer()).size, 100);
		EXPECT_EQ(Info(sample.GetBuffer()).freq, 8000);
	}
}

TEST_F(AdalTest, UnreadableWAVGivesAnEmptyBuffer) {
	// 4000 frames of 2 bytes give 8000 bytes, the size that no broken form below may reach.
	std::string wav = MakeWAV(1, 16, 8000, 4000);
	// The size handed over is what the reader may touch: the copy holds no more, so
	// a read past it shows under the address sanitizer.
	std::string noData = wav.substr(0, 36);
	// A format of 14 bytes ends before the bits per sample, which take up its bytes 14 and 15.
	std::string shortFormat = wav;
	shortFormat[16] = 14;
	// The data ends at byte 25, while the padded chunk would end at 26: stepping over it lands
	// beyond the size handed over.
	std::string unpadded = wav.substr(0, 12) + "LIST" + std::string("\x05\0\0\0", 4) + "abcde";
	// The stated length is 2147483647, the largest signed 32-bit number, so adding a position to
	// it in that type would overflow.
	std::string hugeChunk = wav.substr(0, 12) + "LIST" + std::string("\xff\xff\xff\x7f", 4) + wav.substr(12);
	const std::string cases[] = {wav.substr(0, 60), wav.substr(0, 20), noData, wav.substr(0, 40), shortFormat, hugeChunk, unpadded,
		"not a sound file", std::string(64, '\0'), std::string(".snd") + std::string(40, '\x01')};
	for (const std::string& bytes : cases) {
		ADAL_Sample sample;
		sample.CreateWAV_(Handover(bytes), (int32_t)bytes.size());
		ASSERT_NE(sample.GetBuffer(), 0u);
		// Less than 8000 accepts both an empty buffer and the part of the samples that a cut file
		// still holds.
		EXPECT_LT(Info(sample.GetBuffer()).size, (ALint)8000);
	}
	ADAL_Sample untouched;
	// A null pointer makes no buffer at all, unlike unreadable data, which still gets a name.
	untouched.CreateWAV_(NULL, 100);
	EXPECT_EQ(untouched.GetBuffer(), 0u);
}

TEST_F(AdalTest, MP3FixturesBecomeSixteenBitBuffersOfTheirChannels) {
	struct Case { const char* file; ALint channels, rate, minBytes; };
	// At least every input frame of the sine comes out (the encoder adds its delay).
	const Case cases[] = {{"sound_mono.mp3", 1, 22050, 4410 * 2}, {"sound_stereo.mp3", 2, 44100, 11025 * 4}};
	// The lower bounds are 0.2 × 22050 = 4410 samples of 2 bytes, and 0.25 × 44100 = 11025 samples
	// of 2 × 2 bytes. The upper bound of twice that catches mono sound written out as stereo.
	for (const Case& c : cases) {
		std::string mp3 = ReadFixture(c.file);
		ASSERT_FALSE(mp3.empty()) << c.file;
		ADAL_Sample sample;
		sample.CreateMP3_(Handover(mp3), (int32_t)mp3.size());
		ASSERT_NE(sample.GetBuffer(), 0u);
		BufferInfo info = Info(sample.GetBuffer());
		EXPECT_EQ(info.channels, c.channels) << c.file;
		EXPECT_EQ(info.bits, 16);
		EXPECT_EQ(info.freq, c.rate);
		EXPECT_GE(info.size, c.minBytes);
		EXPECT_LT(info.size, c.minBytes * 2);
	}
}

TEST_F(AdalTest, LongMP3GrowsTheOutputAndKeepsEveryFrame) {
	std::string one = ReadFixture("sound_stereo.mp3");
	ASSERT_FALSE(one.empty());
	ADAL_Sample single;
	single.CreateMP3_(Handover(one), (int32_t)one.size());
	ALint singleSize = Info(single.GetBuffer()).size;
	// The size is a divisor below, so the test must stop here if nothing was decoded.
	ASSERT_GT(singleSize, 0);

	// Chained copies decode to more than the first output block of 1 MiB.
	const int copies = 1048576 / singleSize + 3;
	std::string chained;
	for (int i = 0; i < copies; i++)
		chained += one;
	ADAL_Sample sample;
	sample.CreateMP3_(Handover(chained), (int32_t)chained.size());
	BufferInfo info = Info(sample.GetBuffer());
	EXPECT_GT(info.size, 1048576);
	// An exact multiple shows that no frame is lost or doubled where the output grows.
	EXPECT_EQ(info.size, singleSize * copies);
	EXPECT_EQ(info.channels, 2);
}

TEST_F(AdalTest, BrokenMP3ReturnsWithWholeFramesOrNothing) {
	std::string mp3 = ReadFixture("sound_stereo.mp3");
	std::string noise;
	// A fixed seed gives the same noise on each run. The top byte is taken because the low bits of
	// such a generator repeat after a few steps.
	uint32_t seed = 12345;
	for (int i = 0; i < 50000; i++) {
		seed = seed * 1103515245u + 12345u;
		noise += (char)(seed >> 24);
	}
	// Frame headers with nothing behind them, over and over.
	std::string headers;
	for (int i = 0; i < 2000; i++)
		headers += mp3.substr(0, 4);
	// The ID3 case is a tag of 10 bytes that states a length of 268435455, with 7 bits counted
	// from each of its last four bytes. The lone 0xFF is the start of a frame's sync pattern and
	// nothing more.
	const std::string cases[] = {mp3.substr(0, mp3.size() / 2), mp3.substr(0, 4), noise, std::string(20000, '\0'),
		std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10), headers, std::string(1, '\xff')};
	for (const std::string& bytes : cases) {
		ADAL_Sample sample;
		sample.CreateMP3_(Handover(bytes), (int32_t)bytes.size());
		ASSERT_NE(sample.GetBuffer(), 0u);
		BufferInfo info = Info(sample.GetBuffer());
		// One 16-bit sample for each channel makes a frame, so a remainder would mean a frame cut
		// in two. An empty buffer passes with 0.
		EXPECT_EQ(info.size % (info.channels * 2), 0);
	}

	ADAL_Sample half;
	std::string firstHalf = mp3.substr(0, mp3.size() / 2);
	half.CreateMP3_(Handover(firstHalf), (int32_t)firstHalf.size());
	EXPECT_GT(Info(half.GetBuffer()).size, 0);
	EXPECT_LT(Info(half.GetBuffer()).size, 11025 * 4);

	ADAL_Sample empty;
	// A size of 0 with a real pointer gives an empty buffer, not a missing one.
	empty.CreateMP3_(Handover(""), 0);
	EXPECT_EQ(Info(empty.GetBuffer()).size, 0);
}

TEST_F(AdalTest, PathFormsReadFiles) {
	// mkdtemp writes the chosen name over the X characters, so this has to be an array that can be
	// changed.
	char folder[] = "/tmp/adal_testXXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	std::string wavPath = std::string(folder) + "/a.wav", mp3Path = std::string(folder) + "/a.mp3";
	std::string wav = MakeWAV(2, 8, 16000, 300);
	// The unnamed streams close at the end of their statements, so both files are complete before
	// the loaders open them.
	std::ofstream(wavPath, std::ios::binary) << wav;
	std::ofstream(mp3Path, std::ios::binary) << ReadFixture("sound_mono.mp3");

	ADAL_Sample fromWAV, fromMP3, missing;
	fromWAV.CreateWAV(wavPath);
	fromMP3.CreateMP3(mp3Path);
	missing.CreateMP3(std::string(folder) + "/none.mp3");
	EXPECT_EQ(Info(fromWAV.GetBuffer()).size, 600);
	EXPECT_EQ(Info(fromWAV.GetBuffer()).freq, 16000);
	EXPECT_EQ(Info(fromMP3.GetBuffer()).channels, 1);
	EXPECT_GT(Info(fromMP3.GetBuffer()).size, 0);
	EXPECT_EQ(missing.GetBuffer(), 0u);

	// rmdir removes only an empty folder, so the files go first.
	remove(wavPath.c_str());
	remove(mp3Path.c_str());
	rmdir(folder);
}

TEST_F(AdalTest, RecreatingReplacesTheOldNames) {
	std::string wav = MakeWAV(1, 16, 8000, 100);
	ADAL_Sample sample;
	sample.CreateWAV_(Handover(wav), (int32_t)wav.size());
	uint32_t first = sample.GetBuffer();
	sample.CreateWAV_(Handover(wav), (int32_t)wav.size());
	EXPECT_NE(sample.GetBuffer(), 0u);
	// OpenAL may hand out a freed name again, so the old name may be valid only if it is also the
	// new one.
	EXPECT_FALSE(alIsBuffer(first) && first != sample.GetBuffer());

	ADAL_Sound sound;
	EXPECT_FALSE(sound.IsPlaying());
	EXPECT_EQ(sound.GetBuffer(), 0u);
	// Set before any source exists; the position must be kept and reach the source that Create
	// makes.
	sound.SetPosition(1, 2, 3);
	ASSERT_TRUE(sound.Create(sample, 1.0f, 0.25f, true));
	uint32_t firstSource = sound.GetSource();
	EXPECT_EQ(sound.GetBuffer(), sample.GetBuffer());
	EXPECT_FALSE(sound.IsPlaying());

	ALfloat pos[3] = {0, 0, 0}, gain = 0, rolloff = 0;
	alGetSourcefv(firstSource, AL_POSITION, pos);
	alGetSourcef(firstSource, AL_GAIN, &gain);
	alGetSourcef(firstSource, AL_ROLLOFF_FACTOR, &rolloff);
	EXPECT_EQ(pos[1], 2.0f);
	EXPECT_EQ(gain, 0.25f);
	EXPECT_EQ(rolloff, 0.5f);

	sound.Play();
	EXPECT_TRUE(sound.IsPlaying());
	// Creating over a playing sound replaces its source and leaves the new one stopped. The buffer
	// belongs to the sample and must survive this.
	ASSERT_TRUE(sound.Create(sample, 1.0f, 1.0f, false));
	EXPECT_FALSE(alIsSource(firstSource) && firstSource != sound.GetSource());
	EXPECT_FALSE(sound.IsPlaying());
	EXPECT_TRUE(alIsBuffer(sample.GetBuffer()));

	sound.Release();
	EXPECT_EQ(sound.GetSource(), 0u);
	EXPECT_FALSE(sound.IsPlaying());
}

// Run in a child process whose OpenAL finds no device at all.
TEST(AdalNoDevice, EveryCallIsHarmless) {
	if (!getenv("VELMORA_ADAL_CHILD"))
		GTEST_SKIP() << "runs only in the child of AdalNoDevice.ChildRunsWithoutDevice";

	// Declared before the samples and the sound, so it is destroyed after them.
	ADAL_System system;
	EXPECT_FALSE(system.IsOpened());
	system.SetListenerGain(0.5f);

	std::string wav = MakeWAV(1, 16, 8000, 100);
	std::string mp3 = ReadFixture("sound_mono.mp3");
	ADAL_Sample a, b;
	a.CreateWAV_(Handover(wav), (int32_t)wav.size());
	b.CreateMP3_(Handover(mp3), (int32_t)mp3.size());
	EXPECT_EQ(a.GetBuffer(), 0u);
	EXPECT_EQ(b.GetBuffer(), 0u);

	ADAL_Sound sound;
	EXPECT_FALSE(sound.Create(b, 1.0f, 1.0f, true));
	sound.Play();
	sound.SetGain(0.1f);
	EXPECT_FALSE(sound.IsPlaying());
	EXPECT_FALSE(sound.WaitTillPlaying(1));

	// Tells the parent that this test really ran to its end.
	std::ofstream(getenv("VELMORA_ADAL_CHILD")) << "done";
}

TEST(AdalNoDevice, ChildRunsWithoutDevice) {
	if (getenv("VELMORA_ADAL_CHILD"))
		GTEST_SKIP();
	// A fatal failure inside the helper would only leave the helper; this wrapper ends the test
	// too. The other test is named as text, so renaming it means changing this line as well.
	ASSERT_NO_FATAL_FAILURE(ExpectChildRunsWithoutDevice("AdalNoDevice.EveryCallIsHarmless", "VELMORA_ADAL_CHILD", "/tmp/adal_child"));
}
