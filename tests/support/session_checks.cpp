/*
 * Compares saved pictures and searches the output of a session for what a test expects. The
 * picture checks cut a region out of each picture with Crop and then work on its RGB bytes, three
 * to a pixel. A picture that cannot be read gives a value no good match gives (255, -1 or false),
 * so a missing picture does not pass as an equal one. The last functions pick packets and answers
 * out of what the session recorded.
 */
#include "support/session_checks.h"

#include <cstdlib>
#include <sstream>

#include "support/picture.h"

namespace session {

// The bytes 10, 20 against 13, 20 give 3 / 2 = 1.5. 255 is the largest mean two bytes can reach,
// so a test for a small difference fails on input that cannot be compared.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
	if (a.size() != b.size() || a.empty())
		return 255.0;
	long total = 0;
	for (size_t i = 0; i < a.size(); i++)
		total += std::abs((int)a[i] - (int)b[i]);
	return (double)total / (double)a.size();
}

double MeanDifference(const std::string& a, const std::string& b, Region r) {
	std::vector<uint8_t> x, y;
	if (a.empty() || b.empty() || !Crop(a, r, x) || !Crop(b, r, y))
		return 255.0;
	return MeanDifference(x, y);
}

int ChangedPixels(const std::string& a, const std::string& b, Region r) {
	std::vector<uint8_t> x, y;
	if (a.empty() || b.empty() || !Crop(a, r, x) || !Crop(b, r, y))
		return -1;
	int count = 0;
	// One channel more than 40 apart is enough: a green of 100 against 141 counts, against 140 it
	// does not.
	for (size_t i = 0; i + 2 < x.size(); i += 3)
		count += (std::abs(x[i] - y[i]) > 40 || std::abs(x[i + 1] - y[i + 1]) > 40 || std::abs(x[i + 2] - y[i + 2]) > 40) ? 1 : 0;
	return count;
}

// The regions are captured by value, since the check runs after this call has returned. Up to 19
// changed pixels pass in each region; a first picture with an empty previous one gives -1 and is
// not still.
PictureJudge::Check Still(std::vector<Region> regions) {
	return [regions](const std::string& picture, const std::string& previous) {
		for (Region r : regions) {
			int changed = ChangedPixels(picture, previous, r);
			if (changed < 0 || changed >= 20)
				return false;
		}
		return true;
	};
}

int CountPixels(const std::vector<uint8_t>& rgb, const std::function<bool(int, int, int)>& is) {
	int count = 0;
	for (size_t i = 0; i + 2 < rgb.size(); i += 3)
		count += is(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
	return count;
}

int CountPixels(const std::string& picture, Region r, const std::function<bool(int, int, int)>& is) {
	std::vector<uint8_t> rgb;
	return Crop(picture, r, rgb) ? CountPixels(rgb, is) : -1;
}

bool ConsoleShowsLine(const std::string& picture, const std::string& reference) {
	int w = 0, h = 0;
	std::vector<uint8_t> line;
	if (!picture::ReadPNG(std::string(VELMORA_TEST_DIR) + "/data/" + reference, w, h, line) ||
		w != CONSOLE_LINE.w || h != CONSOLE_LINE.h)
		return false;
	// The lines scroll by whole lines but start anywhere within one: every row of the
	// pane is tried as a line's top.
	Region pane = { CONSOLE_LINE.x, CONSOLE_LINE.y - CONSOLE_LINE.h, CONSOLE_LINE.w, 600 - (CONSOLE_LINE.y - CONSOLE_LINE.h) };
	std::vector<uint8_t> rgb;
	if (!Crop(picture, pane, rgb))
		return false;
	size_t row = 3 * (size_t)w;
	for (int top = 0; top + h <= pane.h; top++) {
		std::vector<uint8_t> at(rgb.begin() + (long)(top * row), rgb.begin() + (long)((top + h) * row));
		long total = 0;
		int far = 0;
		for (size_t i = 0; i < at.size(); i++) {
			int d = std::abs((int)at[i] - (int)line[i]);
			total += d;
			far += d > 40 ? 1 : 0;
		}
		// Both limits are needed: the mean allows slight noise everywhere, while a different
		// letter hardly moves the mean but leaves many bytes far off. For 6000 bytes, at most 29
		// may be far.
		if ((double)total / (double)at.size() < 2.0 && far < (int)at.size() / 200)
			return true;
	}
	return false;
}

std::vector<uint8_t> ClientPacket(const std::vector<PeerPacket>& record, const std::string& name, int nth) {
	// nth is lowered only on a packet that passes the tests before it, so other packets do not
	// count.
	for (const PeerPacket& packet : record)
		if (packet.in && packet.server == "game" && packet.name == name && --nth == 0)
			return packet.bytes;
	return {};
}

std::vector<uint8_t> Fields(const std::vector<uint8_t>& packet) {
	return packet.empty() ? packet : std::vector<uint8_t>(packet.begin() + 1, packet.end());
}

std::vector<std::string> ControlAnswers(const std::string& output) {
	std::vector<std::string> answers;
	std::istringstream lines(output);
	std::string line;
	while (std::getline(lines, line)) {
		if (line.compare(0, 5, "sent ") != 0)
			continue;
		size_t at = line.find(": ");
		// A line without ": " still adds an empty answer, which keeps the answers in step with the
		// lines sent. "sent ping: ok" gives "ok".
		answers.push_back(at == std::string::npos ? std::string() : line.substr(at + 2));
	}
	return answers;
}

}
