// The process entry: the command line, without the program's name, is the
// arguments joined by single blanks.

#include <string>

#include "app/main.h"

int main(int argc, char** argv) {
	std::string params;
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			params += " ";
		params += argv[i];
	}
	return WinMain(NULL, NULL, params, SW_SHOWNORMAL);
}
