#ifndef __TESTS_SUPPORT_SOUND_FILES_H_
#define __TESTS_SUPPORT_SOUND_FILES_H_

// Sound data for the audio tests: the fixture files, WAV images built in memory,
// and the run of a test in a child process that has no sound device.

#include <cstdint>
#include <string>

// The bytes of tests/fixtures/<name>; empty when it cannot be read.
std::string ReadFixture(const char* name);

// The 44-byte header of a PCM WAV image whose samples (dataSize bytes) follow it.
std::string WAVHeader(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t dataSize);

// Runs the test the filter names in a child process whose OpenAL driver does not
// exist; the child writes "done" into the file named by markerVariable when it
// ran to its end. Call it under ASSERT_NO_FATAL_FAILURE.
void ExpectChildRunsWithoutDevice(const std::string& filter, const std::string& markerVariable, const std::string& markerPrefix);

#endif
