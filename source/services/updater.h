#ifndef __UPDATER_H_
#define __UPDATER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/thread/thread.hpp>

#include "core/const.h"
#include "core/signal.h"

class Client;
class WindowElementContainer;

// The update server that takes the login counter and the error reports: a host
// followed by "/update". None unless a build names one: without it no counter is sent.
#ifndef APP_INTERACT_ADDRESS
#define APP_INTERACT_ADDRESS ""
#endif

// The HTTP updater of the client and of a server's data, and the other requests to
// the update server.
class Updater {
private:
	// The connection of the requests made outside a loop (the login counter, the error
	// report, and the checks and downloads called directly), under lockUpdater.
	Client* httpClient;
	WindowElementContainer* container;
	// Guards the container alone: the window that closes never waits for a request.
	MUTEX lockContainer;

	// One update of a folder: its thread, its connection, its window (by number), what that
	// window shows, and the steps that run when it ends. Each loop has its own, so that the
	// start-up update and a log-in's data update never stop or end each other.
	struct Loop;
	// The loops started and not yet pruned; the steps queued for the next loop to start.
	// Both under lockLoops, which is taken after the game's and the windows' locks.
	std::list<std::shared_ptr<Loop>> loops;
	std::list<Callback> pending;
	std::mutex lockLoops;
	// Set by Stop: no loop starts and no queued step runs any more.
	std::atomic<bool> stopping;

public:
	static std::atomic<bool> running;
	static std::atomic<bool> completed;
	static MUTEX lockUpdater;

	// The port of the update server; tests point it at a server of their own.
	static std::string httpPort;
	// Where the login counter and the error reports go: APP_INTERACT_ADDRESS, which
	// tests point at a server of their own as well.
	static std::string interactAddress;
	// How long a request waits for the next bytes of an answer, in milliseconds.
	static std::atomic<int> readTimeout;
	// A download that announces more than this is refused.
	static const uint32_t maxDownloadSize = 512 * 1024 * 1024;
	// The modulus (hexadecimal) and exponent of the key that signs the update packs: the
	// settings UPDATE_KEY and UPDATE_EXPONENT of the key file. Empty, no pack is applied.
	static std::string packKey;
	static uint32_t packKeyExponent;

public:
	Updater();
	~Updater();

	Updater(const Updater&) = delete;
	Updater& operator=(const Updater&) = delete;

	// Opens an update window and starts a loop on a thread of its own; the loop takes the
	// steps queued so far and runs them on its thread when it ends, however it ends.
	void StartUpdating(std::string server, std::string location, std::string directory, bool checkVersion);
	// Stops every loop's transfer (their steps still run when they end).
	void StopUpdating();
	// Stops the loop of that update window, and no other.
	void StopUpdating(uint32_t window);
	// The same loop on the calling thread, without a window.
	void UpdateLoop(std::string server, std::string location, std::string directory, bool checkVersion);

	// The shutdown: the queued steps and those of every loop are dropped, the loops stop and
	// no loop starts any more. Join waits for them.
	void Stop();
	void Join();

	// The steps for the next loop to start.
	void SignalAddFunction(Callback function);
	// Runs (and forgets) the steps queued that no loop took.
	void SignalExecute();
	void SignalClear();

	void SetContainer(WindowElementContainer* container);
	void UpdateContainer(std::string filename, std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress);

	bool CheckFile(std::string server, std::string location, std::string filename);
	bool DownloadFile(std::string server, std::string location, std::string directory, std::string filename,
		std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress);
	void IncCounter(std::string server);

	// Where the bytes of an answer come from: the connection to the update server, or
	// bytes already in memory.
	class AnswerSource {
	public:
		virtual ~AnswerSource() { }
		// Up to count bytes; fewer only where the answer ends.
		virtual unsigned int Read(char* data, unsigned int count) = 0;
		// Whether the answer ended because the server stopped sending, not because it closed.
		virtual bool Expired() { return false; }
	};
	// Reads an answer's header; true when it says that the file is there (status 200).
	static bool ReadCheckAnswer(AnswerSource& source);
	// Reads the answer to a request for target into directory/filename, as DownloadFile does
	// with the answer of the update server: false when the answer is refused or the file cannot
	// be made, true otherwise (an incomplete body leaves no file).
	// The body is read while go (by default the static running) stays set.
	static bool ReceiveFile(AnswerSource& source, const std::string& target, const std::string& directory,
		const std::string& filename, std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress,
		const std::atomic<bool>* go = NULL);
	void SendErrorReport(std::string server, std::string player, std::string* titlePtr, std::string* descPtr);

	// True when signature (the bytes of the ".sig" file published beside a pack) is
	// the signature of data under the pack key.
	static bool VerifyPack(const std::string& data, const std::string& signature);
	// Reads the pack key from the key file of the working tree; false (with a warning)
	// without the file.
	static bool LoadPackKey(const std::string& file);
	// Every byte as "%" and two lower-case hexadecimal digits.
	static std::string EncodeText(const std::string& text);

private:
	bool OpenRequest(Client& client, std::string server, std::string file, std::string& host, std::string& path,
		const char* function);
	bool Check(Client& client, const std::string& server, const std::string& location, const std::string& filename);
	bool Download(Client& client, const std::atomic<bool>& go, const std::string& server, const std::string& location,
		const std::string& directory, const std::string& filename, std::atomic<uint32_t>* downloaded,
		std::atomic<uint8_t>* progress);
	void RunLoop(Loop& loop, const std::string& server, const std::string& location, const std::string& directory,
		bool checkVersion);
	// The end of a loop: its steps run (unless the program ends) and its window closes.
	void FinishLoop(Loop& loop);
	// Shows the pack a loop downloads in that loop's window, looked up by its number.
	void ShowPack(Loop& loop, const std::string& filename);
	static void FillContainer(WindowElementContainer* container, const std::string& filename,
		std::atomic<uint32_t>* downloaded, std::atomic<uint8_t>* progress);
	bool VerifyPackFile(std::string packPath, std::string signaturePath);
};

#endif
