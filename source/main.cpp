#include <cstdio>

#include "const.h"

int main(int, char**) {
	// The client's entry comes later; for now the program only says what it is.
	printf("%s %s: the client cannot start yet.\n", PRODUCT_NAME, PRODUCT_VERSION);
	return 0;
}
