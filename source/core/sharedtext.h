#ifndef __SHAREDTEXT_H_
#define __SHAREDTEXT_H_

#include <mutex>
#include <string>

// A text that any thread may read while another sets it (the server folders, set at
// each login and read by the receive loop, the worker loops and scripts): every
// access copies it under its own lock, so no reader sees a buffer being replaced.
class SharedText {
public:
	SharedText() { }
	SharedText(const std::string& text) : value(text) { }

	SharedText(const SharedText&) = delete;

	SharedText& operator=(const std::string& text) {
		std::lock_guard<std::mutex> lock(mutex);
		value = text;
		return *this;
	}
	SharedText& operator=(const char* text) { return *this = std::string(text); }
	SharedText& operator=(const SharedText& other) { return *this = other.Get(); }

	std::string Get() const {
		std::lock_guard<std::mutex> lock(mutex);
		return value;
	}
	operator std::string() const { return Get(); }
	bool empty() const {
		std::lock_guard<std::mutex> lock(mutex);
		return value.empty();
	}

private:
	mutable std::mutex mutex;
	std::string value;
};

inline std::string operator+(const SharedText& text, const std::string& tail) { return text.Get() + tail; }
inline std::string operator+(const SharedText& text, const char* tail) { return text.Get() + tail; }
inline bool operator==(const SharedText& text, const std::string& other) { return text.Get() == other; }
inline bool operator==(const std::string& other, const SharedText& text) { return text.Get() == other; }
inline bool operator!=(const SharedText& text, const std::string& other) { return !(text == other); }
inline bool operator!=(const std::string& other, const SharedText& text) { return !(text == other); }

#endif
