#include <cstdint>
#include <cstdio>
#include <string>

#include "const.h"
#include "filemanager.h"
#include "platform/messagebox.h"

namespace {

// Exit codes of the tool modes: 1 when the mode did its work, 2 when building a pack failed.
const int EXIT_TOOL_DONE = 1;
const int EXIT_TOOL_FAILED = 2;

int CompileMode(FileManager& fileManager, const std::string& params) {
	// The words are counted by blanks from the start of the whole line: after the first
	// blank comes the output file, after the second the key; two blanks in a row end a word.
	std::string outputFile;
	std::string keyText;
	int blanks = 0;
	for (size_t i = 0; i < params.length() && blanks < 3; i++) {
		char c = params[i];
		if (c == ' ')
			blanks++;
		else if (blanks == 1)
			outputFile.push_back(c);
		else if (blanks == 2)
			keyText.push_back(c);
	}

	if (outputFile.empty()) {
		MessageBoxA(NULL, "Wrong compiler usage. Try:\nVelmora.exe compile <output_file> <key>", "Compile", MB_OK | MB_ICONERROR);
		return EXIT_TOOL_DONE;
	}

	MessageBoxA(NULL, "Make sure files you would like to compile\nare copied into VELMORA_PAK folder.", "Compile", MB_OK | MB_ICONWARNING);

	uint64_t key = 0;
	for (size_t i = 0; i < keyText.length(); i++)
		key = key * 10 + (uint64_t)(int64_t)(keyText[i] - '0');

	if (!fileManager.CompilePAK("./VELMORA_PAK", outputFile, key)) {
		MessageBoxA(NULL, "Compiling failed!\nSee the session log for the reason.", "Compile", MB_OK | MB_ICONERROR);
		return EXIT_TOOL_FAILED;
	}

	MessageBoxA(NULL, "Compiling successful finished!", "Compile", MB_OK | MB_ICONINFORMATION);
	return EXIT_TOOL_DONE;
}

}

int main(int argc, char** argv) {
	FileManager fileManager;

	// The command line as one text, without the program's name.
	std::string params;
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			params += " ";
		params += argv[i];
	}

	if (params.find("compile") != std::string::npos)
		return CompileMode(fileManager, params);
	if (params == "extract")
		return EXIT_TOOL_DONE;

	// The client's start comes later; for now the program only says what it is.
	printf("%s %s: the client cannot start yet.\n", PRODUCT_NAME, PRODUCT_VERSION);
	return 0;
}
