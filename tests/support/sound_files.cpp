/*
 * Supplies sound bytes for tests and reruns one test of this program where OpenAL finds no driver.
 * The WAV header is put together from little-endian numbers, written by two small helpers. The
 * child run passes a marker file's name through the environment and checks both the exit code and
 * the marker's text.
 */
#include "support/sound_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Low byte first, whatever the machine's own order: 0x1234 is written as 34 12.
void Put16(std::string& s, uint16_t v) {
	s += (char)(v & 0xFF);
	s += (char)(v >> 8);
}

void Put32(std::string& s, uint32_t v) {
	Put16(s, (uint16_t)(v & 0xFFFF));
	Put16(s, (uint16_t)(v >> 16));
}

}

std::string ReadFixture(const char* name) {
	std::ifstream in(std::string(VELMORA_TEST_DIR) + "/fixtures/" + name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WAVHeader(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t dataSize) {
	std::string s = "RIFF";
	// The size leaves out the first 8 bytes, the tag and this number: 44 - 8 = 36, plus the
	// samples.
	Put32(s, 36 + dataSize);
	s += "WAVEfmt ";
	Put32(s, 16);
	Put16(s, 1);
	Put16(s, channels);
	Put32(s, rate);
	// Bytes per second: 44100 Hz, 2 channels and 16 bits give 44100 * 2 * 2 = 176400, with 4 bytes
	// per frame below.
	Put32(s, rate * channels * (bits / 8));
	Put16(s, (uint16_t)(channels * (bits / 8)));
	Put16(s, bits);
	s += "data";
	Put32(s, dataSize);
	return s;
}

void ExpectChildRunsWithoutDevice(const std::string& filter, const std::string& markerVariable, const std::string& markerPrefix) {
	std::string pattern = markerPrefix + "XXXXXX";
	std::vector<char> marker(pattern.begin(), pattern.end());
	marker.push_back('\0');
	int fd = mkstemp(marker.data());
	ASSERT_GE(fd, 0);
	close(fd);

	std::vector<std::string> env;
	// The parent's driver choice is dropped so that the one added below is the only one, and its
	// GTEST_ settings so that they do not change which tests the child runs.
	for (char** e = environ; *e; e++) {
		if (strncmp(*e, "ALSOFT_DRIVERS=", 15) != 0 && strncmp(*e, "GTEST_", 6) != 0)
			env.push_back(*e);
	}
	env.push_back("ALSOFT_DRIVERS=no_such_driver");
	env.push_back(markerVariable + "=" + marker.data());
	std::vector<char*> envp;
	for (std::string& s : env)
		envp.push_back(&s[0]);
	envp.push_back(NULL);

	std::string filterArg = "--gtest_filter=" + filter;
	char exe[] = "/proc/self/exe";
	char* argv[] = {exe, &filterArg[0], NULL};
	pid_t pid = 0;
	ASSERT_EQ(posix_spawn(&pid, exe, NULL, NULL, argv, envp.data()), 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);

	std::ifstream in(marker.data());
	std::string text;
	in >> text;
	// The exit code alone proves little, since a filter that matches no test can also end with 0.
	EXPECT_EQ(text, "done");
	remove(marker.data());
}
